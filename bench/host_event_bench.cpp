// Events from a native thread to a JavaScript listener: the benchmark
// thread sends, the listener counts and signals after the last one. Beside
// it, the bare JavaScriptCore call.
#include "bench/host_bench_support.h"

namespace {

void BM_EventToListener(benchmark::State& state) {
    hostbench::RunningHost h(R"JS(
        let remaining = 0;
        globalThis.expect = (n) => { remaining = n; };
        new NativeEventEmitter(Bench).addListener('tick', () => { if (--remaining === 0) Bench.done(); });
    )JS");
    // Let the listener registration reach the module before sending.
    while (h.module->listenerCount() == 0) std::this_thread::yield();
    const foundation::Value body(foundation::Dictionary{{"position", 12.5}});
    for (auto _ : state) {
        h.host->jsThread()->runAndWait([&] { h.host->runtime()->evaluate("expect(" + std::to_string(hostbench::kBatch) + ")", "bench.js"); });
        h.module->runAndWait([&] {
            for (int i = 0; i < hostbench::kBatch; ++i) h.module->sendEventWithName("tick", body);
        });
    }
    state.SetItemsProcessed(state.iterations() * hostbench::kBatch);
}

BENCHMARK(BM_EventToListener)->UseRealTime();
BENCHMARK(hostbench::BM_BareJscCall)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
