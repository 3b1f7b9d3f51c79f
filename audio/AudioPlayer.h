// AudioPlayer: the module's single-source player, a shared object of the
// class "AudioPlayer". It answers Playable over its system player; without
// one (before a source is loaded) it is not playing and its volume is 1.
#pragma once

#include <atomic>
#include <memory>

#include "audio/AudioComponent.h"
#include "audio/Playable.h"
#include "platform/AVPlayer.h"

namespace audio {

class AudioPlayer : public AudioComponent, public Playable {
public:
    explicit AudioPlayer(std::shared_ptr<platform::AVPlayer> player = nullptr, std::string id = {});

    const std::string& id() const override { return componentId(); }
    bool isPlaying() const override;
    bool wasPlaying() const override { return wasPlaying_.load(); }
    void setWasPlaying(bool wasPlaying) override { wasPlaying_ = wasPlaying; }
    float volume() const override;
    void setVolume(float volume) override;
    void pause() override;
    void resumePlayback() override;

    // Rebuilds the system player after the media services were reset.
    virtual void handleMediaServicesReset() {}

    // When false, pausing the player (or reaching its end) asks the module
    // to deactivate the session shortly afterwards.
    std::atomic<bool> keepAudioSessionActive{false};

    std::shared_ptr<platform::AVPlayer> systemPlayer() const;

protected:
    void removeFrom(AudioComponentRegistry& registry) override;

private:
    mutable std::mutex playerMutex_;
    std::shared_ptr<platform::AVPlayer> player_;
    std::atomic<bool> wasPlaying_{false};
};

}  // namespace audio
