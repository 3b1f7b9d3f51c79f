/*
 * Builds the shared command centre. It is made once on first use and never freed; its constructor
 * creates all twelve commands with their names, and allCommands lists them in a fixed order.
 */
#include "platform/MPRemoteCommandCenter.h"

namespace platform {

// These strings are what name() returns. The skip, position and feedback commands are built as
// their subclasses, so the typed accessors expose their extra settings.
MPRemoteCommandCenter::MPRemoteCommandCenter()
    : play_(std::make_shared<MPRemoteCommand>("play")),
      pause_(std::make_shared<MPRemoteCommand>("pause")),
      stop_(std::make_shared<MPRemoteCommand>("stop")),
      togglePlayPause_(std::make_shared<MPRemoteCommand>("togglePlayPause")),
      nextTrack_(std::make_shared<MPRemoteCommand>("nextTrack")),
      previousTrack_(std::make_shared<MPRemoteCommand>("previousTrack")),
      skipForward_(std::make_shared<MPSkipIntervalCommand>("skipForward")),
      skipBackward_(std::make_shared<MPSkipIntervalCommand>("skipBackward")),
      changePlaybackPosition_(std::make_shared<MPChangePlaybackPositionCommand>("changePlaybackPosition")),
      like_(std::make_shared<MPFeedbackCommand>("like")),
      dislike_(std::make_shared<MPFeedbackCommand>("dislike")),
      bookmark_(std::make_shared<MPFeedbackCommand>("bookmark")) {}

// C++ guarantees a function-local static is initialised once even under concurrent first calls, so
// every caller gets the same centre.
std::shared_ptr<MPRemoteCommandCenter> MPRemoteCommandCenter::sharedCommandCenter() {
    // Never destroyed: queues still running as the process exits may reach it.
    static const auto* center = new std::shared_ptr<MPRemoteCommandCenter>(std::make_shared<MPRemoteCommandCenter>());
    return *center;
}

// Builds a new vector on each call, but the pointers are shared: callers get the same command
// objects the accessors return.
std::vector<std::shared_ptr<MPRemoteCommand>> MPRemoteCommandCenter::allCommands() const {
    return {play_,          pause_,       stop_,         togglePlayPause_,        nextTrack_,
            previousTrack_, skipForward_, skipBackward_, changePlaybackPosition_, like_,
            dislike_,       bookmark_};
}

}  // namespace platform
