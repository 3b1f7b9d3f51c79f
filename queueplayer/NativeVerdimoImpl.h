// NativeVerdimoImpl: the one object behind the queue player module. It owns
// the engine's QueuedAudioPlayer, answers every JavaScript method of the
// module (promise convention: exactly one of resolve or reject is called,
// once, before the method returns), and turns engine events, remote
// commands and audio-session interruptions into named events for its
// delegate.
//
// Until setupPlayer succeeds every player method rejects with
// "player_not_initialized"; setup happens once.
//
// Threads: methods run on the host's module method queue; the engine
// listeners run on the engine's event queues, remote-command handlers where
// the remote command centre calls them and interruptions where the session
// posts them. Events are sent from all of these threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/AudioSessionController.h"
#include "engine/QueuedAudioPlayer.h"
#include "foundation/Value.h"
#include "host/Promise.h"
#include "platform/AVAudioSession.h"
#include "queueplayer/EventType.h"
#include "queueplayer/TrackList.h"

namespace queueplayer {

using Resolve = host::PromiseResolveBlock;
using Reject = host::PromiseRejectBlock;

// Receives every event of the module.
class NativeVerdimoImplDelegate {
public:
    virtual ~NativeVerdimoImplDelegate() = default;
    // body: a dictionary, or null for events without a body. Any thread.
    virtual void sendEventWithName(const std::string& name, const foundation::Value& body) = 0;
};

class NativeVerdimoImpl : public foundation::Object,
                          public engine::AudioSessionControllerDelegate,
                          public std::enable_shared_from_this<NativeVerdimoImpl> {
public:
    // Creates the engine player, becomes the shared audio-session
    // controller's delegate and starts listening to the player's events.
    static std::shared_ptr<NativeVerdimoImpl> create();
    // Stops and clears the player when it was set up.
    ~NativeVerdimoImpl() override;
    NativeVerdimoImpl(const NativeVerdimoImpl&) = delete;
    NativeVerdimoImpl& operator=(const NativeVerdimoImpl&) = delete;

    std::shared_ptr<NativeVerdimoImplDelegate> delegate() const;
    void setDelegate(std::weak_ptr<NativeVerdimoImplDelegate> delegate);

    // Interruptions reported by the shared audio-session controller.
    void handleInterruption(engine::InterruptionType type) override;

    // ---- setup and options ----
    void setupPlayer(const foundation::Dictionary& config, const Resolve& resolve, const Reject& reject);
    void updateOptions(const foundation::Dictionary& options, const Resolve& resolve, const Reject& reject);
    // Resolves true; not reachable from JavaScript.
    void isServiceRunning(const Resolve& resolve, const Reject& reject);

    // ---- queue, transport and queries ----
    void load(const foundation::Dictionary& trackDict, const Resolve& resolve, const Reject& reject);
    void reset(const Resolve& resolve, const Reject& reject);
    void play(const Resolve& resolve, const Reject& reject);
    void pause(const Resolve& resolve, const Reject& reject);
    void stop(const Resolve& resolve, const Reject& reject);
    void setPlayWhenReady(bool playWhenReady, const Resolve& resolve, const Reject& reject);
    void getPlayWhenReady(const Resolve& resolve, const Reject& reject);
    void seekTo(double time, const Resolve& resolve, const Reject& reject);
    void seekBy(double offset, const Resolve& resolve, const Reject& reject);
    void setVolume(float level, const Resolve& resolve, const Reject& reject);
    void getVolume(const Resolve& resolve, const Reject& reject);
    void setRate(float rate, const Resolve& resolve, const Reject& reject);
    void getRate(const Resolve& resolve, const Reject& reject);
    void getProgress(const Resolve& resolve, const Reject& reject);
    void getPlaybackState(const Resolve& resolve, const Reject& reject);
    void retry(const Resolve& resolve, const Reject& reject);
    // before: a number (-1 appends) or null (reads as 0).
    void add(TrackList tracks, const foundation::Value& before, const Resolve& resolve, const Reject& reject);
    void move(int64_t fromIndex, int64_t toIndex, const Resolve& resolve, const Reject& reject);
    void remove(const foundation::Array& indexes, const Resolve& resolve, const Reject& reject);
    void removeUpcomingTracks(const Resolve& resolve, const Reject& reject);
    // A negative initial time does not seek.
    void skip(int64_t index, double initialTime, const Resolve& resolve, const Reject& reject);
    void skipToNext(double initialTime, const Resolve& resolve, const Reject& reject);
    void skipToPrevious(double initialTime, const Resolve& resolve, const Reject& reject);
    void updateMetadataForTrack(int64_t index, const foundation::Dictionary& metadata, const Resolve& resolve,
                                const Reject& reject);
    void updateNowPlayingMetadata(const foundation::Dictionary& metadata, const Resolve& resolve, const Reject& reject);
    void setQueue(TrackList tracks, const Resolve& resolve, const Reject& reject);
    void getQueue(const Resolve& resolve, const Reject& reject);
    // repeatMode: a number; 1 track, 2 queue, anything else off.
    void setRepeatMode(const foundation::Value& repeatMode, const Resolve& resolve, const Reject& reject);
    void getRepeatMode(const Resolve& resolve, const Reject& reject);
    void getTrack(double index, const Resolve& resolve, const Reject& reject);
    void getActiveTrackIndex(const Resolve& resolve, const Reject& reject);
    void getActiveTrack(const Resolve& resolve, const Reject& reject);

    // The 34 constants JavaScript reads.
    static const foundation::Dictionary& constantsToExport();
    // The 23 event names and "remote-play-pause".
    static const std::vector<std::string>& supportedEvents();

    // {"state": ...} plus "error" for the failed state.
    foundation::Dictionary getPlaybackStateBodyKeyValues(engine::AVPlayerWrapperState state) const;
    // {"message", "code"} for the player's last playback error.
    foundation::Dictionary getPlaybackStateErrorKeyValues() const;

    // Inspection (tests and the module class).
    const std::shared_ptr<engine::QueuedAudioPlayer>& player() const { return player_; }
    bool hasInitialized() const { return hasInitialized_.load(); }
    bool shouldEmitProgressEvent() const { return shouldEmitProgressEvent_.load(); }
    bool shouldResumePlaybackAfterInterruptionEnds() const { return shouldResumePlaybackAfterInterruptionEnds_.load(); }
    struct SessionConfiguration {
        platform::AVAudioSessionCategory category = platform::AVAudioSessionCategoryPlayback;
        platform::AVAudioSessionMode mode = platform::AVAudioSessionModeDefault;
        platform::AVAudioSessionRouteSharingPolicy policy = platform::AVAudioSessionRouteSharingPolicy::Default;
        platform::AVAudioSessionCategoryOptions options = 0;
    };
    SessionConfiguration sessionConfiguration() const;

private:
    NativeVerdimoImpl();
    void startListening();
    void installRemoteCommandHandlers();
    // Activates the session and applies the category when an item is
    // current and play-when-ready is set; deactivates it when no item is.
    void configureAudioSession();
    void sendEvent(EventType type, const foundation::Value& body = {}) const;
    // Whether playback runs or is on its way to: playing, buffering, or
    // loading or ready with play-when-ready set. Paused, stopped, ended,
    // failed and empty players play nothing.
    bool playsOrStarts() const;
    // Rejects "player_not_initialized" and answers false before setup.
    bool checkInitialized(const Reject& reject) const;
    // After setup: runs action on the player and resolves null.
    template <typename Action>
    void act(const Resolve& resolve, const Reject& reject, Action&& action) {
        if (!checkInitialized(reject)) return;
        action(*player_);
        resolve(nullptr);
    }
    // After setup: resolves what query answers for the player.
    template <typename Query>
    void answer(const Resolve& resolve, const Reject& reject, Query&& query) {
        if (!checkInitialized(reject)) return;
        resolve(query(*player_));
    }

    // ---- engine listeners ----
    void handleAudioPlayerChapterMetadataReceived(const std::vector<platform::AVTimedMetadataGroup>& groups);
    void handleAudioPlayerTimedMetadataReceived(const std::vector<platform::AVTimedMetadataGroup>& groups);
    void handleAudioPlayerCommonMetadataReceived(const std::vector<platform::AVMetadataItem>& items);
    void handleAudioPlayerStateChange(engine::AVPlayerWrapperState state);
    void handleAudioPlayerFailed(const std::optional<engine::PlaybackError>& error);
    void handleAudioPlayerCurrentItemChange(const engine::CurrentItemEventData& data);
    void handleAudioPlayerSecondElapse(double seconds);
    void handlePlayWhenReadyChange(bool playWhenReady);

    mutable std::mutex mutex_;
    std::weak_ptr<NativeVerdimoImplDelegate> delegate_;
    std::optional<double> forwardJumpInterval_;
    std::optional<double> backwardJumpInterval_;
    SessionConfiguration session_;

    std::atomic<bool> hasInitialized_{false};
    std::atomic<bool> shouldEmitProgressEvent_{false};
    std::atomic<bool> shouldResumePlaybackAfterInterruptionEnds_{false};
    const std::shared_ptr<engine::QueuedAudioPlayer> player_;
    const std::shared_ptr<engine::AudioSessionController> audioSessionController_;
};

}  // namespace queueplayer
