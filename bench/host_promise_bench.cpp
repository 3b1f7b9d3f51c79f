// Round trips of a promise method: JavaScript calls, the method resolves on
// its method queue, JavaScript's await resumes. Each iteration also runs a
// batch of bare JavaScriptCore calls; `ratio` is bare / round trip.
#include "bench/host_bench_support.h"

namespace {

void BM_PromiseRoundTrip(benchmark::State& state) {
    hostbench::RunningHost h(
        "globalThis.run = async (n) => { for (let i = 0; i < n; ++i) await Bench.echo(i); Bench.done(); };");
    const std::string call = "run(" + std::to_string(hostbench::kBatch) + ")";
    hostbench::runBesideBare(state, h, [&] { h.call(call); });
}

BENCHMARK(BM_PromiseRoundTrip)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
