// The names of the events the module sends to JavaScript.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace queueplayer {

enum class EventType {
    RemoteDuck,
    RemoteSeek,
    RemoteNext,
    RemotePrevious,
    RemoteStop,
    RemotePause,
    RemotePlay,
    RemoteJumpForward,
    RemoteJumpBackward,
    RemoteLike,
    RemoteDislike,
    RemoteBookmark,
    PlaybackError,
    PlaybackQueueEnded,
    PlaybackActiveTrackChanged,
    PlaybackState,
    PlaybackProgressUpdated,
    PlaybackPlayWhenReadyChanged,
    SleepTimerChanged,   // never sent
    SleepTimerComplete,  // never sent
    MetadataChapterReceived,
    MetadataTimedReceived,
    MetadataCommonReceived,
};

// "remote-duck", "playback-state", ...
std::string_view rawValue(EventType type);

// The 23 names, in declaration order.
const std::vector<std::string>& allRawValues();

}  // namespace queueplayer
