// The boundary observer that tells when playback first passes 1 ms, and the
// periodic observer of the progress ticks, on a system player. Their blocks
// run on the main queue.
#pragma once

#include <memory>
#include <mutex>

#include "platform/AVPlayer.h"
#include "platform/CMTime.h"

namespace engine {

class AVPlayerTimeObserverDelegate {
public:
    virtual ~AVPlayerTimeObserverDelegate() = default;
    virtual void audioDidStart() = 0;
    virtual void timeEvent(platform::CMTime time) = 0;
};

class AVPlayerTimeObserver : public std::enable_shared_from_this<AVPlayerTimeObserver> {
public:
    // 1 ms: playback has started once it passes this time.
    static platform::CMTime startBoundaryTime() { return platform::CMTime::make(1, 1000); }

    static std::shared_ptr<AVPlayerTimeObserver> create(platform::CMTime periodicObserverTimeInterval) {
        return std::shared_ptr<AVPlayerTimeObserver>(new AVPlayerTimeObserver(periodicObserverTimeInterval));
    }
    ~AVPlayerTimeObserver();

    void setDelegate(std::weak_ptr<AVPlayerTimeObserverDelegate> delegate);
    std::shared_ptr<platform::AVPlayer> player() const;
    // Removes both observers from the previous player first.
    void setPlayer(const std::shared_ptr<platform::AVPlayer>& player);
    platform::CMTime periodicObserverTimeInterval() const;
    void setPeriodicObserverTimeInterval(platform::CMTime interval);

    // Each does nothing without a player; registering replaces an earlier
    // registration of the same kind.
    void registerForBoundaryTimeEvents();
    void unregisterForBoundaryTimeEvents();
    void registerForPeriodicTimeEvents();
    void unregisterForPeriodicEvents();

    bool hasBoundaryObserver() const;
    bool hasPeriodicObserver() const;

private:
    explicit AVPlayerTimeObserver(platform::CMTime interval) : periodicInterval_(interval) {}
    static void removeLocked(const std::shared_ptr<platform::AVPlayer>& player, platform::AVTimeObserverToken& token);
    std::shared_ptr<AVPlayerTimeObserverDelegate> delegate() const;

    // Held while registering and removing with the player. The player runs
    // the blocks under a lock that its removal also takes, so the blocks
    // read the delegate under a separate leaf lock instead.
    mutable std::mutex mutex_;
    platform::AVTimeObserverToken boundaryTimeStartObserverToken_;
    platform::AVTimeObserverToken periodicTimeObserverToken_;
    std::weak_ptr<platform::AVPlayer> player_;
    platform::CMTime periodicInterval_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<AVPlayerTimeObserverDelegate> delegate_;
};

}  // namespace engine
