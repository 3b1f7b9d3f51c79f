// Watches a system player's "status" and "timeControlStatus" and reports
// them to its delegate, on the thread that changed the value.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/KeyValueObserving.h"
#include "platform/AVPlayer.h"

namespace engine {

class AVPlayerObserverDelegate {
public:
    virtual ~AVPlayerObserverDelegate() = default;
    virtual void playerStatusDidChange(platform::AVPlayerStatus status) = 0;
    virtual void playerDidChangeTimeControlStatus(platform::AVPlayerTimeControlStatus status) = 0;
};

class AVPlayerObserver : public std::enable_shared_from_this<AVPlayerObserver> {
public:
    static constexpr unsigned statusChangeOptions = foundation::KVONew | foundation::KVOInitial;
    static constexpr unsigned timeControlStatusChangeOptions = foundation::KVONew;

    static std::shared_ptr<AVPlayerObserver> create() {
        return std::shared_ptr<AVPlayerObserver>(new AVPlayerObserver);
    }
    ~AVPlayerObserver();

    void setDelegate(std::weak_ptr<AVPlayerObserverDelegate> delegate);
    std::shared_ptr<platform::AVPlayer> player() const;
    // Stops observing the previous player first.
    void setPlayer(const std::shared_ptr<platform::AVPlayer>& player);

    // Registers "status" (new and initial: the current status arrives at
    // once) then "timeControlStatus" (new), unless already observing.
    void startObserving();
    void stopObserving();
    bool isObserving() const;

    // The key-value callback; changes registered with another context are
    // not ours and are ignored.
    void observeValue(const std::string& keyPath, const foundation::Dictionary& change, void* context);

private:
    AVPlayerObserver() = default;
    void stopObservingLocked();

    mutable std::recursive_mutex mutex_;
    bool isObserving_ = false;
    std::weak_ptr<AVPlayerObserverDelegate> delegate_;
    std::weak_ptr<platform::AVPlayer> player_;
    char context_ = 0;  // its address is the private observation context
};

}  // namespace engine
