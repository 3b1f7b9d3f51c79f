// Events from a native thread to a JavaScript listener: the benchmark
// thread sends a batch, the listener counts and signals after the last one.
// Each iteration also runs a batch of bare JavaScriptCore calls; `ratio` is
// bare / event. `events_per_call` shows how many events reached JavaScript
// in one call on average: a microtask the listener queues runs once each
// call returns.
#include "bench/host_bench_support.h"

namespace {

void BM_EventToListener(benchmark::State& state) {
    // The listener signals after every kBatch-th event: a batch starts with
    // the first send and ends with one hop back, like the bare batch.
    hostbench::RunningHost h(
        "let seen = 0, calls = 0, counting = false;\n"
        "const countCall = () => { counting = false; ++calls; };\n"
        "globalThis.eventsPerCall = () => seen / calls;\n"
        "new NativeEventEmitter(Bench).addListener('tick', () => {\n"
        "  if (!counting) { counting = true; Promise.resolve().then(countCall); }\n"
        "  if (++seen % " +
        std::to_string(hostbench::kBatch) +
        " === 0) Bench.done();\n"
        "});\n");
    // Let the listener registration reach the module before sending.
    while (h.module->listenerCount() == 0) std::this_thread::yield();
    const foundation::Value body(foundation::Dictionary{{"position", 12.5}});
    hostbench::runBesideBare(state, h, [&] {
        h.module->runAndWait([&] {
            for (int i = 0; i < hostbench::kBatch; ++i) h.module->sendEventWithName("tick", body);
        });
    });
    h.host->jsThread()->runAndWait([&] {
        JSValueRef perCall = h.host->runtime()->evaluate("eventsPerCall()", "bench.js");
        state.counters["events_per_call"] =
            perCall ? h.host->runtime()->toValue(perCall).numberAsDouble().value_or(0) : 0;
    });
}

BENCHMARK(BM_EventToListener)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
