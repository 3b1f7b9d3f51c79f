/*
 * Turns the desktop controls' requests into remote-command events. Each press picks its command on
 * the calling thread, then posts the dispatch to the main queue. isOffered is the same test for
 * two jobs: choosing between the toggle and play or pause, or between a position change and a
 * skip, and building the capabilities the controls are shown. pressSeek decides the past-the-end
 * case before posting, using the capabilities read at that moment; the choice between a position
 * change and a skip is made later, on the main queue.
 */
#include "platform/mpris/MprisCommands.h"

#include <algorithm>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace platform::mpris {
namespace {

// Read inside each posted block, so an event is stamped when it is dispatched on main, not when
// the request arrived.
double timestamp() { return foundation::toSeconds(foundation::Clock::current()->now()); }

void onMain(foundation::Block block) { foundation::DispatchQueue::main()->async(std::move(block)); }

// playing matters only for PlayPause; the other cases ignore it.
std::shared_ptr<MPRemoteCommand> commandFor(const MPRemoteCommandCenter& center, Transport transport, bool playing) {
    switch (transport) {
        case Transport::Play: return center.playCommand();
        case Transport::Pause: return center.pauseCommand();
        case Transport::PlayPause: {
            // The toggle when the app handles it, else play or pause by the
            // status shown.
            auto toggle = center.togglePlayPauseCommand();
            if (isOffered(*toggle)) return toggle;
            // Example: the toggle has no handler and the status is Playing, so pause is pressed.
            return playing ? center.pauseCommand() : center.playCommand();
        }
        case Transport::Stop: return center.stopCommand();
        case Transport::Next: return center.nextTrackCommand();
        case Transport::Previous: return center.previousTrackCommand();
    }
    return nullptr;
}

}  // namespace

bool isOffered(const MPRemoteCommand& command) { return command.isEnabled() && command.targetCount() > 0; }

void pressTransport(const std::shared_ptr<MPRemoteCommandCenter>& center, Transport transport, bool playing) {
    // The command is captured here, on the caller's thread, so a PlayPause follows the offered
    // state and status as they were when the request came in.
    onMain([command = commandFor(*center, transport, playing)] {
        command->dispatchEvent(MPRemoteCommandEvent(command, timestamp()));
    });
}

void pressSeek(const std::shared_ptr<MPRemoteCommandCenter>& center, double position, double offset,
               std::optional<double> duration) {
    // A zero, NaN or infinite offset sends no event at all.
    if (offset == 0 || !std::isfinite(offset)) return;
    // The controls' own rule for a seek beyond the end: go on to the next
    // track, rather than hand the app a position the track does not have.
    if (duration && position + offset > *duration) {
        // Example: position 170, offset 20, duration 180 gives 190 > 180, so nextTrack is pressed;
        // if no seek command is offered, nothing happens.
        if (capabilitiesOf(*center).canSeek) pressTransport(center, Transport::Next, false);
        return;
    }
    onMain([center, position, offset] {
        auto change = center->changePlaybackPositionCommand();
        // Checked on the main queue when the block runs, not when the request arrived.
        if (isOffered(*change)) {
            change->dispatchEvent(
                MPChangePlaybackPositionCommandEvent(change, timestamp(), std::max(0.0, position + offset)));
            return;
        }
        // The skip direction follows the offset's sign and its interval is the offset's size: -10
        // gives skipBackward by 10.
        auto skip = offset > 0 ? center->skipForwardCommand() : center->skipBackwardCommand();
        skip->dispatchEvent(MPSkipIntervalCommandEvent(skip, timestamp(), std::abs(offset)));
    });
}

void pressChangePosition(const std::shared_ptr<MPRemoteCommandCenter>& center, double seconds) {
    // seconds is passed through unchanged; playerMethod checks the track and range before calling
    // this.
    onMain([command = center->changePlaybackPositionCommand(), seconds] {
        command->dispatchEvent(MPChangePlaybackPositionCommandEvent(command, timestamp(), seconds));
    });
}

Capabilities capabilitiesOf(const MPRemoteCommandCenter& center) {
    Capabilities c;
    c.canGoNext = isOffered(*center.nextTrackCommand());
    c.canGoPrevious = isOffered(*center.previousTrackCommand());
    c.canPlay = isOffered(*center.playCommand());
    c.canPause = isOffered(*center.pauseCommand());
    c.canSeek = isOffered(*center.changePlaybackPositionCommand()) || isOffered(*center.skipForwardCommand()) ||
                isOffered(*center.skipBackwardCommand());
    const auto commands = controlledCommands(center);
    // True when any of the nine controlled commands is offered, so a player offering only stop has
    // canControl set while the other five flags are false.
    c.canControl =
        std::any_of(commands.begin(), commands.end(), [](const auto& command) { return isOffered(*command); });
    return c;
}

std::vector<std::shared_ptr<MPRemoteCommand>> controlledCommands(const MPRemoteCommandCenter& center) {
    return {center.playCommand(),
            center.pauseCommand(),
            center.togglePlayPauseCommand(),
            center.stopCommand(),
            center.nextTrackCommand(),
            center.previousTrackCommand(),
            center.changePlaybackPositionCommand(),
            center.skipForwardCommand(),
            center.skipBackwardCommand()};
}

}  // namespace platform::mpris
