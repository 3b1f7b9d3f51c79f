// Event emission to 1, 8 and 64 listeners beside a bare serial-queue
// dispatch of a block that calls as many plain closures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Event.h"
#include "foundation/Dispatch.h"

namespace {

constexpr int kBatch = 10000;

struct Listener {};

// Emissions per second; each batch ends with a sync so every emission has
// reached its listeners.
void BM_EventEmit(benchmark::State& state) {
    const int listeners = int(state.range(0));
    engine::Event<double> event;
    std::vector<std::shared_ptr<Listener>> owners;
    int64_t calls = 0;
    for (int i = 0; i < listeners; ++i) {
        owners.push_back(std::make_shared<Listener>());
        event.addListener(owners.back(), [&calls](const double&) { ++calls; });
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) event.emit(double(i));
        event.queue()->sync([] {});
    }
    benchmark::DoNotOptimize(calls);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventEmit)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

// Baseline: the same payload dispatched to a serial queue as one block that
// calls each closure directly.
void BM_SerialDispatchBaseline(benchmark::State& state) {
    const int listeners = int(state.range(0));
    auto queue = foundation::DispatchQueue::serial("bench.baseline");
    int64_t calls = 0;
    auto closures = std::make_shared<std::vector<std::function<void(const double&)>>>();
    for (int i = 0; i < listeners; ++i) closures->push_back([&calls](const double&) { ++calls; });
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            queue->async([closures, data = double(i)] {
                for (auto& c : *closures) c(data);
            });
        }
        queue->sync([] {});
    }
    benchmark::DoNotOptimize(calls);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SerialDispatchBaseline)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
