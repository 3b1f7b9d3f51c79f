#include "engine/QueuedAudioPlayer.h"

#include <cmath>

#include "foundation/Dispatch.h"

namespace engine {

std::shared_ptr<QueuedAudioPlayer> QueuedAudioPlayer::create(
    std::shared_ptr<NowPlayingInfoControllerProtocol> nowPlayingInfoController,
    std::shared_ptr<RemoteCommandController> remoteCommandController) {
    std::shared_ptr<QueuedAudioPlayer> player(
        new QueuedAudioPlayer(std::move(nowPlayingInfoController), std::move(remoteCommandController)));
    player->didCreate();
    return player;
}

void QueuedAudioPlayer::didCreate() {
    AudioPlayer::didCreate();
    queue_.setDelegate(std::static_pointer_cast<QueuedAudioPlayer>(shared_from_this()));
}

void QueuedAudioPlayer::add(AudioItemPtr item, std::optional<bool> playWhenReady) {
    handlePlayWhenReady(playWhenReady, [&] { queue_.add(std::move(item)); });
}

void QueuedAudioPlayer::add(std::vector<AudioItemPtr> items, std::optional<bool> playWhenReady) {
    handlePlayWhenReady(playWhenReady, [&] { queue_.add(std::move(items)); });
}

void QueuedAudioPlayer::addAt(std::vector<AudioItemPtr> items, int64_t index) { queue_.add(std::move(items), index); }

void QueuedAudioPlayer::next() { skip(true); }

void QueuedAudioPlayer::previous() { skip(false); }

void QueuedAudioPlayer::skip(bool forward) {
    noteCommand();
    int64_t indexBefore = currentIndex();
    AVPlayerWrapperState stateBefore = playerState();
    bool wrap = repeatMode() == RepeatMode::queue;
    {
        std::lock_guard lock(queue_.recursiveLock());  // through the player's answer
        if (forward) {
            queue_.next(wrap);
        } else {
            queue_.previous(wrap);
        }
    }
    if ((isActive(stateBefore) && currentIndex() != indexBefore) || wrap) {
        event.playbackEnd->emit(forward ? PlaybackEndedReason::skippedToNext : PlaybackEndedReason::skippedToPrevious);
    }
}

void QueuedAudioPlayer::removeItem(int64_t index) {
    std::lock_guard lock(queue_.recursiveLock());  // through the player's answer
    queue_.removeItem(index);
}

void QueuedAudioPlayer::jumpToItem(int64_t index, std::optional<bool> playWhenReady) {
    noteCommand();
    if (playWhenReady == false) setPlayWhenReady(false);
    {
        std::lock_guard lock(queue_.recursiveLock());  // through the player's answer
        if (index == currentIndex()) {
            wrapper()->seekTo(0);
        } else {
            queue_.jump(index);
        }
    }
    event.playbackEnd->emit(PlaybackEndedReason::jumpedToIndex);
    if (playWhenReady == true) setPlayWhenReady(true);
}

void QueuedAudioPlayer::moveItem(int64_t fromIndex, int64_t toIndex) { queue_.moveItem(fromIndex, toIndex); }

void QueuedAudioPlayer::replay() {
    noteCommand();
    wrapper()->seekTo(0);
    setPlayWhenReady(true);
}

void QueuedAudioPlayer::load(AudioItemPtr item, std::optional<bool> playWhenReady) {
    handlePlayWhenReady(playWhenReady, [&] {
        std::lock_guard lock(queue_.recursiveLock());  // through the player's answer
        queue_.replaceCurrentItem(std::move(item));
    });
}

void QueuedAudioPlayer::clear() {
    std::lock_guard lock(queue_.recursiveLock());  // through the player's answer
    queue_.clearQueue();
    AudioPlayer::clear();
}

bool QueuedAudioPlayer::isStillPlaying(const std::shared_ptr<platform::AVPlayerItem>& ended) const {
    return ended && wrapper()->currentItem() == ended;
}

void QueuedAudioPlayer::AVWrapperItemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) {
    // An end reported after a skip, jump, load or clear replaced the item
    // belongs to the item that is gone: it neither ends nor advances the one
    // that took its place. Current-item changes happen under the queue's
    // lock, so the test holds it up to the advance.
    // A pause, stop, seek, skip or other change made from here on is the
    // app's latest word: a repeated track's replay gives way to it.
    const uint64_t generation = commandGeneration();
    {
        std::lock_guard lock(queue_.recursiveLock());
        if (!isStillPlaying(item)) return;
    }
    event.playbackEnd->emit(PlaybackEndedReason::playedUntilEnd);
    switch (repeatMode()) {
        case RepeatMode::queue: {
            std::lock_guard lock(queue_.recursiveLock());
            if (isStillPlaying(item)) queue_.next(true);
            return;
        }
        case RepeatMode::track: {
            std::lock_guard lock(queue_.recursiveLock());
            if (!isStillPlaying(item)) return;
            wrapper()->setPlayWhenReady(false);  // the player's own step, not a command
            std::weak_ptr<AudioPlayer> weak = weak_from_this();
            foundation::DispatchQueue::main()->asyncAfter(
                foundation::milliseconds(kRepeatTrackReplayDelayMs), [weak, generation] {
                    auto self = std::static_pointer_cast<QueuedAudioPlayer>(weak.lock());
                    if (self && self->commandGeneration() == generation) self->replay();
                });
            return;
        }
        case RepeatMode::off: {
            // The end state too is set under the lock: a skip or load made
            // after the test would otherwise have its item marked ended.
            std::lock_guard lock(queue_.recursiveLock());
            if (!isStillPlaying(item)) return;
            if (queue_.count() == size_t(queue_.currentIndex() + 1)) {
                wrapper()->setState(AVPlayerWrapperState::ended);
                updateNowPlayingHalted();
                return;
            }
            queue_.next(false);
            return;
        }
    }
}

void QueuedAudioPlayer::onCurrentItemChanged() {
    std::lock_guard lock(queue_.recursiveLock());
    double lastPosition = wrapper()->currentTime();

    AudioItemPtr item = currentItem();
    int64_t index = queue_.currentIndex();
    if (item) {
        loadItem(item);
    } else {
        clearItem();
    }
    CurrentItemEventData data;
    data.item = item;
    if (index != -1) data.index = index;
    data.lastItem = lastItem_;
    if (lastIndex_ != -1) data.lastIndex = lastIndex_;
    data.lastPosition = lastPosition;
    event.currentItem->emit(std::move(data));

    lastItem_ = item;
    lastIndex_ = index;
}

void QueuedAudioPlayer::onSkippedToSameCurrentItem() {
    if (isActive(playerState())) replay();
}

void QueuedAudioPlayer::onReceivedFirstItem() { queue_.jump(0); }

}  // namespace engine
