// Events from a native thread to a JavaScript listener: the benchmark
// thread sends a batch, the listener counts and signals after the last one.
// Each iteration also runs a batch of bare JavaScriptCore calls; `ratio` is
// bare / event.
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
    const std::string expect = "expect(" + std::to_string(hostbench::kBatch) + ")";
    hostbench::runBesideBare(state, h, [&] {
        h.host->jsThread()->runAndWait([&] { h.host->runtime()->evaluate(expect, "bench.js"); });
        h.module->runAndWait([&] {
            for (int i = 0; i < hostbench::kBatch; ++i) h.module->sendEventWithName("tick", body);
        });
    });
}

BENCHMARK(BM_EventToListener)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
