// The player's queue operations: the items, insert, remove and advance.
#include "platform/AVPlayerCore.h"

#include <algorithm>

namespace platform {

std::vector<std::shared_ptr<AVPlayerItem>> AVPlayer::Core::items() const {
    std::lock_guard lock(mutex);
    return queue;
}

bool AVPlayer::Core::canInsert(const std::shared_ptr<AVPlayerItem>& item,
                               const std::shared_ptr<AVPlayerItem>& after) const {
    std::lock_guard lock(mutex);
    if (!item || std::find(queue.begin(), queue.end(), item) != queue.end()) return false;
    return !after || std::find(queue.begin(), queue.end(), after) != queue.end();
}

void AVPlayer::Core::insert(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& after) {
    if (!canInsert(item, after)) return;
    DeferredEffects fx;
    {
        std::lock_guard lock(mutex);
        // Checked again under the lock the list changes under.
        if (std::find(queue.begin(), queue.end(), item) != queue.end()) return;
        auto pos = after ? std::find(queue.begin(), queue.end(), after) : queue.end();
        if (after && pos == queue.end()) return;
        bool wasEmpty = queue.empty();
        queue.insert(after ? pos + 1 : queue.end(), item);
        if (wasEmpty) {
            openCurrentLocked(fx);
            currentChangedLocked(nullptr, fx);
        } else {
            syncNextLocked();
        }
    }
    fx.run();
}

void AVPlayer::Core::remove(const std::shared_ptr<AVPlayerItem>& item) {
    DeferredEffects fx;
    {
        std::lock_guard lock(mutex);
        auto it = std::find(queue.begin(), queue.end(), item);
        if (it == queue.end()) return;
        if (it == queue.begin()) {
            advanceLocked(renderer->currentTime(), fx);
        } else {
            queue.erase(it);
            syncNextLocked();
        }
    }
    fx.run();
}

void AVPlayer::Core::removeAll() {
    DeferredEffects fx;
    {
        std::lock_guard lock(mutex);
        if (queue.empty()) return;
        auto old = queue.front();
        CMTime leftAt = renderer->currentTime();
        queue.clear();
        detachLocked(old, leftAt, fx);
        openCurrentLocked(fx);
        currentChangedLocked(old, fx);
    }
    fx.run();
}

void AVPlayer::Core::advance() {
    DeferredEffects fx;
    {
        std::lock_guard lock(mutex);
        advanceLocked(renderer->currentTime(), fx);
    }
    fx.run();
}

}  // namespace platform
