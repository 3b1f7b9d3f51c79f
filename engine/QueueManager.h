// QueueManager: the item list and the current index of a queued player,
// guarded by one recursive lock, with a weakly held delegate that learns
// when the current item changed, when a skip landed on the same item and
// when the first items arrived.
//
// Invariant between operations: the current index is -1 or a valid index,
// and -1 whenever the list is empty.
//
// Delegate calls and the lock: the first-item rule and both outcomes of a
// skip call the delegate while the lock is held; a jump, the removal or the
// replacement of the current item and clearQueue call it after their own
// hold ends (still inside an outer hold of the same thread, if any). Every
// operation releases the lock on every exit, also when it throws.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/AudioPlayerError.h"

namespace engine {

class QueueManagerDelegate {
public:
    virtual ~QueueManagerDelegate() = default;
    virtual void onCurrentItemChanged() = 0;
    virtual void onSkippedToSameCurrentItem() = 0;
    virtual void onReceivedFirstItem() = 0;
};

template <typename Item>
class QueueManager {
public:
    QueueManager() = default;
    QueueManager(const QueueManager&) = delete;
    QueueManager& operator=(const QueueManager&) = delete;

    void setDelegate(std::weak_ptr<QueueManagerDelegate> delegate) {
        std::lock_guard lock(recursiveLock_);
        delegate_ = std::move(delegate);
    }

    // The lock that guards the list and the index; a player holds it around
    // a queue change and the work it does for that change.
    std::recursive_mutex& recursiveLock() { return recursiveLock_; }

    int64_t currentIndex() const {
        std::lock_guard lock(recursiveLock_);
        return currentIndex_;
    }

    // The item at the current index, or none. Answered from a copy that
    // every change of the current item updates under the lock (index moves
    // that keep naming the same item leave it alone), so readers on other
    // queues (the wrapper's state callback) never wait for a thread that
    // holds the lock while it loads an item.
    std::optional<Item> currentItem() const {
        std::lock_guard lock(snapshotMutex_);
        return currentSnapshot_;
    }

    std::vector<Item> items() const {
        std::lock_guard lock(recursiveLock_);
        return items_;
    }

    size_t count() const {
        std::lock_guard lock(recursiveLock_);
        return items_.size();
    }

    // The item at index, or none when index is out of range; reads one
    // item, not the whole list.
    std::optional<Item> itemAt(int64_t index) const {
        std::lock_guard lock(recursiveLock_);
        if (index < 0 || index >= int64_t(items_.size())) return std::nullopt;
        return items_[size_t(index)];
    }

    // The item at the current index, read under the list's lock.
    std::optional<Item> itemAtCurrentIndex() const {
        std::lock_guard lock(recursiveLock_);
        return currentLocked();
    }

    // The items before the current one; empty when the index is 0 or less.
    std::vector<Item> previousItems() const {
        std::lock_guard lock(recursiveLock_);
        if (currentIndex_ <= 0) return {};
        return std::vector<Item>(items_.begin(), items_.begin() + currentIndex_);
    }

    // The items after the current one; empty without a current item or on
    // the last item.
    std::vector<Item> nextItems() const {
        std::lock_guard lock(recursiveLock_);
        if (currentIndex_ == -1 || currentIndex_ >= int64_t(items_.size()) - 1) return {};
        return std::vector<Item>(items_.begin() + currentIndex_ + 1, items_.end());
    }

    // Appends the items.
    void add(Item item) {
        std::lock_guard lock(recursiveLock_);
        bool wasEmpty = items_.empty();
        items_.push_back(std::move(item));
        listChangedLocked(wasEmpty);
    }

    void add(std::vector<Item> items) {
        if (items.empty()) return;
        std::lock_guard lock(recursiveLock_);
        bool wasEmpty = items_.empty();
        if (wasEmpty) {
            items_ = std::move(items);  // a new queue takes the list as it is
        } else {
            items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
        }
        listChangedLocked(wasEmpty);
    }

    // Inserts the items before index (0 <= index <= count). An empty list
    // changes nothing, whatever the index. The current index keeps naming
    // the same item.
    void add(std::vector<Item> items, int64_t index) {
        if (items.empty()) return;
        std::lock_guard lock(recursiveLock_);
        if (index < 0 || index > int64_t(items_.size())) throw QueueError::invalidInsertionIndex(index, items_.size());
        bool wasEmpty = items_.empty();
        if (currentIndex_ >= index) currentIndex_ += int64_t(items.size());
        items_.insert(items_.begin() + index, std::make_move_iterator(items.begin()),
                      std::make_move_iterator(items.end()));
        listChangedLocked(wasEmpty);
    }

    // Skip forward or back; with wrap the ends join. Answers the current
    // item afterwards.
    std::optional<Item> next(bool wrap) { return skip(1, wrap); }
    std::optional<Item> previous(bool wrap) { return skip(-1, wrap); }

    // Makes index current. Answers the item at index.
    Item jump(int64_t index) {
        bool changed;
        Item item;
        {
            std::lock_guard lock(recursiveLock_);
            if (items_.empty()) throw QueueError::empty();
            checkIndexLocked("Index", index);
            changed = index != currentIndex_;
            if (changed) {
                currentIndex_ = index;
                syncSnapshotLocked();
            }
            item = items_[size_t(index)];
        }
        if (auto d = delegate()) {
            if (changed) {
                d->onCurrentItemChanged();
            } else {
                d->onSkippedToSameCurrentItem();
            }
        }
        return item;
    }

