// Watches the current player item's end, failed-to-end and stall
// notifications; the delegate hears them on the posting thread.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/NotificationCenter.h"
#include "platform/AVPlayerItem.h"

namespace engine {

class AVPlayerItemNotificationObserverDelegate {
public:
    virtual ~AVPlayerItemNotificationObserverDelegate() = default;
    // item: the item the notification is about, null once it is gone.
    virtual void itemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) = 0;
    virtual void itemFailedToPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) = 0;
    virtual void itemPlaybackStalled(const std::shared_ptr<platform::AVPlayerItem>& item) = 0;
};

class AVPlayerItemNotificationObserver : public std::enable_shared_from_this<AVPlayerItemNotificationObserver> {
public:
    static std::shared_ptr<AVPlayerItemNotificationObserver> create(
        foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter()) {
        return std::shared_ptr<AVPlayerItemNotificationObserver>(new AVPlayerItemNotificationObserver(center));
    }
    ~AVPlayerItemNotificationObserver();

    void setDelegate(std::weak_ptr<AVPlayerItemNotificationObserverDelegate> delegate);

    // Stops observing the previous item, then listens to item's three
    // notifications (item as the sender).
    void startObserving(const std::shared_ptr<platform::AVPlayerItem>& item);
    // Ends the registrations, also when the item is already gone.
    void stopObservingCurrentItem();

    bool isObserving() const;
    std::shared_ptr<platform::AVPlayerItem> observingItem() const;

private:
    explicit AVPlayerItemNotificationObserver(foundation::NotificationCenter& center) : notificationCenter_(center) {}
    void stopObservingLocked();
    std::shared_ptr<AVPlayerItemNotificationObserverDelegate> delegate() const;

    foundation::NotificationCenter& notificationCenter_;
    mutable std::mutex mutex_;
    std::weak_ptr<platform::AVPlayerItem> observingItem_;
    const void* observedSender_ = nullptr;  // the item's address when observing began
    std::weak_ptr<AVPlayerItemNotificationObserverDelegate> delegate_;
    bool isObserving_ = false;
};

}  // namespace engine
