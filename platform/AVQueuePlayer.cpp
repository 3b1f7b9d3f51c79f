/*
 * Forwards each queue operation to the player's core, which holds the item list. The constructor
 * sets the end-of-item action to advance.
 */
#include "platform/AVQueuePlayer.h"

#include "platform/AVPlayerCore.h"

namespace platform {

AVQueuePlayer::AVQueuePlayer(std::vector<std::shared_ptr<AVPlayerItem>> items)
    : AVPlayer(AVPlayerActionAtItemEnd::Advance, std::move(items)) {}

std::shared_ptr<AVQueuePlayer> AVQueuePlayer::create(std::vector<std::shared_ptr<AVPlayerItem>> items) {
    // The items go to start together with the owning pointer, which does not exist until
    // construction has finished. The constructor therefore gets an empty list.
    auto player = std::shared_ptr<AVQueuePlayer>(new AVQueuePlayer({}));
    player->core().start(player, std::move(items));
    return player;
}

std::vector<std::shared_ptr<AVPlayerItem>> AVQueuePlayer::items() const { return core().items(); }

bool AVQueuePlayer::canInsertItem(const std::shared_ptr<AVPlayerItem>& item,
                                  const std::shared_ptr<AVPlayerItem>& afterItem) const {
    return core().canInsert(item, afterItem);
}

void AVQueuePlayer::insertItem(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& afterItem) {
    core().insert(std::move(item), afterItem);
}

void AVQueuePlayer::removeItem(const std::shared_ptr<AVPlayerItem>& item) { core().remove(item); }

void AVQueuePlayer::removeAllItems() { core().removeAll(); }

void AVQueuePlayer::advanceToNextItem() { core().advance(); }

}  // namespace platform
