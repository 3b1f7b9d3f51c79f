// The player's queue operations: the items, insert, remove and advance.
#include "platform/AVPlayerCore.h"

#include <algorithm>

namespace platform {

// Returns a copy taken under the lock, so callers can iterate it while the queue keeps changing;
// index 0 is the current item.
std::vector<std::shared_ptr<AVPlayerItem>> AVPlayer::Core::items() const {
    std::lock_guard lock(mutex);
    return queue;
}

// Refuses a null item or one already queued, so an item is in the queue at most once; a null after
// means append, and a non-null after must already be queued.
bool AVPlayer::Core::canInsert(const std::shared_ptr<AVPlayerItem>& item,
                               const std::shared_ptr<AVPlayerItem>& after) const {
    std::lock_guard lock(mutex);
    if (!item || std::find(queue.begin(), queue.end(), item) != queue.end()) return false;
    return !after || std::find(queue.begin(), queue.end(), after) != queue.end();
}

void AVPlayer::Core::insert(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& after) {
    // The pre-check releases the lock before change takes it, so another thread may alter the
    // queue in between; that is why the checks are repeated inside.
    if (!canInsert(item, after)) return;
    change([&](DeferredEffects& fx) {
        // Checked again under the lock the list changes under.
        if (std::find(queue.begin(), queue.end(), item) != queue.end()) return;
        auto pos = after ? std::find(queue.begin(), queue.end(), after) : queue.end();
        if (after && pos == queue.end()) return;
        bool wasEmpty = queue.empty();
        // Inserts right after `after`, or at the end: with queue [A, B] and after = A, C lands
        // between them, giving [A, C, B].
        queue.insert(after ? pos + 1 : queue.end(), item);
        // Only an insert into an empty queue makes a new current item, which must be opened in the
        // renderer and announced with no old item; otherwise only the renderer's next item may
        // have changed.
        if (wasEmpty) {
            openCurrentLocked(fx);
            currentChangedLocked(nullptr, fx);
        } else {
            syncNextLocked();
        }
    });
}

void AVPlayer::Core::remove(const std::shared_ptr<AVPlayerItem>& item) {
    change([&](DeferredEffects& fx) {
        auto it = std::find(queue.begin(), queue.end(), item);
        if (it == queue.end()) return;
        // Removing the current item goes the same way as advance and records where it stopped; any
        // other item only leaves the list, and the renderer's next item is refreshed.
        if (it == queue.begin()) {
            advanceLocked(renderer->currentTime(), fx);
        } else {
            queue.erase(it);
            syncNextLocked();
        }
    });
}

void AVPlayer::Core::removeAll() {
    change([&](DeferredEffects& fx) {
        if (queue.empty()) return;
        // Keeps the old current item alive past clear so it can be detached at its stop position
        // and reported as the old value; openCurrentLocked then runs on an empty queue.
        auto old = queue.front();
        CMTime leftAt = renderer->currentTime();
        queue.clear();
        detachLocked(old, leftAt, fx);
        openCurrentLocked(fx);
        currentChangedLocked(old, fx);
    });
}

void AVPlayer::Core::advance() {
    change([&](DeferredEffects& fx) { advanceLocked(renderer->currentTime(), fx); });
}

}  // namespace platform
