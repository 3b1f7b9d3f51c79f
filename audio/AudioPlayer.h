// AudioPlayer: the module's single-source player, a shared object of the
// class "AudioPlayer".
#pragma once

#include <atomic>
#include <memory>

#include "audio/PlayerComponent.h"

namespace audio {

class AudioPlayer : public PlayerComponent {
public:
    explicit AudioPlayer(std::shared_ptr<platform::AVPlayer> player = nullptr, std::string id = {});

    // Rebuilds the system player after the media services were reset.
    virtual void handleMediaServicesReset() {}

    // When false, pausing the player (or reaching its end) asks the module
    // to deactivate the session shortly afterwards.
    std::atomic<bool> keepAudioSessionActive{false};

protected:
    void removeFrom(AudioComponentRegistry& registry) override;
};

}  // namespace audio
