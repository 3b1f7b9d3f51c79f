// The events the module sends to JavaScript; their names are in
// queueplayer/JsNames.h.
#pragma once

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

}  // namespace queueplayer
