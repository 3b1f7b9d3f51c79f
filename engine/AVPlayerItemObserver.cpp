/*
 * Observes one player item at a time through key-value observation of three key paths and through
 * a metadata output it attaches, and forwards each report to a weakly held delegate.
 * startObserving first tears down the previous item, then registers callbacks that hold this
 * observer and the item only weakly, so a late report is dropped or carries a null item instead of
 * keeping them alive. observeValue filters by the private context and the key path, and metadata
 * groups count only when they come from the output currently attached.
 */
#include "engine/AVPlayerItemObserver.h"

#include "foundation/Dispatch.h"

namespace engine {

namespace {
constexpr const char* kDuration = "duration";
constexpr const char* kLoadedTimeRanges = "loadedTimeRanges";
constexpr const char* kPlaybackLikelyToKeepUp = "playbackLikelyToKeepUp";
}  // namespace

AVPlayerItemObserver::~AVPlayerItemObserver() {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
}

void AVPlayerItemObserver::setDelegate(std::weak_ptr<AVPlayerItemObserverDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AVPlayerItemObserverDelegate> AVPlayerItemObserver::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

bool AVPlayerItemObserver::isObserving() const {
    std::lock_guard lock(mutex_);
    return isObserving_;
}

std::shared_ptr<platform::AVPlayerItem> AVPlayerItemObserver::observingItem() const {
    std::lock_guard lock(mutex_);
    return observingItem_.lock();
}

std::shared_ptr<platform::AVPlayerItemMetadataOutput> AVPlayerItemObserver::currentMetadataOutput() const {
    std::lock_guard lock(mutex_);
    return currentMetadataOutput_;
}

void AVPlayerItemObserver::startObserving(const std::shared_ptr<platform::AVPlayerItem>& item) {
    std::lock_guard lock(mutex_);
    // This runs before the null check, so startObserving(nullptr) just ends observation of the
    // current item.
    stopObservingLocked();
    if (!item) return;
    isObserving_ = true;
    observingItem_ = item;
    std::weak_ptr<AVPlayerItemObserver> weak = weak_from_this();
    std::weak_ptr<platform::AVPlayerItem> weakItem = item;
    auto callback = [weak, weakItem](const std::string& keyPath, const foundation::Dictionary& change, void* context) {
        if (auto self = weak.lock()) self->observeValue(keyPath, weakItem.lock(), change, context);
    };
    for (const char* keyPath : {kDuration, kLoadedTimeRanges, kPlaybackLikelyToKeepUp}) {
        // this together with &context_ identifies each registration; stopObservingLocked removes
        // it with the same pair.
        item->addObserver(keyPath, foundation::KVONew, callback, this, &context_);
    }
    auto output = platform::AVPlayerItemMetadataOutput::create();
    output->setDelegate(weak_from_this(), foundation::DispatchQueue::main());
    item->addOutput(output);
    currentMetadataOutput_ = output;
}

void AVPlayerItemObserver::stopObservingCurrentItem() {
    std::lock_guard lock(mutex_);
    stopObservingLocked();
}

void AVPlayerItemObserver::stopObservingLocked() {
    auto item = observingItem_.lock();
    // With the item already released there is nothing to unregister, so isObserving_ and
    // currentMetadataOutput_ keep their values until the next startObserving.
    if (!item || !isObserving_) return;
    for (const char* keyPath : {kDuration, kLoadedTimeRanges, kPlaybackLikelyToKeepUp}) {
        item->removeObserver(this, keyPath, &context_);
    }
    for (const auto& output : item->outputs()) {
        if (auto metadata = std::dynamic_pointer_cast<platform::AVPlayerItemMetadataOutput>(output)) {
            item->removeOutput(metadata);
        }
    }
    isObserving_ = false;
    observingItem_.reset();
    currentMetadataOutput_ = nullptr;
}

void AVPlayerItemObserver::observeValue(const std::string& keyPath, const std::shared_ptr<platform::AVPlayerItem>& item,
                                        const foundation::Dictionary& change, void* context) {
    if (context != &context_) return;
    auto found = change.find(foundation::kKVOChangeNewKey);
    if (found == change.end()) return;
    const foundation::Value& value = found->second;
    auto d = delegate();
    if (!d) return;
    if (keyPath == kDuration) {
        if (auto time = value.unboxed<platform::CMTime>()) d->itemDidUpdateDuration(item, time->seconds());
    } else if (keyPath == kLoadedTimeRanges) {
        const foundation::Array* ranges = value.asArray();
        // A value that is not an array, or an empty array, sends nothing.
        if (!ranges || ranges->empty()) return;
        // The first range's length, as the system reports it.
        if (auto range = ranges->front().unboxed<platform::CMTimeRange>()) {
            d->itemDidUpdateDuration(item, range->durationSeconds());
        }
    } else if (keyPath == kPlaybackLikelyToKeepUp) {
        if (auto flag = value.asBool()) d->itemDidUpdatePlaybackLikelyToKeepUp(item, *flag);
    }
}

void AVPlayerItemObserver::metadataOutputDidOutputTimedMetadataGroups(
    const std::shared_ptr<platform::AVPlayerItemMetadataOutput>& output,
    const std::vector<platform::AVTimedMetadataGroup>& groups) {
    std::shared_ptr<platform::AVPlayerItem> item;
    {
        std::lock_guard lock(mutex_);
        // An output attached to an earlier item can still deliver on the main queue after
        // startObserving replaced it; comparing it with currentMetadataOutput_ drops those groups.
        if (output != currentMetadataOutput_) return;
        item = observingItem_.lock();
    }
    // The delegate runs after the lock is released, and item is null when the item has already
    // been freed.
    if (auto d = delegate()) d->itemDidReceiveTimedMetadata(item, groups);
}

}  // namespace engine
