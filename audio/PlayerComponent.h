// PlayerComponent: what players and playlists share: a registry component
// that answers Playable over its system player. Without a system player
// (before a source is loaded) it is not playing and its volume is 1.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioComponent.h"
#include "audio/KeyValueSubscription.h"
#include "audio/Playable.h"
#include "platform/AVPlayer.h"

namespace audio {

// The buffering flag of players and playlists: never while playing; while
// waiting at the specified rate or without an item; else the item's
// buffer-empty flag unless it is likely to keep up.
bool isBuffering(const platform::AVPlayer& player, bool isPlaying);
// "unknown", "evaluatingBufferingRate", "noItemToPlay" or "toMinimizeStalls".
std::string reasonForWaitingToPlayString(const std::optional<std::string>& reason);
// Seconds of a media time, 0 for one that is not a number.
double secondsOrZero(platform::CMTime time);

class PlayerComponent : public AudioComponent, public Playable {
public:
    explicit PlayerComponent(std::shared_ptr<platform::AVPlayer> player, std::string id);

    const std::string& id() const override { return componentId(); }
    bool isPlaying() const override;
    bool isWaitingToPlay() const override;
    bool wasPlaying() const override { return wasPlaying_.load(); }
    void setWasPlaying(bool wasPlaying) override { wasPlaying_ = wasPlaying; }
    uint64_t appPlayOrPauseCount() const override { return appPlayOrPauseCount_.load(); }
    float volume() const override;
    void setVolume(float volume) override;
    void pause() override;
    // Plain play.
    void resumePlayback() override;

    std::shared_ptr<platform::AVPlayer> systemPlayer() const;
    void setSystemPlayer(std::shared_ptr<platform::AVPlayer> player);

    // The system player's mute flag (false without a player), and the
    // volume as JavaScript gives it.
    bool isMuted() const;
    void setMuted(bool muted);
    void setVolumeFromJs(double volume) { setVolume(static_cast<float>(volume)); }
    // The app's own play or pause: from then on it decides, so neither the
    // return to the foreground nor the end of an interruption starts the
    // playable again.
    void noteAppPlayOrPause() {
        setWasPlaying(false);
        ++appPlayOrPauseCount_;
    }

    // Read from the system player's current item: seconds (0 without an
    // item or for a time that is not a number) and whether it is ready.
    double currentTime() const;
    double duration() const;
    bool isLoaded() const;
    // The buffering flag given the playing flag; true without a player.
    bool isBufferingNow() const;
    // The system player's rate while it plays, else the stored rate.
    float rateWhilePlayingOr(float storedRate) const;

protected:
    // The periodic observer's interval for milliseconds; none unless it is
    // a positive, finite number of ticks.
    static std::optional<platform::CMTime> periodicInterval(double millis);
    // Observes the player's current item status and the current item
    // itself, both with their initial values, for owner's two handlers
    // (held weakly); the handlers run on the thread that changed the value.
    static std::vector<KeyValueSubscription> observeCurrentItem(const std::shared_ptr<platform::AVPlayer>& player,
                                                                std::weak_ptr<PlayerComponent> owner);
    virtual void onCurrentItemStatus(const foundation::Value& status) = 0;
    virtual void onCurrentItemChanged() = 0;

private:
    mutable std::mutex playerMutex_;
    std::shared_ptr<platform::AVPlayer> player_;
    std::atomic<bool> wasPlaying_{false};
    std::atomic<uint64_t> appPlayOrPauseCount_{0};
};

}  // namespace audio
