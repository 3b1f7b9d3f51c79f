// MPRemoteCommandCenter: the process's remote commands. In-process: events
// reach the commands through MPRemoteCommand::dispatchEvent (the scripted
// hooks press commands that way; a desktop media-controls bridge would too).
#pragma once

#include <memory>
#include <vector>

#include "platform/MPRemoteCommand.h"

namespace platform {

// Owns twelve commands that live as long as the centre. No member reassigns them, so a command
// obtained once stays the one that receives events for that centre.
class MPRemoteCommandCenter {
public:
    static std::shared_ptr<MPRemoteCommandCenter> sharedCommandCenter();
    // Another name for sharedCommandCenter, returning the same object.
    static std::shared_ptr<MPRemoteCommandCenter> shared() { return sharedCommandCenter(); }

    // Accessors return a reference to the member. Copy the shared_ptr to keep a command alive
    // beyond the centre.
    const std::shared_ptr<MPRemoteCommand>& playCommand() const { return play_; }
    const std::shared_ptr<MPRemoteCommand>& pauseCommand() const { return pause_; }
    const std::shared_ptr<MPRemoteCommand>& stopCommand() const { return stop_; }
    const std::shared_ptr<MPRemoteCommand>& togglePlayPauseCommand() const { return togglePlayPause_; }
    const std::shared_ptr<MPRemoteCommand>& nextTrackCommand() const { return nextTrack_; }
    const std::shared_ptr<MPRemoteCommand>& previousTrackCommand() const { return previousTrack_; }
    // Typed as MPSkipIntervalCommand so callers can set preferred intervals without a cast.
    const std::shared_ptr<MPSkipIntervalCommand>& skipForwardCommand() const { return skipForward_; }
    const std::shared_ptr<MPSkipIntervalCommand>& skipBackwardCommand() const { return skipBackward_; }
    const std::shared_ptr<MPChangePlaybackPositionCommand>& changePlaybackPositionCommand() const {
        return changePlaybackPosition_;
    }
    // Typed as MPFeedbackCommand so callers reach its active flag and titles directly.
    const std::shared_ptr<MPFeedbackCommand>& likeCommand() const { return like_; }
    const std::shared_ptr<MPFeedbackCommand>& dislikeCommand() const { return dislike_; }
    const std::shared_ptr<MPFeedbackCommand>& bookmarkCommand() const { return bookmark_; }

    // All twelve, in the order above.
    std::vector<std::shared_ptr<MPRemoteCommand>> allCommands() const;

    // Public so make_shared can build it. A centre made this way shares no commands with the
    // shared one.
    MPRemoteCommandCenter();

private:
    // This declaration order fixes construction order, and the constructor's initialiser list
    // follows it.
    std::shared_ptr<MPRemoteCommand> play_, pause_, stop_, togglePlayPause_, nextTrack_, previousTrack_;
    std::shared_ptr<MPSkipIntervalCommand> skipForward_, skipBackward_;
    std::shared_ptr<MPChangePlaybackPositionCommand> changePlaybackPosition_;
    std::shared_ptr<MPFeedbackCommand> like_, dislike_, bookmark_;
};

}  // namespace platform
