// QueuedAudioPlayer: an AudioPlayer with a queue of items, a current index,
// skipping, jumping, inserting, removing and moving, and a repeat mode that
// decides what happens when an item plays to its end.
//
// The queue's recursive lock guards the list and the index. The player
// answers every current-item change (load or clear, then the currentItem
// event) while holding that lock, so the changes reach the wrapper and the
// currentItem event in the order the queue made them, whichever thread made
// them. The calls that change the current item hold it from the queue's
// change through the answer: the queue lets its lock go before it tells the
// player, and an item's end reported in that moment would be taken for the
// end of the item just chosen.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/QueueManager.h"

namespace engine {

class QueuedAudioPlayer final : public AudioPlayer, public QueueManagerDelegate {
public:
    // The delay of the replay that repeats a track. The end of an item is
    // reported while the system player is still finishing it (its action at
    // the item's end, the time-control change to paused); a seek and play
    // issued from inside that report would be undone by it. Pausing first and
    // replaying a couple of frames later, from the main queue, lets the end
    // settle so the replay starts from a paused player.
    static constexpr double kRepeatTrackReplayDelayMs = 32;

    static std::shared_ptr<QueuedAudioPlayer> create(
        std::shared_ptr<NowPlayingInfoControllerProtocol> nowPlayingInfoController,
        std::shared_ptr<RemoteCommandController> remoteCommandController);

    QueueManager<AudioItemPtr>& queue() { return queue_; }

    RepeatMode repeatMode() const { return repeatMode_; }
    void setRepeatMode(RepeatMode mode) { repeatMode_ = mode; }

    AudioItemPtr currentItem() const override { return queue_.currentItem().value_or(nullptr); }
    int64_t currentIndex() const { return queue_.currentIndex(); }
    std::vector<AudioItemPtr> items() const { return queue_.items(); }
    std::vector<AudioItemPtr> previousItems() const { return queue_.previousItems(); }
    std::vector<AudioItemPtr> nextItems() const { return queue_.nextItems(); }

    // Appends; the first items added to an empty queue become current and load.
    void add(AudioItemPtr item, std::optional<bool> playWhenReady = std::nullopt);
    void add(std::vector<AudioItemPtr> items, std::optional<bool> playWhenReady = std::nullopt);
    // Inserts before index (0 <= index <= count). Throws QueueError. (Named
    // apart from add so that a play-when-ready bool never reads as an index.)
    void addAt(std::vector<AudioItemPtr> items, int64_t index);
    void next();
    void previous();
    // Throws QueueError.
    void removeItem(int64_t index);
    // Throws QueueError (except for the current index, which only seeks to 0).
    void jumpToItem(int64_t index, std::optional<bool> playWhenReady = std::nullopt);
    // Throws QueueError.
    void moveItem(int64_t fromIndex, int64_t toIndex);
    void removeUpcomingItems() { queue_.removeUpcomingItems(); }
    void removePreviousItems() { queue_.removePreviousItems(); }
    // Seeks to 0 and sets play-when-ready.
    void replay();

    // Puts item in place of the current one (appends it to an empty queue).
    void load(AudioItemPtr item, std::optional<bool> playWhenReady = std::nullopt) override;
    void clear() override;
    void AVWrapperItemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) override;

    void onCurrentItemChanged() override;
    void onSkippedToSameCurrentItem() override;
    void onReceivedFirstItem() override;

private:
    using AudioPlayer::AudioPlayer;
    void didCreate() override;
    void skip(bool forward);
    // Whether ended is still the system player's item; call with the queue's
    // lock held, so that no current-item change can come in between.
    bool isStillPlaying(const std::shared_ptr<platform::AVPlayerItem>& ended) const;

    QueueManager<AudioItemPtr> queue_;
    std::atomic<RepeatMode> repeatMode_{RepeatMode::off};
    // Guarded by the queue's lock.
    int64_t lastIndex_ = -1;
    AudioItemPtr lastItem_;
};

}  // namespace engine
