// AVPlayerWrapper: owns the system player of one engine player and turns
// what the player and its current item report into the nine-state playback
// state machine. It loads a URL as an asset, creates the player item on the
// main queue once the asset is playable, applies play-when-ready and the
// rate, seeks (also before the item exists), reports metadata, progress,
// end of item and failures, and recreates the system player after a failure.
//
// State: read synchronously on the concurrent queue
// "AVPlayerWrapper.stateQueue", written by barrier blocks that call
// AVWrapperDidChangeState inside the block, only when the value changes.
//
// Callback threads: state changes on the state queue; progress ticks and
// timed metadata of the output on the main queue; the asset's metadata on
// its loading thread; key and playability failures on the main queue,
// player status failures on the key-value thread, failed-to-end on the
// notification's thread, an invalid source string on the caller's thread;
// duration updates on the key-value thread; seek completions on the
// system player's completion thread; play-when-ready changes on the writing
// thread; item notifications on their posting thread.
//
// Locking: fields sit behind a leaf mutex that is never held while calling
// out. Loading, clearing, seeking and creating the item take a recursive
// operation lock, so a late item creation on the main queue cannot put an
// item back after a concurrent stop or clear, nor miss a seek made while it
// was being created. Reports that change the state (failures, likely to
// keep up) are checked against the current item and applied under it too,
// so a load cannot replace the item between the check and the state change.
// Replaced system players are released on a global queue, so no caller
// waits for a player's teardown.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "engine/AVPlayerItemNotificationObserver.h"
#include "engine/AVPlayerItemObserver.h"
#include "engine/AVPlayerObserver.h"
#include "engine/AVPlayerTimeObserver.h"
#include "engine/AVPlayerWrapperDelegate.h"
#include "foundation/Dispatch.h"
#include "platform/AVURLAsset.h"

namespace engine {

inline constexpr const char* kStateQueueLabel = "AVPlayerWrapper.stateQueue";

class AVPlayerWrapper final : public AVPlayerWrapperProtocol,
                              public AVPlayerObserverDelegate,
                              public AVPlayerTimeObserverDelegate,
                              public AVPlayerItemObserverDelegate,
                              public AVPlayerItemNotificationObserverDelegate,
                              public std::enable_shared_from_this<AVPlayerWrapper> {
public:
    // Creates the system player and the observers and sets the player up.
    static std::shared_ptr<AVPlayerWrapper> create();
    ~AVPlayerWrapper() override;

    // ---- AVPlayerWrapperProtocol ----
    AVPlayerWrapperState state() const override;
    void setState(AVPlayerWrapperState state) override;
    bool playWhenReady() const override;
    // Runs the play-when-ready rules on every write, also of an unchanged
    // value: reload after a failure, load after a stop, the rate, and the
    // change callback.
    void setPlayWhenReady(bool playWhenReady) override;
    float rate() const override;
    void setRate(float requested) override;
    double bufferDuration() const override;
    void setBufferDuration(double seconds) override;
    bool automaticallyWaitsToMinimizeStalling() const override;
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override;
    TimeEventFrequency timeEventFrequency() const override;
    void setTimeEventFrequency(TimeEventFrequency frequency) override;
    float volume() const override;
    void setVolume(float volume) override;
    bool isMuted() const override;
    void setMuted(bool muted) override;

    double currentTime() const override;
    double duration() const override;
    double bufferedPosition() const override;
    std::optional<PlaybackError> playbackError() const override;
    std::shared_ptr<platform::AVPlayer> avPlayer() const override;
    std::shared_ptr<platform::AVPlayerItem> currentItem() const override;
    bool playbackActive() const override;
    std::optional<std::string> reasonForWaitingToPlay() const override;

    void setDelegate(std::weak_ptr<AVPlayerWrapperDelegate> delegate) override;

    void play() override { setPlayWhenReady(true); }
    void pause() override { setPlayWhenReady(false); }
    void togglePlaying() override;
    void stop() override;
    void unload() override;
    void seekTo(double seconds) override;
    void seekBy(double offset) override;
    void load() override;
    void load(const std::string& source, SourceType type, bool playWhenReady, std::optional<double> initialTime,
              std::optional<foundation::Dictionary> options) override;
    void load(const foundation::URL& url, bool playWhenReady, std::optional<double> initialTime,
              std::optional<foundation::Dictionary> options) override;
    void load(const foundation::URL& url, bool playWhenReady, std::optional<foundation::Dictionary> options) override;
    void reload(bool startFromCurrentTime) override;
    void clearCurrentItem() override;
    void playbackFailed(PlaybackError error) override;

    // The observers (for inspection in tests).
    const std::shared_ptr<AVPlayerTimeObserver>& playerTimeObserver() const { return playerTimeObserver_; }
    const std::shared_ptr<AVPlayerObserver>& playerObserver() const { return playerObserver_; }
    const std::shared_ptr<AVPlayerItemObserver>& playerItemObserver() const { return playerItemObserver_; }
    const std::shared_ptr<AVPlayerItemNotificationObserver>& playerItemNotificationObserver() const {
        return playerItemNotificationObserver_;
    }

    // ---- observer reports ----
    void playerStatusDidChange(platform::AVPlayerStatus status) override;
    void playerDidChangeTimeControlStatus(platform::AVPlayerTimeControlStatus status) override;
    void audioDidStart() override;
    void timeEvent(platform::CMTime time) override;
    // Reports about an item other than the current one (replaced by a load
    // or clear while they were on their way) are dropped, except the end,
    // which the delegate judges.
    void itemDidUpdateDuration(const std::shared_ptr<platform::AVPlayerItem>& item, double seconds) override;
    void itemDidUpdatePlaybackLikelyToKeepUp(const std::shared_ptr<platform::AVPlayerItem>& item,
                                             bool likelyToKeepUp) override;
    void itemDidReceiveTimedMetadata(const std::shared_ptr<platform::AVPlayerItem>& item,
                                     const std::vector<platform::AVTimedMetadataGroup>& groups) override;
    void itemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) override;
    void itemFailedToPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) override;
    void itemPlaybackStalled(const std::shared_ptr<platform::AVPlayerItem>& item) override;

