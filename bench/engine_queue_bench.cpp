// Queue edits in queues of 1,000 and 100,000 items beside the same list work
// on a plain std::vector. Each iteration is a pair of operations that leaves
// the size unchanged (insert in the middle then remove it; append then
// remove the last item) or one move from the front to the back.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/AudioItem.h"
#include "engine/QueueManager.h"

namespace {

using engine::AudioItemPtr;

AudioItemPtr makeItem() {
    return std::make_shared<engine::DefaultAudioItem>("https://example.invalid/a.mp3", std::nullopt, std::nullopt,
                                                      std::nullopt, engine::SourceType::stream);
}

// Fills n slots with copies of one shared pointer, so a queue of 100,000 costs a single item
// allocation.
std::vector<AudioItemPtr> makeItems(int64_t n) {
    auto item = makeItem();
    return std::vector<AudioItemPtr>(size_t(n), item);
}

void fill(engine::QueueManager<AudioItemPtr>& queue, int64_t n) {
    queue.add(makeItems(n));
    queue.jump(n / 4);  // a current item, so index bookkeeping runs
}

// Inserts at n/2 and removes that same index, so the size stays n and the current item at n/4
// stays in place. Two operations are counted per iteration.
void BM_QueueInsertRemoveMiddle(benchmark::State& state) {
    const int64_t n = state.range(0);
    engine::QueueManager<AudioItemPtr> queue;
    fill(queue, n);
    auto item = makeItem();
    for (auto _ : state) {
        queue.add(std::vector<AudioItemPtr>{item}, n / 2);
        benchmark::DoNotOptimize(queue.removeItem(n / 2));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_QueueInsertRemoveMiddle)->Arg(1000)->Arg(100000);

// The removed pointer is moved out before erase, mirroring removeItem, which hands the item back.
void BM_VectorInsertRemoveMiddle(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto items = makeItems(n);
    auto item = makeItem();
    for (auto _ : state) {
        items.insert(items.begin() + n / 2, item);
        AudioItemPtr removed = std::move(items[size_t(n / 2)]);
        items.erase(items.begin() + n / 2);
        benchmark::DoNotOptimize(removed);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_VectorInsertRemoveMiddle)->Arg(1000)->Arg(100000);

// add appends at index n, so removeItem(n) takes that same item off again, leaving n items.
void BM_QueueAppendRemoveLast(benchmark::State& state) {
    const int64_t n = state.range(0);
    engine::QueueManager<AudioItemPtr> queue;
    fill(queue, n);
    auto item = makeItem();
    for (auto _ : state) {
        queue.add(item);
        benchmark::DoNotOptimize(queue.removeItem(n));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_QueueAppendRemoveLast)->Arg(1000)->Arg(100000);

void BM_VectorAppendRemoveLast(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto items = makeItems(n);
    auto item = makeItem();
    for (auto _ : state) {
        items.push_back(item);
        AudioItemPtr removed = std::move(items.back());
        items.pop_back();
        benchmark::DoNotOptimize(removed);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_VectorAppendRemoveLast)->Arg(1000)->Arg(100000);

// Each move rotates the queue by one and shifts every later index.
void BM_QueueMoveFrontToBack(benchmark::State& state) {
    const int64_t n = state.range(0);
    engine::QueueManager<AudioItemPtr> queue;
    fill(queue, n);
    for (auto _ : state) queue.moveItem(0, n - 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueMoveFrontToBack)->Arg(1000)->Arg(100000);

// Erasing the front shifts n−1 pointers. After that the size is n−1, so inserting at n−1 appends.
void BM_VectorMoveFrontToBack(benchmark::State& state) {
    const int64_t n = state.range(0);
    auto items = makeItems(n);
    for (auto _ : state) {
        AudioItemPtr moved = std::move(items.front());
        items.erase(items.begin());
        items.insert(items.begin() + (n - 1), std::move(moved));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorMoveFrontToBack)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
