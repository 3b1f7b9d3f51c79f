// What the player wrapper reports to its owner (the engine's AudioPlayer),
// and the surface the owner drives it through.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/AudioItem.h"
#include "engine/AudioPlayerError.h"
#include "engine/PlayerTypes.h"
#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/AVPlayer.h"
#include "platform/MediaTypes.h"

namespace engine {

// Each callback runs on the thread named in AVPlayerWrapper.h.
class AVPlayerWrapperDelegate {
public:
    virtual ~AVPlayerWrapperDelegate() = default;
    // Runs inside the state queue's barrier block: it must not read the
    // wrapper's state (that read would wait for this very block).
    virtual void AVWrapperDidChangeState(AVPlayerWrapperState state) = 0;
    virtual void AVWrapperSecondsElapsed(double seconds) = 0;
    virtual void AVWrapperFailedWithError(std::optional<PlaybackError> error) = 0;
    virtual void AVWrapperSeekTo(double seconds, bool didFinish) = 0;
    virtual void AVWrapperDidUpdateDuration(double duration) = 0;
    virtual void AVWrapperDidReceiveCommonMetadata(const std::vector<platform::AVMetadataItem>& metadata) = 0;
    virtual void AVWrapperDidReceiveChapterMetadata(const std::vector<platform::AVTimedMetadataGroup>& groups) = 0;
    virtual void AVWrapperDidReceiveTimedMetadata(const std::vector<platform::AVTimedMetadataGroup>& groups) = 0;
    virtual void AVWrapperDidChangePlayWhenReady(bool playWhenReady) = 0;
    // item: the system player item that ended (null once it is gone). The
    // report may arrive after the wrapper has moved on to another item.
    virtual void AVWrapperItemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) = 0;
    virtual void AVWrapperItemFailedToPlayToEndTime() = 0;
    virtual void AVWrapperItemPlaybackStalled() = 0;
    virtual void AVWrapperDidRecreateAVPlayer() = 0;
};

class AVPlayerWrapperProtocol {
public:
    virtual ~AVPlayerWrapperProtocol() = default;

    virtual AVPlayerWrapperState state() const = 0;
    virtual void setState(AVPlayerWrapperState state) = 0;
    virtual bool playWhenReady() const = 0;
    virtual void setPlayWhenReady(bool playWhenReady) = 0;
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    virtual double bufferDuration() const = 0;
    virtual void setBufferDuration(double seconds) = 0;
    virtual bool automaticallyWaitsToMinimizeStalling() const = 0;
    virtual void setAutomaticallyWaitsToMinimizeStalling(bool wait) = 0;
    virtual TimeEventFrequency timeEventFrequency() const = 0;
    virtual void setTimeEventFrequency(TimeEventFrequency frequency) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;

    virtual double currentTime() const = 0;
    virtual double duration() const = 0;
    virtual double bufferedPosition() const = 0;
    virtual std::optional<PlaybackError> playbackError() const = 0;
    virtual std::shared_ptr<platform::AVPlayer> avPlayer() const = 0;
    virtual std::shared_ptr<platform::AVPlayerItem> currentItem() const = 0;
    virtual bool playbackActive() const = 0;
    virtual std::optional<std::string> reasonForWaitingToPlay() const = 0;

    virtual void setDelegate(std::weak_ptr<AVPlayerWrapperDelegate> delegate) = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void togglePlaying() = 0;
    virtual void stop() = 0;
    virtual void unload() = 0;
    virtual void seekTo(double seconds) = 0;
    virtual void seekBy(double offset) = 0;
    virtual void load() = 0;
    virtual void load(const std::string& source, SourceType type, bool playWhenReady, std::optional<double> initialTime,
                      std::optional<foundation::Dictionary> options) = 0;
    virtual void load(const foundation::URL& url, bool playWhenReady, std::optional<double> initialTime,
                      std::optional<foundation::Dictionary> options) = 0;
    virtual void load(const foundation::URL& url, bool playWhenReady,
                      std::optional<foundation::Dictionary> options) = 0;
    virtual void reload(bool startFromCurrentTime) = 0;
    virtual void clearCurrentItem() = 0;
    // Fails: state failed, the error stored, the delegate told.
    virtual void playbackFailed(PlaybackError error) = 0;
};

}  // namespace engine
