// AudioPlayer: the module's single-source player, a shared object of the
// class "AudioPlayer". It wraps one system queue player that plays one
// AudioSource, reports a 17-key status dictionary (as a property and as the
// event "playbackStatusUpdate"), loops by keeping a copy of the item queued
// behind the current one, can take over a preloaded player, can hand its
// decoded samples to JavaScript ("audioSampleUpdate") and can own the
// lock-screen controls.
//
// Threads: JavaScript calls arrive on the JavaScript thread, key-value sinks
// on the thread that changed the value, the end-of-item observer on the
// posting thread, the periodic observer on the main queue and the sample
// callback on the audio thread. Flags are atomics and the other fields sit
// behind one mutex that is never held while the system player, the
// registry or an event is called, since the player's reports come back
// synchronously. Every closure holds the player weakly.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/AudioRecords.h"
#include "audio/KeyValueSubscription.h"
#include "audio/PlayerComponent.h"
#include "foundation/NotificationCenter.h"
#include "platform/AVQueuePlayer.h"

namespace audio {

class AudioModule;
class AudioTapProcessor;

class AudioPlayer : public PlayerComponent {
public:
    // A bare player over a system player (tests' doubles, registry tests).
    explicit AudioPlayer(std::shared_ptr<platform::AVPlayer> player = nullptr, std::string id = {});
    ~AudioPlayer() override;

    // The JavaScript constructor: takes the preloaded player for the
    // source's URL out of the registry or builds a queue player for the
    // source, observes it and adds the player to the registry.
    static std::shared_ptr<AudioPlayer> make(std::optional<AudioSource> source, double interval,
                                             bool keepAudioSessionActive, double preferredForwardBufferDuration,
                                             const std::shared_ptr<AudioComponentRegistry>& registry,
                                             std::weak_ptr<AudioModule> module);

    // Rebuilds the system player after the media services were reset,
    // keeping its time, rate, mute, volume and pitch setting.
    virtual void handleMediaServicesReset();

    // When false, pausing the player (or reaching its end) asks the module
    // to deactivate the session shortly afterwards.
    std::atomic<bool> keepAudioSessionActive{false};

    // ---- Playable ----
    // Also while it waits for a new item to be ready before it goes on
    // playing (a replacement or a media-services rebuild).
    bool isWaitingToPlay() const override;
    // Also drops the play that such a wait would start.
    void pause() override;
    // Plays at the current rate (1 when it is not positive), as the app's
    // play does, so that the speed the app set and looping survive an
    // interruption or the background; a plain play would go on at 1 while
    // the player still reports the app's rate.
    void resumePlayback() override;

    // ---- computed values ----
    bool isLive() const;
    std::optional<double> currentOffsetFromLive() const;
    bool isPaused() const;
    float playbackRate() const;
    // The duration when the system player itself is ready, else 0.
    double readyDuration() const;

    // ---- JavaScript functions and properties ----
    // Throws AudioSessionErrorException when the session cannot be
    // activated; nothing plays then.
    void jsPlay();
    void jsPause();
    void setPlaybackRate(double rate, std::optional<PitchCorrectionQuality> quality);
    void replace(const AudioSource& source);
    void remove();
    void setLooping(bool loop);
    bool isLooping() const { return isLooping_.load(); }
    bool shouldCorrectPitch() const { return shouldCorrectPitch_.load(); }
    void setShouldCorrectPitch(bool correct) { shouldCorrectPitch_ = correct; }
    platform::AVAudioTimePitchAlgorithm pitchCorrectionQuality() const { return pitchAlgorithm_.load(); }
    float currentRate() const { return currentRate_.load(); }
    // Seeks and calls done once the seek completed (or at once, without
    // seeking, for a time that is not a number).
    void seekTo(double seconds, std::optional<double> toleranceMillisBefore, std::optional<double> toleranceMillisAfter,
                std::function<void()> done);

