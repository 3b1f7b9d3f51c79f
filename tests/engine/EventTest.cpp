// Ordering, weak listeners and the serial event queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EventHolder.h"
#include "foundation/Dispatch.h"

namespace engine {
namespace {

// Empty type used only as the owner key of listeners.
struct Listener {};

class EngineEventTest : public ::testing::Test {
protected:
    foundation::VirtualTime time;
};

// Delivery happens at drain, yet only emissions made while the listener was registered reach it: 2
// and 3 arrive though removal came before the drain, and 1 and 4 do not.
TEST_F(EngineEventTest, ListenerGetsExactlyTheEmissionsQueuedAfterItsAddition) {
    Event<int> event;
    auto listener = std::make_shared<Listener>();
    std::vector<int> got;
    event.emit(1);
    event.addListener(listener, [&](const int& v) { got.push_back(v); });
    event.emit(2);
    event.emit(3);
    event.removeListener(listener);
    event.emit(4);
    time.drain();
    EXPECT_EQ(got, (std::vector<int>{2, 3}));
}

// Adding the same owner twice makes two entries run in addition order, and one removeListener
// drops both.
TEST_F(EngineEventTest, ListenersRunInAdditionOrderAndEachAdditionCounts) {
    Event<std::string> event;
    auto a = std::make_shared<Listener>();
    auto b = std::make_shared<Listener>();
    std::vector<std::string> got;
    event.addListener(a, [&](const std::string& s) { got.push_back("a" + s); });
    event.addListener(b, [&](const std::string& s) { got.push_back("b" + s); });
    event.addListener(a, [&](const std::string& s) { got.push_back("A" + s); });
    event.emit("1");
    event.removeListener(a);  // drops both entries of a
    event.emit("2");
    time.drain();
    EXPECT_EQ(got, (std::vector<std::string>{"a1", "b1", "A1", "b2"}));
}

// Once the owner is released, the next emission drops its entry without calling it; the closure is
// then released too, so use_count falls back to 1.
TEST_F(EngineEventTest, ReleasedListenerIsDroppedAtTheNextEmissionUncalled) {
    Event<int> event;
    auto listener = std::make_shared<Listener>();
    auto closureState = std::make_shared<int>(0);
    event.addListener(listener, [closureState](const int&) { ++*closureState; });
    event.emit(1);
    time.drain();
    listener.reset();
    event.emit(2);
    time.drain();
    EXPECT_EQ(*closureState, 1);
    EXPECT_EQ(closureState.use_count(), 1) << "the dropped entry still holds its closure";
}

// Each event runs listeners on a serial queue of its own: both carry the event queue label but are
// distinct objects.
TEST_F(EngineEventTest, ListenersRunOnTheEventsOwnSerialQueue) {
    EventHolder events;
    auto listener = std::make_shared<Listener>();
    const foundation::DispatchQueue* stateQueue = nullptr;
    const foundation::DispatchQueue* endQueue = nullptr;
    bool recreated = false;
    events.stateChange->addListener(
        listener, [&](const AVPlayerWrapperState&) { stateQueue = foundation::DispatchQueue::current(); });
    events.playbackEnd->addListener(
        listener, [&](const PlaybackEndedReason&) { endQueue = foundation::DispatchQueue::current(); });
    events.didRecreateAVPlayer->addListener(listener, [&] { recreated = true; });
    events.stateChange->emit(AVPlayerWrapperState::playing);
    events.playbackEnd->emit(PlaybackEndedReason::cleared);
    events.didRecreateAVPlayer->emit();
    time.drain();
    ASSERT_TRUE(stateQueue && endQueue);
    EXPECT_EQ(stateQueue->label(), kEventQueueLabel);
    EXPECT_EQ(endQueue->label(), kEventQueueLabel);
    EXPECT_NE(stateQueue, endQueue);
    EXPECT_TRUE(recreated);
}

// A copied holder shares the same event objects, so a listener added through b hears emissions
// made through a.
TEST_F(EngineEventTest, CopiesOfAHolderShareTheEvents) {
    EventHolder a;
    EventHolder b = a;
    auto listener = std::make_shared<Listener>();
    double got = 0;
    b.secondElapse->addListener(listener, [&](const double& s) { got = s; });
    a.secondElapse->emit(4.5);
    time.drain();
    EXPECT_EQ(got, 4.5);
}

}  // namespace
}  // namespace engine
