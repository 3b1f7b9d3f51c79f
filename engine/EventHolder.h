// The player's twelve typed events. Copies of a holder share the same
// events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/AudioItem.h"
#include "engine/AudioPlayerError.h"
#include "engine/Event.h"
#include "engine/PlayerTypes.h"
#include "platform/MediaTypes.h"

namespace engine {

// Payload of the seek event: the target and whether the seek finished.
struct SeekEventData {
    double seconds = 0;
    bool didFinish = false;
};

// Payload of the currentItem event: the new current item and index, the
// item and index left, and the position in the item left (seconds).
struct CurrentItemEventData {
    AudioItemPtr item;
    std::optional<int64_t> index;
    AudioItemPtr lastItem;
    std::optional<int64_t> lastIndex;
    std::optional<double> lastPosition;
};

struct EventHolder {
    EventHolder();

    std::shared_ptr<Event<AVPlayerWrapperState>> stateChange;
    std::shared_ptr<Event<bool>> playWhenReadyChange;
    std::shared_ptr<Event<PlaybackEndedReason>> playbackEnd;
    std::shared_ptr<Event<double>> secondElapse;
    std::shared_ptr<Event<std::optional<PlaybackError>>> fail;
    std::shared_ptr<Event<SeekEventData>> seek;
    std::shared_ptr<Event<double>> updateDuration;
    std::shared_ptr<Event<std::vector<platform::AVMetadataItem>>> receiveCommonMetadata;
    std::shared_ptr<Event<std::vector<platform::AVTimedMetadataGroup>>> receiveTimedMetadata;
    std::shared_ptr<Event<std::vector<platform::AVTimedMetadataGroup>>> receiveChapterMetadata;
    std::shared_ptr<Event<void>> didRecreateAVPlayer;
    std::shared_ptr<Event<CurrentItemEventData>> currentItem;
};

}  // namespace engine
