/*
 * Supplies the helpers behind the engine fixture. listenTo subscribes one EventLog to every event
 * of a holder, with each listener appending under the log's mutex. The fixture drains virtual time
 * when it starts and around releasing the player, so queued events are delivered before any checks
 * and during teardown.
 */
#include "tests/engine/EngineFixture.h"

namespace engine::testsupport {

std::shared_ptr<EventLog> EventLog::listenTo(const EventHolder& events) {
    auto log = std::make_shared<EventLog>();
    // The closures capture a raw pointer, so they do not keep the log alive; the log itself is the
    // listener owner, and a released listener is dropped uncalled.
    EventLog* l = log.get();
    auto add = [l](auto& list) {
        return [l, &list](const auto& value) {
            std::lock_guard lock(l->mutex_);
            list.push_back(value);
        };
    };
    events.stateChange->addListener(log, add(l->states_));
    events.playWhenReadyChange->addListener(log, add(l->playWhenReady_));
    events.playbackEnd->addListener(log, add(l->ends_));
    events.secondElapse->addListener(log, add(l->seconds_));
    events.fail->addListener(log, add(l->failures_));
    events.seek->addListener(log, add(l->seeks_));
    events.updateDuration->addListener(log, add(l->durations_));
    events.receiveCommonMetadata->addListener(log, add(l->common_));
    events.receiveTimedMetadata->addListener(log, add(l->timed_));
    events.receiveChapterMetadata->addListener(log, add(l->chapters_));
    events.didRecreateAVPlayer->addListener(log, [l] {
        std::lock_guard lock(l->mutex_);
        ++l->recreations_;
    });
    events.currentItem->addListener(log, add(l->currentItems_));
    return log;
}

void EventLog::reset() {
    std::lock_guard lock(mutex_);
    states_.clear();
    playWhenReady_.clear();
    ends_.clear();
    seconds_.clear();
    failures_.clear();
    seeks_.clear();
    durations_.clear();
    common_.clear();
    timed_.clear();
    chapters_.clear();
    recreations_ = 0;
    currentItems_.clear();
}

platform::testing::ScriptedMedia media(double duration, foundation::Duration loadDelay) {
    platform::testing::ScriptedMedia m;
    m.duration = duration;
    m.loadDelay = loadDelay;
    return m;
}

std::shared_ptr<DefaultAudioItem> streamItem(const std::string& url, const std::string& title) {
    // An empty title falls back to the url.
    return std::make_shared<DefaultAudioItem>(url, "Artist", title.empty() ? url : title, "Album", SourceType::stream);
}

EnginePlayerFixture::EnginePlayerFixture() { drain(); }

// Draining before the reset delivers pending events, and draining after runs whatever the player's
// teardown queued while the platform still exists.
EnginePlayerFixture::~EnginePlayerFixture() {
    drain();
    player.reset();
    drain();
}

void EnginePlayerFixture::addSongs(const std::vector<std::string>& urls, double duration) {
    for (const auto& url : urls) platform.addMedia(url, media(duration));
}

}  // namespace engine::testsupport