private:
    AVPlayerWrapper();

    void setupAVPlayer();
    void recreateAVPlayer();
    // Whether the rate is 0: a report of a start then comes too late.
    bool silenced() const;
    void applyRate();
    void reportPlayWhenReady();
    void loadMetadata(const std::shared_ptr<platform::AVURLAsset>& asset);
    void createItem(const std::shared_ptr<platform::AVURLAsset>& asset, const std::vector<std::string>& keys);
    bool isCurrentAsset(const std::shared_ptr<platform::AVURLAsset>& asset) const;
    bool isCurrentItem(const std::shared_ptr<platform::AVPlayerItem>& item) const;
    // The failed state with its error, without telling the delegate.
    void markFailed(const PlaybackError& error);
    std::shared_ptr<AVPlayerWrapperDelegate> delegate() const;

    // Observers: created once, moved to each new system player.
    const std::shared_ptr<AVPlayerObserver> playerObserver_;
    const std::shared_ptr<AVPlayerItemNotificationObserver> playerItemNotificationObserver_;
    const std::shared_ptr<AVPlayerItemObserver> playerItemObserver_;
    const std::shared_ptr<AVPlayerTimeObserver> playerTimeObserver_;
    const foundation::DispatchQueuePtr stateQueue_;

    // Held across load, clear, item creation and recreation.
    mutable std::recursive_mutex operationMutex_;

    // Leaf lock of the fields below.
    mutable std::mutex mutex_;
    std::shared_ptr<platform::AVPlayer> avPlayer_;
    std::optional<double> timeToSeekToAfterLoading_;
    std::shared_ptr<platform::AVURLAsset> asset_;
    std::shared_ptr<platform::AVPlayerItem> item_;  // the item made of asset_, null until made
    std::optional<foundation::URL> url_;
    std::optional<foundation::Dictionary> urlOptions_;
    std::optional<PlaybackError> playbackError_;
    bool playWhenReady_ = false;
    bool reportedPlayWhenReady_ = false;  // the value last reported; under mutex_
    std::mutex reportMutex_;              // one report of the flag at a time, in order
    float rate_ = 1.0f;
    std::weak_ptr<AVPlayerWrapperDelegate> delegate_;
    double bufferDuration_ = 0;
    TimeEventFrequency timeEventFrequency_ = TimeEventFrequency::everySecond();

    // Guarded by stateQueue_.
    AVPlayerWrapperState state_ = AVPlayerWrapperState::idle;
};

}  // namespace engine