    // Moves one item; the current index follows the current item. The
    // destination has no upper bound: past the end means at the end.
    void moveItem(int64_t fromIndex, int64_t toIndex) {
        std::lock_guard lock(recursiveLock_);
        if (items_.empty()) throw QueueError::empty();
        checkIndexLocked("FromIndex", fromIndex);
        if (toIndex < 0 || toIndex == std::numeric_limits<int64_t>::max()) {
            throw QueueError::indexOutOfRange("ToIndex", toIndex, items_.size());
        }
        Item moved = std::move(items_[size_t(fromIndex)]);
        items_.erase(items_.begin() + fromIndex);
        listChangedLocked(false);
        int64_t position = std::min<int64_t>(toIndex, int64_t(items_.size()));
        bool wasEmpty = items_.empty();
        items_.insert(items_.begin() + position, std::move(moved));
        listChangedLocked(wasEmpty);

        int64_t current = currentIndex_;
        if (fromIndex == current) {
            currentIndex_ = position;
        } else if (fromIndex < current && position >= current) {
            currentIndex_ = current - 1;
        } else if (fromIndex > current && position <= current) {
            currentIndex_ = current + 1;
        }
    }

    // Removes one item and answers it. Removing the current item makes the
    // item that took its place current (wrapping to 0 past the end).
    Item removeItem(int64_t index) {
        bool currentRemoved;
        Item removed;
        {
            std::lock_guard lock(recursiveLock_);
            if (items_.empty()) throw QueueError::empty();
            checkIndexLocked("Index", index);
            removed = std::move(items_[size_t(index)]);
            items_.erase(items_.begin() + index);
            currentRemoved = index == currentIndex_;
            if (currentRemoved) {
                currentIndex_ = items_.empty() ? -1 : index % int64_t(items_.size());
                syncSnapshotLocked();
            } else if (index < currentIndex_) {
                --currentIndex_;
            }
        }
        if (currentRemoved) {
            if (auto d = delegate()) d->onCurrentItemChanged();
        }
        return removed;
    }

    // Puts item in place of the current one; without a current item it is
    // appended (and becomes current).
    void replaceCurrentItem(Item item) {
        {
            std::lock_guard lock(recursiveLock_);
            if (currentIndex_ == -1) {
                bool wasEmpty = items_.empty();
                items_.push_back(std::move(item));
                listChangedLocked(wasEmpty);
                if (currentIndex_ == -1) currentIndex_ = int64_t(items_.size()) - 1;
                syncSnapshotLocked();
                return;
            }
            items_[size_t(currentIndex_)] = std::move(item);
            syncSnapshotLocked();
        }
        if (auto d = delegate()) d->onCurrentItemChanged();
    }

    // Drops the items before the current one; the current index becomes 0.
    void removePreviousItems() {
        std::lock_guard lock(recursiveLock_);
        if (items_.empty() || currentIndex_ <= 0) return;
        items_.erase(items_.begin(), items_.begin() + currentIndex_);
        currentIndex_ = 0;
    }

    // Drops the items after the current one.
    void removeUpcomingItems() {
        std::lock_guard lock(recursiveLock_);
        if (items_.empty() || currentIndex_ == int64_t(items_.size()) - 1) return;
        items_.erase(items_.begin() + (currentIndex_ + 1), items_.end());
    }

    void clearQueue() {
        int64_t old;
        std::vector<Item> dropped;  // released after the lock: a long queue takes a while
        {
            std::lock_guard lock(recursiveLock_);
            old = currentIndex_;
            currentIndex_ = -1;
            dropped.swap(items_);
            syncSnapshotLocked();
        }
        if (old != -1) {
            if (auto d = delegate()) d->onCurrentItemChanged();
        }
    }

private:
    std::shared_ptr<QueueManagerDelegate> delegate() const {
        std::lock_guard lock(recursiveLock_);
        return delegate_.lock();
    }

    std::optional<Item> skip(int direction, bool wrap) {
        std::lock_guard lock(recursiveLock_);
        if (currentIndex_ == -1) return std::nullopt;
        int64_t count = int64_t(items_.size());
        if (count >= 2) {
            int64_t target = currentIndex_ + direction;
            if (wrap) target = (count + target) % count;
            int64_t index = std::clamp<int64_t>(target, 0, count - 1);
            if (index != currentIndex_) {
                currentIndex_ = index;
                syncSnapshotLocked();
                if (auto d = delegate_.lock()) d->onCurrentItemChanged();
            }
        } else if (count == 1 && wrap) {
            if (auto d = delegate_.lock()) d->onSkippedToSameCurrentItem();
        }
        return currentLocked();
    }

    void checkIndexLocked(const char* parameter, int64_t index) const {
        if (index < 0 || index >= int64_t(items_.size())) {
            throw QueueError::indexOutOfRange(parameter, index, items_.size());
        }
    }

    // The first-item rule, run after every change of the list.
    void listChangedLocked(bool wasEmpty) {
        if (wasEmpty && !items_.empty()) {
            if (auto d = delegate_.lock()) d->onReceivedFirstItem();
        }
    }

    std::optional<Item> currentLocked() const {
        if (currentIndex_ < 0 || currentIndex_ >= int64_t(items_.size())) return std::nullopt;
        return items_[size_t(currentIndex_)];
    }

    void syncSnapshotLocked() {
        auto current = currentLocked();
        std::lock_guard lock(snapshotMutex_);
        currentSnapshot_ = std::move(current);
    }

    mutable std::recursive_mutex recursiveLock_;
    std::weak_ptr<QueueManagerDelegate> delegate_;
    int64_t currentIndex_ = -1;
    std::vector<Item> items_;

    mutable std::mutex snapshotMutex_;
    std::optional<Item> currentSnapshot_;
};

}  // namespace engine
