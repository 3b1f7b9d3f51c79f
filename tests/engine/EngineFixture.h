// Shared fixture of the engine's player tests: the scripted platform on
// virtual time, a queued player over a recording now-playing centre and the
// shared remote command centre, and a log of every event the player emits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/QueuedAudioPlayer.h"
#include "platform/testing/ScriptedPlatform.h"
#include "tests/support/RecordingInfoCenter.h"

namespace engine::testsupport {

using ::testsupport::RecordingInfoCenter;

// Every event of one player, per event in emission order.
class EventLog {
public:
    // Subscribes a fresh log to each event of the holder; copies of a holder share their events,
    // so any copy works.
    static std::shared_ptr<EventLog> listenTo(const EventHolder& events);

    std::vector<AVPlayerWrapperState> states() const { return read(states_); }
    std::vector<bool> playWhenReadyChanges() const { return read(playWhenReady_); }
    std::vector<PlaybackEndedReason> playbackEnds() const { return read(ends_); }
    std::vector<double> secondsElapsed() const { return read(seconds_); }
    std::vector<std::optional<PlaybackError>> failures() const { return read(failures_); }
    std::vector<SeekEventData> seeks() const { return read(seeks_); }
    std::vector<double> durations() const { return read(durations_); }
    std::vector<std::vector<platform::AVMetadataItem>> commonMetadata() const { return read(common_); }
    std::vector<std::vector<platform::AVTimedMetadataGroup>> timedMetadata() const { return read(timed_); }
    std::vector<std::vector<platform::AVTimedMetadataGroup>> chapterMetadata() const { return read(chapters_); }
    int recreations() const {
        std::lock_guard lock(mutex_);
        return recreations_;
    }
    std::vector<CurrentItemEventData> currentItems() const { return read(currentItems_); }

    void reset();

private:
    // Copies the list under the lock, so callers get a snapshot while event queues may still be
    // appending.
    template <typename T>
    std::vector<T> read(const std::vector<T>& v) const {
        std::lock_guard lock(mutex_);
        return v;
    }

    // mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<AVPlayerWrapperState> states_;
    std::vector<bool> playWhenReady_;
    std::vector<PlaybackEndedReason> ends_;
    std::vector<double> seconds_;
    std::vector<std::optional<PlaybackError>> failures_;
    std::vector<SeekEventData> seeks_;
    std::vector<double> durations_;
    std::vector<std::vector<platform::AVMetadataItem>> common_;
    std::vector<std::vector<platform::AVTimedMetadataGroup>> timed_;
    std::vector<std::vector<platform::AVTimedMetadataGroup>> chapters_;
    int recreations_ = 0;
    std::vector<CurrentItemEventData> currentItems_;
};

// Scripted media of the given length in seconds that takes loadDelay to load, 50 ms unless given.
platform::testing::ScriptedMedia media(double duration, foundation::Duration loadDelay = foundation::milliseconds(50));

// Stream item with fixed artist and album; an empty title becomes the url.
std::shared_ptr<DefaultAudioItem> streamItem(const std::string& url, const std::string& title = "");

class EnginePlayerFixture : public ::testing::Test {
protected:
    EnginePlayerFixture();
    ~EnginePlayerFixture() override;

    // advance moves virtual time by ms; drain runs what is queued.
    void advance(double ms) { platform.advance(foundation::milliseconds(ms)); }
    void drain() { platform.drain(); }
    // Adds scripted media under each url (duration seconds, 50 ms to load).
    void addSongs(const std::vector<std::string>& urls, double duration);

    // Members are built in declaration order: the platform first, then the info centre and
    // controllers the player needs, then the player, then the log listening to it. Destruction
    // runs the other way, so the platform outlives them all.
    platform::testing::ScriptedPlatform platform;
    std::shared_ptr<RecordingInfoCenter> infoCenter = std::make_shared<RecordingInfoCenter>();
    std::shared_ptr<NowPlayingInfoController> nowPlaying = NowPlayingInfoController::create(infoCenter);
    std::shared_ptr<RemoteCommandController> remote = RemoteCommandController::create();
    std::shared_ptr<QueuedAudioPlayer> player = QueuedAudioPlayer::create(nowPlaying, remote);
    std::shared_ptr<EventLog> log = EventLog::listenTo(player->event);
};

}  // namespace engine::testsupport
