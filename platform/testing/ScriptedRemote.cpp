/*
 * Builds and dispatches remote command events the way the system's media controls would, each
 * stamped with the current clock time in seconds. press picks the event kind from the command's
 * dynamic type, filling in default arguments for skip, feedback and change-position commands, and
 * sends a plain event otherwise. reset returns the shared command centre and the now-playing
 * centre to their start state between tests.
 */
#include "platform/testing/ScriptedRemote.h"

#include "foundation/Clock.h"
#include "platform/MPNowPlayingInfoCenter.h"

namespace platform::testing {
namespace {

// Event timestamps are the current clock's now converted to seconds, so they follow whichever
// clock is installed.
double timestamp() { return foundation::toSeconds(foundation::Clock::current()->now()); }

}  // namespace

std::optional<MPRemoteCommandHandlerStatus> ScriptedRemote::press(const std::shared_ptr<MPRemoteCommand>& command) {
    // An empty preferred-interval list falls back to 0; with intervals {15, 30} the press skips by
    // 15.
    if (auto skip = std::dynamic_pointer_cast<MPSkipIntervalCommand>(command)) {
        auto intervals = skip->preferredIntervals();
        return pressSkip(skip, intervals.empty() ? 0.0 : intervals.front());
    }
    if (auto feedback = std::dynamic_pointer_cast<MPFeedbackCommand>(command)) return pressFeedback(feedback, false);
    // The passed command is not used here; pressChangePlaybackPosition fetches the shared centre's
    // change-position command itself.
    if (std::dynamic_pointer_cast<MPChangePlaybackPositionCommand>(command)) return pressChangePlaybackPosition(0);
    return command->dispatchEvent(MPRemoteCommandEvent(command, timestamp()));
}

std::optional<MPRemoteCommandHandlerStatus> ScriptedRemote::pressSkip(
    const std::shared_ptr<MPSkipIntervalCommand>& command, double interval) {
    return command->dispatchEvent(MPSkipIntervalCommandEvent(command, timestamp(), interval));
}

std::optional<MPRemoteCommandHandlerStatus> ScriptedRemote::pressChangePlaybackPosition(double positionTime) {
    auto command = MPRemoteCommandCenter::sharedCommandCenter()->changePlaybackPositionCommand();
    return command->dispatchEvent(MPChangePlaybackPositionCommandEvent(command, timestamp(), positionTime));
}

std::optional<MPRemoteCommandHandlerStatus> ScriptedRemote::pressFeedback(
    const std::shared_ptr<MPFeedbackCommand>& command, bool isNegative) {
    return command->dispatchEvent(MPFeedbackCommandEvent(command, timestamp(), isNegative));
}

void ScriptedRemote::reset() {
    auto center = MPRemoteCommandCenter::sharedCommandCenter();
    for (const auto& command : center->allCommands()) {
        {
            // The lock covers only the clearing of targets, so setEnabled and the calls below run
            // without it held.
            std::lock_guard lock(command->mutex_);
            command->targets_.clear();
        }
        command->setEnabled(true);
    }
    center->skipForwardCommand()->setPreferredIntervals({});
    center->skipBackwardCommand()->setPreferredIntervals({});
    for (const auto& feedback : {center->likeCommand(), center->dislikeCommand(), center->bookmarkCommand()}) {
        feedback->setActive(false);
        feedback->setLocalizedTitle("");
        feedback->setLocalizedShortTitle("");
    }
    // nullopt clears the dictionary rather than setting an empty one.
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(std::nullopt);
}

}  // namespace platform::testing
