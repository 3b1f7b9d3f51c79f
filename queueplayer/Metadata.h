// Metadata: pushes a JavaScript metadata dictionary into the now-playing
// information of a player and downloads the artwork it names.
//
// Keys read: "title", "artist", "album" (strings), "duration",
// "elapsedTime" (numbers, seconds), "isLiveStream" (boolean) and "artwork"
// (a string or asset dictionary). Keys that are absent or of another kind
// leave their now-playing values as they are, except "artwork": an update
// without a usable artwork removes the artwork shown.
//
// Only the latest update's artwork is ever shown: a new update cancels the
// download of the previous one, and a download that completes after a
// newer update has no effect, nor does one that fails, gives no image, or
// completes after the player is gone, or after the player's now-playing
// information moved on: its item went, or another item's came in its place.
#pragma once

#include <memory>

#include "engine/AudioPlayer.h"
#include "foundation/Value.h"

namespace queueplayer::Metadata {

void update(const std::shared_ptr<engine::AudioPlayer>& player, const foundation::Dictionary& metadata);

}  // namespace queueplayer::Metadata
