// The queue rules as one table: each case starts from a list of ints with a
// current index, runs one operation and checks the list, the index, the
// delegate calls (and whether the lock was held during each) and the error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/QueueManager.h"
#include "tests/engine/CaseName.h"

namespace engine {
namespace {

using Queue = QueueManager<int>;

// Whether another thread could take the lock right now.
bool lockIsFree(Queue& queue) {
    // Probes from a new thread because a lock that lets its holder re-enter would succeed on the
    // calling thread even while held; join makes sure free is written before it is read.
    bool free = false;
    std::thread([&] {
        if (queue.recursiveLock().try_lock()) {
            free = true;
            // Releases at once so the probe never leaves the lock held.
            queue.recursiveLock().unlock();
        }
    }).join();
    return free;
}

// Behaves like the queued player: the first items make index 0 current.
class RecordingDelegate : public QueueManagerDelegate {
public:
    // Holds a reference, so the queue must outlive the delegate.
    explicit RecordingDelegate(Queue& queue) : queue_(queue) {}
    void onCurrentItemChanged() override { record("changed"); }
    void onSkippedToSameCurrentItem() override { record("same"); }
    void onReceivedFirstItem() override {
        record("first");
        // Calls back into the queue from inside add, so the jump runs while add still holds the
        // lock; that is why the table shows "first@inside" followed by "changed@inside" for a
        // first item, while a plain jump logs "@after".
        queue_.jump(0);
    }
    std::vector<std::string> log;

private:
    // Tags each callback with whether the queue's lock was free at that moment.
    void record(const std::string& what) { log.push_back(what + (lockIsFree(queue_) ? "@after" : "@inside")); }
    Queue& queue_;
};

// One table row; current -1 means no item is current at the start, and an unset expectError means
// the operation must not throw.
struct QueueCase {
    const char* name;
    std::vector<int> items;
    int64_t current;
    std::function<void(Queue&)> operation;
    std::vector<int> expectItems;
    int64_t expectCurrent;
    std::vector<std::string> expectLog;
    std::optional<QueueError::Kind> expectError = std::nullopt;
    std::optional<int64_t> expectErrorIndex = std::nullopt;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

// Builds 0 .. n-1, so in these lists every item equals its starting index.
std::vector<int> range(int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// Row fields follow QueueCase in order. In "insert before the current item", {0} with index 0
// current becomes {9, 0} and the index moves to 1 so it still names 0; in "remove an item before
// the current one", removing index 0 from 0, 1, 2 with 2 current leaves {1, 2} with index 1;
// inserting at count is allowed, while count + 1 fails and reports that index. The vector is built
// once and returned by reference.
const std::vector<QueueCase>& queueCases() {
    using K = QueueError::Kind;
    // One case a line or two: the table reads as a table.
    // clang-format off
    static const std::vector<QueueCase> cases = {
        {"append to empty makes item 0 current inside the lock", {}, -1, [](Queue& q) { q.add(std::vector<int>{0, 1}); },
         {0, 1}, 0, {"first@inside", "changed@inside"}},
        {"append to a queue with a current item", range(2), 1, [](Queue& q) { q.add(2); }, range(3), 1, {}},
        {"append an empty list", range(2), 0, [](Queue& q) { q.add(std::vector<int>{}); }, range(2), 0, {}},
        {"insert before the current item keeps naming it", {0}, 0, [](Queue& q) { q.add({9}, 0); }, {9, 0}, 1, {}},
        {"insert after the current item", range(3), 1, [](Queue& q) { q.add({8, 9}, 2); }, {0, 1, 8, 9, 2}, 1, {}},
        {"insert at the end", range(2), 0, [](Queue& q) { q.add({9}, 2); }, {0, 1, 9}, 0, {}},
        {"insert into empty queue", {}, -1, [](Queue& q) { q.add({7}, 0); }, {7}, 0, {"first@inside", "changed@inside"}},
        {"insert an empty list anywhere", range(2), 0, [](Queue& q) { q.add({}, 99); }, range(2), 0, {}},
        {"insert at count + 1", range(3), 0, [](Queue& q) { q.add({9}, 4); }, range(3), 0, {}, K::invalidIndex, 4},
        {"insert at a negative index", range(3), 0, [](Queue& q) { q.add({9}, -1); }, range(3), 0, {}, K::invalidIndex, -1},
        {"next without wrap on the last item", range(3), 2, [](Queue& q) { q.next(false); }, range(3), 2, {}},
        {"next with wrap on the last item", range(3), 2, [](Queue& q) { q.next(true); }, range(3), 0, {"changed@inside"}},
        {"next in the middle", range(3), 0, [](Queue& q) { q.next(false); }, range(3), 1, {"changed@inside"}},
        {"previous without wrap on item 0", range(3), 0, [](Queue& q) { q.previous(false); }, range(3), 0, {}},
        {"previous with wrap on item 0", range(3), 0, [](Queue& q) { q.previous(true); }, range(3), 2, {"changed@inside"}},
        {"next with wrap on a single item", {0}, 0, [](Queue& q) { q.next(true); }, {0}, 0, {"same@inside"}},
        {"next without wrap on a single item", {0}, 0, [](Queue& q) { q.next(false); }, {0}, 0, {}},
        {"skip on an empty queue", {}, -1, [](Queue& q) { q.next(true); }, {}, -1, {}},
        {"jump to another index", range(3), 0, [](Queue& q) { q.jump(2); }, range(3), 2, {"changed@after"}},
        {"jump to the current index", range(3), 1, [](Queue& q) { q.jump(1); }, range(3), 1, {"same@after"}},
        {"jump to count", range(3), 1, [](Queue& q) { q.jump(3); }, range(3), 1, {}, K::invalidIndex, 3},
        {"jump on an empty queue", {}, -1, [](Queue& q) { q.jump(0); }, {}, -1, {}, K::empty},
        {"remove the current last of three", range(3), 2, [](Queue& q) { q.removeItem(2); }, {0, 1}, 0, {"changed@after"}},
        {"remove the current middle item", range(3), 1, [](Queue& q) { q.removeItem(1); }, {0, 2}, 1, {"changed@after"}},
        {"remove the only item", {0}, 0, [](Queue& q) { q.removeItem(0); }, {}, -1, {"changed@after"}},
        {"remove an item before the current one", range(3), 2, [](Queue& q) { q.removeItem(0); }, {1, 2}, 1, {}},
        {"remove an item after the current one", range(3), 0, [](Queue& q) { q.removeItem(2); }, {0, 1}, 0, {}},
        {"remove out of range", range(3), 0, [](Queue& q) { q.removeItem(-1); }, range(3), 0, {}, K::invalidIndex, -1},
        {"remove from an empty queue", {}, -1, [](Queue& q) { q.removeItem(0); }, {}, -1, {}, K::empty},
        {"move the current item past the end", range(3), 0, [](Queue& q) { q.moveItem(0, 10); }, {1, 2, 0}, 2, {}},
        {"move an earlier item behind the current one", range(3), 1, [](Queue& q) { q.moveItem(0, 2); }, {1, 2, 0}, 0, {}},
        {"move a later item before the current one", range(3), 1, [](Queue& q) { q.moveItem(2, 0); }, {2, 0, 1}, 2, {}},
        {"move a later item onto the current index", range(4), 1, [](Queue& q) { q.moveItem(3, 1); }, {0, 3, 1, 2}, 2, {}},
        {"move between later items", range(4), 0, [](Queue& q) { q.moveItem(1, 3); }, {0, 2, 3, 1}, 0, {}},
        {"move in a queue of one re-runs the first-item rule", {0}, 0, [](Queue& q) { q.moveItem(0, 0); }, {0}, 0,
         {"first@inside", "same@inside"}},
        {"move from out of range", range(3), 0, [](Queue& q) { q.moveItem(3, 0); }, range(3), 0, {}, K::invalidIndex, 3},
        {"move to a negative index", range(3), 0, [](Queue& q) { q.moveItem(0, -1); }, range(3), 0, {}, K::invalidIndex, -1},
        {"move to the largest integer", range(3), 0,
         [](Queue& q) { q.moveItem(0, std::numeric_limits<int64_t>::max()); }, range(3), 0, {}, K::invalidIndex,
         std::numeric_limits<int64_t>::max()},
        {"move in an empty queue", {}, -1, [](Queue& q) { q.moveItem(0, 0); }, {}, -1, {}, K::empty},
        {"replace the current item", range(2), 1, [](Queue& q) { q.replaceCurrentItem(9); }, {0, 9}, 1, {"changed@after"}},
        {"replace in an empty queue appends and loads", {}, -1, [](Queue& q) { q.replaceCurrentItem(9); }, {9}, 0,
         {"first@inside", "changed@inside"}},
        {"remove previous items", range(5), 3, [](Queue& q) { q.removePreviousItems(); }, {3, 4}, 0, {}},
        {"remove previous items on item 0", range(3), 0, [](Queue& q) { q.removePreviousItems(); }, range(3), 0, {}},
        {"remove upcoming items", range(4), 1, [](Queue& q) { q.removeUpcomingItems(); }, {0, 1}, 1, {}},
        {"remove upcoming items on the last item", range(3), 2, [](Queue& q) { q.removeUpcomingItems(); }, range(3), 2, {}},
        {"clear a queue with a current item", range(3), 1, [](Queue& q) { q.clearQueue(); }, {}, -1, {"changed@after"}},
        {"clear an empty queue", {}, -1, [](Queue& q) { q.clearQueue(); }, {}, -1, {}},
    };
    // clang-format on
    return cases;
}

class EngineQueueRules : public ::testing::TestWithParam<QueueCase> {};

// Each row runs on a fresh queue with its own recording delegate.
TEST_P(EngineQueueRules, Apply) {
    const QueueCase& c = GetParam();
    Queue queue;
    auto delegate = std::make_shared<RecordingDelegate>(queue);
    queue.setDelegate(delegate);
    // With the delegate set, adding to the empty queue fires the first-item callback, whose
    // jump(0) makes index 0 current; the explicit jump then moves to the row's start.
    queue.add(c.items);
    if (c.current >= 0) queue.jump(c.current);
    // Setup callbacks are cleared so only the operation's calls are compared.
    delegate->log.clear();

    std::optional<QueueError> error;
    // Only QueueError is caught; anything else escapes and fails the case.
    try {
        c.operation(queue);
    } catch (const QueueError& e) {
        error = e;
    }

    EXPECT_EQ(queue.items(), c.expectItems);
    EXPECT_EQ(queue.currentIndex(), c.expectCurrent);
    std::optional<int> expectCurrentItem;
    // The expected current item is read from the expected list, so rows state only the index.
    if (c.expectCurrent >= 0) expectCurrentItem = c.expectItems[size_t(c.expectCurrent)];
    EXPECT_EQ(queue.currentItem(), expectCurrentItem);
    EXPECT_EQ(delegate->log, c.expectLog);
    // ASSERT stops the case here if presence differs, so the dereferences below only run when both
    // sides have an error.
    ASSERT_EQ(error.has_value(), c.expectError.has_value()) << (error ? error->what() : "no error");
    if (error) {
        EXPECT_EQ(error->kind(), *c.expectError);
        EXPECT_EQ(error->index(), c.expectErrorIndex);
    }
    // Checked last, after a possible throw, so a path that leaves the lock held is caught.
    EXPECT_TRUE(lockIsFree(queue)) << "the lock must be released on every exit";
}

// Case names come from the row's text through caseName.
INSTANTIATE_TEST_SUITE_P(Engine, EngineQueueRules, ::testing::ValuesIn(queueCases()),
                         [](const ::testing::TestParamInfo<QueueCase>& testInfo) {
                             return testsupport::caseName(testInfo.param.name);
                         });

// Without a delegate, add never makes an item current, so reads that depend on the current index
// stay empty until an explicit jump.
TEST(EngineQueueManagerReads, PreviousAndNextItemsAroundTheCurrentIndex) {
    Queue queue;
    EXPECT_TRUE(queue.previousItems().empty());
    EXPECT_TRUE(queue.nextItems().empty());
    EXPECT_EQ(queue.itemAtCurrentIndex(), std::nullopt);
    queue.add(range(4));  // no delegate: no item becomes current
    EXPECT_EQ(queue.currentIndex(), -1);
    EXPECT_EQ(queue.itemAtCurrentIndex(), std::nullopt);
    EXPECT_TRUE(queue.previousItems().empty());
    EXPECT_TRUE(queue.nextItems().empty());
    // With 0, 1, 2, 3 and index 2: two items before, one after.
    queue.jump(2);
    EXPECT_EQ(queue.itemAtCurrentIndex(), 2);
    EXPECT_EQ(queue.previousItems(), (std::vector<int>{0, 1}));
    EXPECT_EQ(queue.nextItems(), (std::vector<int>{3}));
    queue.jump(3);
    EXPECT_TRUE(queue.nextItems().empty());
    // Valid indices 0 to 3 return the item, which equals the index; -1 and 4 return nullopt.
    for (int64_t index : {-1, 0, 3, 4}) {
        EXPECT_EQ(queue.itemAt(index), index >= 0 && index < 4 ? std::optional<int>(int(index)) : std::nullopt)
            << index;
    }
    // After clear every index is out of range.
    queue.clearQueue();
    EXPECT_EQ(queue.itemAt(0), std::nullopt);
}

// With no delegate nothing is current after add, so replace appends 9 and makes it current at
// index 2 rather than overwriting an item; with a delegate and an empty queue the table expects
// the same append plus the first-item calls.
TEST(EngineQueueManagerReads, ReplaceWithoutDelegateMakesTheAppendedItemCurrent) {
    Queue queue;
    queue.add(range(2));
    queue.replaceCurrentItem(9);
    EXPECT_EQ(queue.items(), (std::vector<int>{0, 1, 9}));
    EXPECT_EQ(queue.currentIndex(), 2);
    EXPECT_EQ(queue.currentItem(), 9);
}

}  // namespace
}  // namespace engine
