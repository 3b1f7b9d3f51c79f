// AudioPlayer: the engine's single-item player. It owns the player wrapper
// (and through it the system player), loads one AudioItem at a time, keeps
// the now-playing information in step with the item and the playback state,
// enables the item's remote commands, and turns every wrapper callback into
// one or more of its twelve typed events (see EventHolder).
//
// Create players with create(): the player registers itself (weakly) as the
// wrapper's delegate and the remote command controller's player.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/AVPlayerWrapperDelegate.h"
#include "engine/AudioItem.h"
#include "engine/EventHolder.h"
#include "engine/NowPlayingInfoController.h"
#include "engine/PlayerTypes.h"
#include "engine/RemoteCommandController.h"

namespace engine {

class AudioPlayer : public AVPlayerWrapperDelegate, public std::enable_shared_from_this<AudioPlayer> {
public:
    static std::shared_ptr<AudioPlayer> create(
        std::shared_ptr<NowPlayingInfoControllerProtocol> nowPlayingInfoController,
        std::shared_ptr<RemoteCommandController> remoteCommandController);
    ~AudioPlayer() override = default;

    const EventHolder event;

    const std::shared_ptr<AVPlayerWrapperProtocol>& wrapper() const { return wrapper_; }
    const std::shared_ptr<NowPlayingInfoControllerProtocol>& nowPlayingInfoController() const {
        return nowPlayingInfoController_;
    }
    const std::shared_ptr<RemoteCommandController>& remoteCommandController() const { return remoteCommandController_; }

    virtual AudioItemPtr currentItem() const;
    bool automaticallyUpdateNowPlayingInfo() const { return automaticallyUpdateNowPlayingInfo_; }
    void setAutomaticallyUpdateNowPlayingInfo(bool update) { automaticallyUpdateNowPlayingInfo_ = update; }
    platform::AVAudioTimePitchAlgorithm audioTimePitchAlgorithm() const { return audioTimePitchAlgorithm_; }
    void setAudioTimePitchAlgorithm(platform::AVAudioTimePitchAlgorithm algorithm) {
        audioTimePitchAlgorithm_ = algorithm;
    }
    std::vector<RemoteCommand> remoteCommands() const;
    // Stores the list and enables it at once when an item is current.
    void setRemoteCommands(std::vector<RemoteCommand> commands);

    // Applies an optional play-when-ready argument around action: false
    // before it, true after it (whatever state it left), none not at all.
    void handlePlayWhenReady(std::optional<bool> playWhenReady, const std::function<void()>& action);

    std::optional<PlaybackError> playbackError() const { return wrapper_->playbackError(); }
    double currentTime() const;
    double duration() const { return wrapper_->duration(); }
    double bufferedPosition() const { return wrapper_->bufferedPosition(); }
    AVPlayerWrapperState playerState() const { return wrapper_->state(); }
    bool playWhenReady() const { return wrapper_->playWhenReady(); }
    void setPlayWhenReady(bool playWhenReady) {
        noteCommand();
        wrapper_->setPlayWhenReady(playWhenReady);
    }
    double bufferDuration() const { return wrapper_->bufferDuration(); }
    void setBufferDuration(double seconds) { wrapper_->setBufferDuration(seconds); }
    bool automaticallyWaitsToMinimizeStalling() const { return wrapper_->automaticallyWaitsToMinimizeStalling(); }
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) { wrapper_->setAutomaticallyWaitsToMinimizeStalling(wait); }
    TimeEventFrequency timeEventFrequency() const { return wrapper_->timeEventFrequency(); }
    void setTimeEventFrequency(TimeEventFrequency frequency) { wrapper_->setTimeEventFrequency(frequency); }
    float volume() const { return wrapper_->volume(); }
    void setVolume(float volume) { wrapper_->setVolume(volume); }
    bool isMuted() const { return wrapper_->isMuted(); }
    void setMuted(bool muted) { wrapper_->setMuted(muted); }
    float rate() const { return wrapper_->rate(); }
    // Keeps the rate while paused; updates the now-playing rate.
    void setRate(float rate);

