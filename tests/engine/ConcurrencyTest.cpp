// Queue edits from several threads while items keep ending: the queue stays
// consistent and the currentItem events form one unbroken chain. Run it
// under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

using testsupport::streamItem;

// Derives from the player fixture only to give this suite its own name.
class EngineConcurrency : public testsupport::EnginePlayerFixture {};

// Eight 0.2-second songs under queue repeat keep ending every few hundred milliseconds of virtual
// time while four threads each make 400 random queue edits; afterwards the current index must
// point into the queue and the currentItem events must chain.
TEST_F(EngineConcurrency, QueueEditsFromSeveralThreadsWhileItemsEnd) {
    std::vector<AudioItemPtr> songs;
    for (int i = 0; i < 8; ++i) {
        std::string url = "scripted://song" + std::to_string(i);
        platform.addMedia(url, testsupport::media(0.2, foundation::milliseconds(20)));
        songs.push_back(streamItem(url));
    }
    player->setRepeatMode(RepeatMode::queue);
    player->add(songs, true);
    drain();

    constexpr int kThreads = 4;
    constexpr int kOperations = 400;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(unsigned(t + 1));
            for (int i = 0; i < kOperations; ++i) {
                int64_t count = int64_t(player->items().size());
                // The index runs from 0 to count inclusive, so an index equal to count is one past
                // the end and takes the QueueError path.
                int64_t index = count > 0 ? int64_t(random() % uint32_t(count + 1)) : 0;  // sometimes out of range
                try {
                    switch (random() % 8) {
                        case 0: player->add(songs[random() % songs.size()]); break;
                        case 1: player->addAt({songs[random() % songs.size()]}, index); break;
                        case 2: player->removeItem(index); break;
                        case 3: player->moveItem(index, int64_t(random() % 10)); break;
                        case 4: player->next(); break;
                        case 5: player->previous(); break;
                        case 6: player->jumpToItem(index); break;
                        case 7:
                            // Tops the queue up when it holds fewer than three items, so removals
                            // cannot leave it empty for the rest of the run.
                            if (count < 3) player->add(std::vector<AudioItemPtr>{songs[0], songs[1]});
                            break;
                    }
                } catch (const QueueError&) {
                    // Indexes raced with other edits; the queue is unchanged.
                }
            }
            // The main thread advances virtual time in 50 ms steps until every worker has counted
            // down, so items keep ending while the edits race; joining only afterwards keeps the
            // clock moving.
            --running;
        });
    }
    while (running > 0) advance(50);
    for (auto& thread : threads) thread.join();
    // A further second lets pending item ends and events settle before the state is read.
    advance(1000);

    auto items = player->items();
    int64_t index = player->currentIndex();
    ASSERT_GE(index, -1);
    ASSERT_LT(index, int64_t(items.size()));
    EXPECT_EQ(player->currentItem(), index == -1 ? nullptr : items[size_t(index)]);
    EXPECT_EQ(index == -1, items.empty());

    auto changes = log->currentItems();
    ASSERT_GT(changes.size(), 10u);
    // Each event's lastItem and lastIndex must equal the item and index of the event before it;
    // one dropped or duplicated event breaks the chain.
    for (size_t i = 1; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].lastItem, changes[i - 1].item) << "event " << i;
        EXPECT_EQ(changes[i].lastIndex, changes[i - 1].index) << "event " << i;
    }
    EXPECT_EQ(changes.back().item, player->currentItem());
}

}  // namespace
}  // namespace engine
