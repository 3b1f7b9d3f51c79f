// AudioPlaylist: the module's multi-source player, a shared object of the
// class "AudioPlaylist". Like AudioPlayer it answers Playable over its
// system player.
#pragma once

#include <atomic>
#include <memory>

#include "audio/AudioComponent.h"
#include "audio/Playable.h"
#include "platform/AVQueuePlayer.h"

namespace audio {

class AudioPlaylist : public AudioComponent, public Playable {
public:
    explicit AudioPlaylist(std::shared_ptr<platform::AVQueuePlayer> player = nullptr, std::string id = {});

    const std::string& id() const override { return componentId(); }
    bool isPlaying() const override;
    bool wasPlaying() const override { return wasPlaying_.load(); }
    void setWasPlaying(bool wasPlaying) override { wasPlaying_ = wasPlaying; }
    float volume() const override;
    void setVolume(float volume) override;
    void pause() override;
    // Plays at once at the playlist's current rate.
    void resumePlayback() override;

protected:
    void removeFrom(AudioComponentRegistry& registry) override;

    std::shared_ptr<platform::AVQueuePlayer> player_;
    std::atomic<float> rate_{1.0f};

private:
    std::atomic<bool> wasPlaying_{false};
};

}  // namespace audio
