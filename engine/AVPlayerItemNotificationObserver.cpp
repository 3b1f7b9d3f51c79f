#include "engine/AVPlayerItemNotificationObserver.h"

#include <utility>

namespace engine {

namespace {
const char* const kNames[] = {
    platform::AVPlayerItemDidPlayToEndTimeNotification,
    platform::AVPlayerItemFailedToPlayToEndTimeNotification,
    platform::AVPlayerItemPlaybackStalledNotification,
};
}  // namespace

AVPlayerItemNotificationObserver::~AVPlayerItemNotificationObserver() {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
}

void AVPlayerItemNotificationObserver::setDelegate(std::weak_ptr<AVPlayerItemNotificationObserverDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AVPlayerItemNotificationObserverDelegate> AVPlayerItemNotificationObserver::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

bool AVPlayerItemNotificationObserver::isObserving() const {
    std::lock_guard lock(mutex_);
    return isObserving_;
}

std::shared_ptr<platform::AVPlayerItem> AVPlayerItemNotificationObserver::observingItem() const {
    std::lock_guard lock(mutex_);
    return observingItem_.lock();
}

void AVPlayerItemNotificationObserver::startObserving(const std::shared_ptr<platform::AVPlayerItem>& item) {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
    if (!item) return;
    observingItem_ = item;
    observedSender_ = item.get();
    isObserving_ = true;
    std::weak_ptr<AVPlayerItemNotificationObserver> weak = weak_from_this();
    // Each report names its item: one already on its way when the item is
    // replaced must not be taken for a report of the next one.
    std::weak_ptr<platform::AVPlayerItem> weakItem = item;
    using Handler = void (AVPlayerItemNotificationObserverDelegate::*)(const std::shared_ptr<platform::AVPlayerItem>&);
    const std::pair<const char*, Handler> handlers[] = {
        {kNames[0], &AVPlayerItemNotificationObserverDelegate::itemDidPlayToEndTime},
        {kNames[1], &AVPlayerItemNotificationObserverDelegate::itemFailedToPlayToEndTime},
        {kNames[2], &AVPlayerItemNotificationObserverDelegate::itemPlaybackStalled},
    };
    for (const auto& [name, h] : handlers) {
        notificationCenter_.addObserver(this, name, item.get(), [weak, weakItem, handler = h](const auto&) {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->delegate()) ((*d).*handler)(weakItem.lock());
        });
    }
}

void AVPlayerItemNotificationObserver::stopObservingCurrentItem() {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
}

void AVPlayerItemNotificationObserver::stopObservingLocked() {
    // Removed by the address they were added under, also when the item is
    // gone: left behind, they would fire for a new item at that address.
    if (!isObserving_) return;
    for (const char* name : kNames) notificationCenter_.removeObserver(this, name, observedSender_);
    observingItem_.reset();
    observedSender_ = nullptr;
    isObserving_ = false;
}

}  // namespace engine