    virtual void load(AudioItemPtr item, std::optional<bool> playWhenReady = std::nullopt);
    void togglePlaying() {
        noteCommand();
        wrapper_->togglePlaying();
    }
    void play() {
        noteCommand();
        wrapper_->play();
    }
    void pause() {
        noteCommand();
        wrapper_->pause();
    }
    // Stops and drops the item (currentItem stays); playbackEnd
    // playerStopped when the state was active.
    void stop();
    void reload(bool startFromCurrentTime);
    void seekTo(double seconds) {
        noteCommand();
        wrapper_->seekTo(seconds);
    }
    void seekBy(double offset) {
        noteCommand();
        wrapper_->seekBy(offset);
    }
    void enableRemoteCommands(const std::vector<RemoteCommand>& commands);
    // The item's own commands when it is RemoteCommandable, else remoteCommands.
    void enableRemoteCommands(const AudioItemPtr& item);
    void syncRemoteCommandsWithCommandCenter();
    void loadNowPlayingMetaValues();
    // Stops the current item's artwork load and drops its result, so that
    // now-playing artwork set by other means stays. Also done whenever the
    // current item changes.
    void cancelItemArtwork();
    void updateNowPlayingPlaybackValues();
    // Drops the item and empties the now-playing information; playbackEnd
    // cleared when the state was active. Play-when-ready stays.
    virtual void clear();

    // ---- wrapper callbacks ----
    void AVWrapperDidChangeState(AVPlayerWrapperState state) override;
    void AVWrapperSecondsElapsed(double seconds) override;
    void AVWrapperFailedWithError(std::optional<PlaybackError> error) override;
    void AVWrapperSeekTo(double seconds, bool didFinish) override;
    void AVWrapperDidUpdateDuration(double duration) override;
    void AVWrapperDidReceiveCommonMetadata(const std::vector<platform::AVMetadataItem>& metadata) override;
    void AVWrapperDidReceiveChapterMetadata(const std::vector<platform::AVTimedMetadataGroup>& groups) override;
    void AVWrapperDidReceiveTimedMetadata(const std::vector<platform::AVTimedMetadataGroup>& groups) override;
    void AVWrapperDidChangePlayWhenReady(bool playWhenReady) override;
    void AVWrapperItemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) override;
    void AVWrapperItemFailedToPlayToEndTime() override;
    void AVWrapperItemPlaybackStalled() override {}
    void AVWrapperDidRecreateAVPlayer() override;

protected:
    AudioPlayer(std::shared_ptr<NowPlayingInfoControllerProtocol> nowPlayingInfoController,
                std::shared_ptr<RemoteCommandController> remoteCommandController);
    // Second construction step, once the player is owned by a shared_ptr.
    virtual void didCreate();

    // Counts the calls that change what plays or where (transport, seeks,
    // loads, current-item changes), so that work scheduled for later can
    // tell whether a call came in since it was scheduled.
    void noteCommand() { commandGeneration_.fetch_add(1); }
    uint64_t commandGeneration() const { return commandGeneration_.load(); }

    // The base load and clear, for subclasses that replace them.
    void loadItem(const AudioItemPtr& item);
    void clearItem();
    // Playback halted (stopped, ended or failed): the now-playing rate
    // becomes 0 at the current time, so the system controls stop showing
    // the item as playing on.
    void updateNowPlayingHalted();

private:
    void setTimePitchingAlgorithmForCurrentItem();
    void loadArtwork(const AudioItemPtr& item);

    const std::shared_ptr<AVPlayerWrapperProtocol> wrapper_;
    const std::shared_ptr<NowPlayingInfoControllerProtocol> nowPlayingInfoController_;
    const std::shared_ptr<RemoteCommandController> remoteCommandController_;

    mutable std::mutex mutex_;
    AudioItemPtr currentItem_;
    std::vector<RemoteCommand> remoteCommands_;
    std::atomic<bool> automaticallyUpdateNowPlayingInfo_{true};
    std::atomic<uint64_t> commandGeneration_{0};
    // The item whose artwork is loading, and the number of the latest
    // artwork load: a result applies only while its number is the latest.
    std::mutex artworkMutex_;
    AudioItemPtr artworkItem_;
    uint64_t artworkGeneration_ = 0;
    std::atomic<platform::AVAudioTimePitchAlgorithm> audioTimePitchAlgorithm_{
        platform::AVAudioTimePitchAlgorithm::TimeDomain};
};

}  // namespace engine
