/*
 * Implements the now-playing controller. The set calls turn typed entries into key and
 * optional-value pairs and hand them to submit, which queues one barrier block that applies them
 * to info_. For set, that block then pushes the whole dictionary to the centre; clear queues a
 * block that empties info_ and pushes none. Each block captures only a weak pointer, so a block
 * that runs after the controller is gone does nothing.
 */
#include "engine/NowPlayingInfoController.h"

#include "platform/MPNowPlayingInfoCenter.h"

namespace engine {

std::optional<foundation::Dictionary> SystemNowPlayingInfoCenter::nowPlayingInfo() const {
    return platform::MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
}

void SystemNowPlayingInfoCenter::setNowPlayingInfo(std::optional<foundation::Dictionary> info) {
    platform::MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(std::move(info));
}

// Only barrier becomes a barrier block; none is queued as a plain async block.
void DispatchQueueAdapter::async(DispatchWorkItemFlags flags, foundation::Block block) {
    if (flags == DispatchWorkItemFlags::barrier) {
        queue_->asyncBarrier(std::move(block));
    } else {
        queue_->async(std::move(block));
    }
}

std::shared_ptr<NowPlayingInfoController> NowPlayingInfoController::create() {
    return create(std::make_shared<SystemNowPlayingInfoCenter>());
}

std::shared_ptr<NowPlayingInfoController> NowPlayingInfoController::create(
    std::shared_ptr<NowPlayingInfoCenter> infoCenter) {
    // The default queue is concurrent, but the controller only ever submits barrier blocks to it,
    // so its blocks still run one at a time in submission order.
    return create(std::make_shared<DispatchQueueAdapter>(foundation::DispatchQueue::concurrent(kInfoQueueLabel)),
                  std::move(infoCenter));
}

std::shared_ptr<NowPlayingInfoController> NowPlayingInfoController::create(
    std::shared_ptr<DispatchQueueType> dispatchQueue, std::shared_ptr<NowPlayingInfoCenter> infoCenter) {
    // Uses new instead of make_shared because the constructor is private; a shared owner is
    // required for weak_from_this in submit and clear.
    return std::shared_ptr<NowPlayingInfoController>(
        new NowPlayingInfoController(std::move(dispatchQueue), std::move(infoCenter)));
}

std::vector<NowPlayingInfoController::Entry> NowPlayingInfoController::entries(const NowPlayingInfoEntries& keyValues) {
    std::vector<Entry> out;
    out.reserve(keyValues.size());
    for (const auto& entry : keyValues) {
        // Entries are converted on the caller's thread, so the queued block holds plain key and
        // value pairs rather than references into the caller's list.
        const auto& kv = asKeyValue(entry);
        out.push_back({kv.getKey(), kv.getValue()});
    }
    return out;
}

void NowPlayingInfoController::set(const NowPlayingInfoKeyValue& keyValue) {
    submit({{keyValue.getKey(), keyValue.getValue()}}, true);
}

void NowPlayingInfoController::set(const NowPlayingInfoEntries& keyValues) { submit(entries(keyValues), true); }

void NowPlayingInfoController::setWithoutUpdate(const NowPlayingInfoEntries& keyValues) {
    submit(entries(keyValues), false);
}

void NowPlayingInfoController::submit(std::vector<Entry> entries, bool push) {
    std::weak_ptr<NowPlayingInfoController> weak = weak_from_this();
    infoQueue_->async(DispatchWorkItemFlags::barrier, [weak, entries = std::move(entries), push] {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& e : entries) {
            // A value overwrites the key, none erases it, and erasing an absent key does nothing.
            // Example: the entries [title "A", title none] leave no title, because they are
            // applied in order.
            if (e.value) {
                self->info_[e.key] = *e.value;
            } else if (auto it = self->info_.find(e.key); it != self->info_.end()) {
                self->info_.erase(it);
            }
        }
        if (push) self->infoCenter_->setNowPlayingInfo(self->info_);
    });
}

void NowPlayingInfoController::clear() {
    std::weak_ptr<NowPlayingInfoController> weak = weak_from_this();
    infoQueue_->async(DispatchWorkItemFlags::barrier, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->info_.clear();
        self->infoCenter_->setNowPlayingInfo(std::nullopt);
    });
}

}  // namespace engine
