/*
 * Filters the timed metadata that playback reaches down to the wanted identifiers and posts it to
 * the weakly held push delegate on its dispatch queue. setDelegate and delegate share mutex_ with
 * itemDidReachTimedMetadata, which copies the delegate and queue under that mutex and then posts
 * without it. The posted task holds only weak references to the output and the delegate, so a
 * pending delivery keeps neither alive, and it does nothing if either is gone.
 */
#include "platform/AVPlayerItemMetadataOutput.h"

#include <algorithm>

namespace platform {

std::shared_ptr<AVPlayerItemMetadataOutput> AVPlayerItemMetadataOutput::create(
    std::optional<std::vector<std::string>> identifiers) {
    return std::shared_ptr<AVPlayerItemMetadataOutput>(new AVPlayerItemMetadataOutput(std::move(identifiers)));
}

void AVPlayerItemMetadataOutput::setDelegate(std::weak_ptr<AVPlayerItemMetadataOutputPushDelegate> delegate,
                                             foundation::DispatchQueuePtr queue) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
}

std::shared_ptr<AVPlayerItemMetadataOutputPushDelegate> AVPlayerItemMetadataOutput::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void AVPlayerItemMetadataOutput::itemDidReachTimedMetadata(const std::vector<AVMetadataItem>& items, CMTime time) {
    AVTimedMetadataGroup group;
    // With no identifier list, every item passes; otherwise matching items keep their order, and
    // an empty result posts nothing.
    for (const auto& item : items) {
        if (!identifiers_ ||
            std::find(identifiers_->begin(), identifiers_->end(), item.identifier) != identifiers_->end()) {
            group.items.push_back(item);
        }
    }
    if (group.items.empty()) return;
    // A non-numeric time starts the group at zero; the duration stays invalid unless the first
    // kept item has a numeric duration, which then becomes the group's duration.
    group.timeRange.start = time.isNumeric() ? time : CMTime::zero();
    group.timeRange.duration = CMTime::invalid();
    if (group.items.front().duration.isNumeric()) group.timeRange.duration = group.items.front().duration;

    std::weak_ptr<AVPlayerItemMetadataOutputPushDelegate> delegate;
    foundation::DispatchQueuePtr queue;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
        // With no queue set, delivery goes to the main queue.
        queue = queue_ ? queue_ : foundation::DispatchQueue::main();
    }
    std::weak_ptr<AVPlayerItemMetadataOutput> weakSelf = weak_from_this();
    // Each call posts exactly one group, wrapped in a one-element vector.
    queue->async([weakSelf, delegate, groups = std::vector<AVTimedMetadataGroup>{std::move(group)}] {
        auto self = weakSelf.lock();
        auto d = delegate.lock();
        if (self && d) d->metadataOutputDidOutputTimedMetadataGroups(self, groups);
    });
}

}  // namespace platform
