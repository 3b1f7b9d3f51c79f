// Hooks that press remote commands as the system's media controls would:
// each builds the event kind of its command and dispatches it.
#pragma once

#include <optional>

#include "platform/MPRemoteCommandCenter.h"

namespace platform::testing {

class ScriptedRemote {
public:
    // A plain press (play, pause, stop, toggle, next, previous). On a skip
    // command it skips by the command's first preferred interval (0 without
    // one); on a feedback command it is a positive press; on the
    // change-position command it asks for position 0.
    static std::optional<MPRemoteCommandHandlerStatus> press(const std::shared_ptr<MPRemoteCommand>& command);
    static std::optional<MPRemoteCommandHandlerStatus> pressSkip(const std::shared_ptr<MPSkipIntervalCommand>& command,
                                                                 double interval);
    static std::optional<MPRemoteCommandHandlerStatus> pressChangePlaybackPosition(double positionTime);
    static std::optional<MPRemoteCommandHandlerStatus> pressFeedback(const std::shared_ptr<MPFeedbackCommand>& command,
                                                                     bool isNegative);

    // Removes every handler, enables every command and clears the skip
    // intervals and feedback values of the shared centre; clears the
    // now-playing dictionary.
    static void reset();
};

}  // namespace platform::testing
