// Round trips of a promise method: JavaScript calls, the method resolves on
// its method queue, JavaScript's await resumes. Beside it, the bare
// JavaScriptCore call.
#include "bench/host_bench_support.h"

namespace {

void BM_PromiseRoundTrip(benchmark::State& state) {
    hostbench::RunningHost h(
        "globalThis.run = async (n) => { for (let i = 0; i < n; ++i) await Bench.echo(i); Bench.done(); };");
    for (auto _ : state) h.call("run(" + std::to_string(hostbench::kBatch) + ")");
    state.SetItemsProcessed(state.iterations() * hostbench::kBatch);
}

BENCHMARK(BM_PromiseRoundTrip)->UseRealTime();
BENCHMARK(hostbench::BM_BareJscCall)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
