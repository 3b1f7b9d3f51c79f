// AVQueuePlayer: a player over a list of items played one after another.
// The first item of the list is the current item. At the end of an item the
// actionAtItemEnd decides: advance (the default) moves to the next item and
// keeps the rate, pause stops at the end, none stays at the end.
#pragma once

#include <memory>
#include <vector>

#include "platform/AVPlayer.h"

namespace platform {

class AVQueuePlayer final : public AVPlayer {
public:
    static std::shared_ptr<AVQueuePlayer> create(std::vector<std::shared_ptr<AVPlayerItem>> items = {});

    // The list, current item first.
    std::vector<std::shared_ptr<AVPlayerItem>> items() const;
    // Whether item can go after afterItem: it is not in the list already and
    // afterItem (when given) is.
    bool canInsertItem(const std::shared_ptr<AVPlayerItem>& item, const std::shared_ptr<AVPlayerItem>& afterItem) const;
    // Inserts item after afterItem, or at the end when afterItem is null.
    // Refused (nothing happens) when canInsertItem says no.
    void insertItem(std::shared_ptr<AVPlayerItem> item, const std::shared_ptr<AVPlayerItem>& afterItem);
    // Removing the current item moves to the next one.
    void removeItem(const std::shared_ptr<AVPlayerItem>& item);
    void removeAllItems();
    void advanceToNextItem();

private:
    explicit AVQueuePlayer(std::vector<std::shared_ptr<AVPlayerItem>> items);
};

}  // namespace platform
