// AudioPlaylist: the module's multi-source player, a shared object of the
// class "AudioPlaylist".
#pragma once

#include <atomic>
#include <memory>

#include "audio/PlayerComponent.h"
#include "platform/AVQueuePlayer.h"

namespace audio {

class AudioPlaylist : public PlayerComponent {
public:
    explicit AudioPlaylist(std::shared_ptr<platform::AVQueuePlayer> player = nullptr, std::string id = {});

    // Plays at once at the playlist's current rate.
    void resumePlayback() override;

protected:
    void removeFrom(AudioComponentRegistry& registry) override;

    std::atomic<float> rate_{1.0f};
};

}  // namespace audio
