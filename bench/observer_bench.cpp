// The cost of observers by their count: a post (or change) delivered to n
// observers of one name (or key path), and taking n observers away one by
// one by their identity. Both should grow about linearly with n.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/KeyValueObserving.h"
#include "foundation/NotificationCenter.h"

namespace {

// Each observer is told apart by the address of its own element in identities. One post of "N"
// reaches all count observers.
void PostToObservers(benchmark::State& state) {
    foundation::NotificationCenter center;
    const auto count = size_t(state.range(0));
    std::vector<int> identities(count);
    int64_t calls = 0;
    for (auto& identity : identities) {
        // calls is captured by reference and counts every delivery across all iterations.
        center.addObserver(&identity, "N", nullptr, [&](const foundation::Notification&) { ++calls; });
    }
    for (auto _ : state) center.post("N");
    // DoNotOptimize keeps the counting from being optimised away.
    benchmark::DoNotOptimize(calls);
    state.SetComplexityN(state.range(0));
}
// The range runs from 1024 to 65536 in steps of ×4, giving 1024, 4096, 16384 and 65536.
// Complexity() fits the timings against the n set by SetComplexityN.
BENCHMARK(PostToObservers)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

void RemoveObserversOneByOne(benchmark::State& state) {
    const auto count = size_t(state.range(0));
    std::vector<int> identities(count);
    for (auto _ : state) {
        // Building a fresh center and adding the observers happens with the clock paused. Only the
        // removals are timed.
        state.PauseTiming();
        foundation::NotificationCenter center;
        for (auto& identity : identities) center.addObserver(&identity, "N", nullptr, {});
        state.ResumeTiming();
        // Observers are removed one at a time, by identity, in the same order they were added.
        for (auto& identity : identities) center.removeObserver(&identity);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(RemoveObserversOneByOne)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

class Property : public foundation::Observable {
public:
    void change() { didChangeValueForKey("value", 1); }
};

// Each change() notifies every observer registered on "value" with KVONew.
void ChangeObservedValue(benchmark::State& state) {
    Property property;
    const auto count = size_t(state.range(0));
    std::vector<int> identities(count);
    int64_t calls = 0;
    for (auto& identity : identities) {
        property.addObserver(
            "value", foundation::KVONew, [&](const std::string&, const foundation::Dictionary&, void*) { ++calls; },
            &identity);
    }
    for (auto _ : state) property.change();
    benchmark::DoNotOptimize(calls);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ChangeObservedValue)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace

BENCHMARK_MAIN();
