// PlayerComponent: what players and playlists share: a registry component
// that answers Playable over its system player. Without a system player
// (before a source is loaded) it is not playing and its volume is 1.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/AudioComponent.h"
#include "audio/Playable.h"
#include "platform/AVPlayer.h"

namespace audio {

class PlayerComponent : public AudioComponent, public Playable {
public:
    explicit PlayerComponent(std::shared_ptr<platform::AVPlayer> player, std::string id);

    const std::string& id() const override { return componentId(); }
    bool isPlaying() const override;
    bool wasPlaying() const override { return wasPlaying_.load(); }
    void setWasPlaying(bool wasPlaying) override { wasPlaying_ = wasPlaying; }
    float volume() const override;
    void setVolume(float volume) override;
    void pause() override;
    // Plain play.
    void resumePlayback() override;

    std::shared_ptr<platform::AVPlayer> systemPlayer() const;
    void setSystemPlayer(std::shared_ptr<platform::AVPlayer> player);

private:
    mutable std::mutex playerMutex_;
    std::shared_ptr<platform::AVPlayer> player_;
    std::atomic<bool> wasPlaying_{false};
};

}  // namespace audio
