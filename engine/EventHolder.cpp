/*
 * Creates each of the holder's twelve events as a separate shared Event, so each gets its own
 * serial queue; emissions of different events therefore have no order between them, while
 * emissions of one event keep theirs.
 */
#include "engine/EventHolder.h"

namespace engine {

EventHolder::EventHolder()
    : stateChange(std::make_shared<Event<AVPlayerWrapperState>>()),
      playWhenReadyChange(std::make_shared<Event<bool>>()),
      playbackEnd(std::make_shared<Event<PlaybackEndedReason>>()),
      secondElapse(std::make_shared<Event<double>>()),
      fail(std::make_shared<Event<std::optional<PlaybackError>>>()),
      seek(std::make_shared<Event<SeekEventData>>()),
      updateDuration(std::make_shared<Event<double>>()),
      receiveCommonMetadata(std::make_shared<Event<std::vector<platform::AVMetadataItem>>>()),
      receiveTimedMetadata(std::make_shared<Event<std::vector<platform::AVTimedMetadataGroup>>>()),
      receiveChapterMetadata(std::make_shared<Event<std::vector<platform::AVTimedMetadataGroup>>>()),
      didRecreateAVPlayer(std::make_shared<Event<void>>()),
      currentItem(std::make_shared<Event<CurrentItemEventData>>()) {}

}  // namespace engine