    // ---- lock screen ----
    void setActiveForLockScreen(bool active, std::optional<Metadata> metadata,
                                std::optional<LockScreenOptions> options);
    void updateLockScreenMetadata(std::optional<Metadata> metadata);
    void clearLockScreenControls();
    bool isActiveForLockScreen() const { return activeForLockScreen_.load(); }
    void setIsActiveForLockScreen(bool active) { activeForLockScreen_ = active; }
    std::optional<Metadata> metadata() const;

    // ---- sampling ----
    void setSamplingEnabled(bool enabled);
    bool samplingEnabled() const { return samplingEnabled_.load(); }
    bool tapInstalled() const { return tapInstalled_.load(); }
    void installTap();

    // ---- status ----
    foundation::Dictionary currentStatus() const;
    // Lays partial over the status, emits it and refreshes the lock screen.
    void updateStatus(const foundation::Dictionary& partial);

    // Plays at rate: action at item end, loop copy, end and time observers.
    void playAt(float rate);

    void sharedObjectWillRelease() override;

protected:
    void removeFrom(AudioComponentRegistry& registry) override;

private:
    std::shared_ptr<AudioPlayer> self();
    std::shared_ptr<platform::AVQueuePlayer> queuePlayer() const;
    void observePlayer(const std::shared_ptr<platform::AVPlayer>& player);
    void onCurrentItemStatus(const foundation::Value& status) override;
    void onCurrentItemChanged() override;
    void enqueueNextLoopItem();
    void removeQueuedLoopItems();
    void addPlaybackEndNotification();
    void onItemEnded(const foundation::Notification& notification);
    void registerTimeObserver();
    void removeTimeObserver();
    void removeEndObserver();
    // Runs action once, when item (the current one) becomes ready; a pause,
    // another replacement, a removal, a release or the item's failure
    // cancels the wait.
    void onReady(const std::shared_ptr<platform::AVPlayerItem>& item, std::function<void()> action);
    // True when the wait was still waiting.
    bool cancelReadyWait();
    // For the app's play, pause, replace and remove: cancels the wait, and
    // when it was a media-services rebuild's, reports the reset now (the
    // restore of time and playback is given up for what the app asked).
    void cancelReadyWaitForApp();
    void replaceItem(const std::shared_ptr<platform::AVPlayerItem>& item, bool waitForReady);
    void uninstallSamplingTap();
    void teardownPlayer();
    void restorePlaybackState(double time, bool shouldResume, float rate);
    void playCurrentRate();
    void scheduleSessionDeactivation();

    std::atomic<bool> shouldCorrectPitch_{true};
    std::atomic<platform::AVAudioTimePitchAlgorithm> pitchAlgorithm_{platform::AVAudioTimePitchAlgorithm::TimeDomain};
    std::atomic<bool> activeForLockScreen_{false};
    std::atomic<float> currentRate_{1.0f};
    double interval_ = 0;
    std::atomic<bool> samplingEnabled_{false};
    std::atomic<bool> isLooping_{false};
    std::atomic<bool> tapInstalled_{false};
    std::atomic<bool> shouldInstallAudioTap_{false};
    std::weak_ptr<AudioModule> module_;
    // One install or removal of the sampling tap at a time: JavaScript turns
    // sampling on while the item's ready report installs it on another
    // thread, and two processors on one item remove each other's tap.
    std::mutex tapMutex_;

    mutable std::mutex mutex_;
    std::optional<Metadata> metadata_;
    std::optional<AudioSource> source_;
    platform::AVTimeObserverToken timeToken_;
    std::shared_ptr<platform::AVPlayer> timeTokenPlayer_;
    std::vector<KeyValueSubscription> cancellables_;
    std::optional<foundation::NotificationToken> endObserver_;
    std::shared_ptr<AudioTapProcessor> audioProcessor_;
    std::optional<KeyValueSubscription> readyWait_;
    std::shared_ptr<std::atomic<bool>> readyDone_;
    // The ready wait plays when it ends; a pause by the module clears it.
    std::atomic<bool> playWhenReady_{false};
    // A media-services rebuild waits to restore and report the reset.
    std::atomic<bool> resetPending_{false};
};

}  // namespace audio
