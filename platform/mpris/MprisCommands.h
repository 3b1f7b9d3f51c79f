// The desktop media controls' requests, pressed on the remote commands as
// the system's own controls would press them: on the main queue (remote
// command handlers run on the main thread), with the event kind of each
// command. Handler statuses go nowhere; a disabled command or one without a
// handler receives nothing, and the controls are offered only the commands
// that are enabled and handled (every command starts enabled).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/MPRemoteCommandCenter.h"

namespace platform::mpris {

enum class Transport { Play, Pause, PlayPause, Stop, Next, Previous };

// Enabled and handled.
bool isOffered(const MPRemoteCommand& command);

// Play, pause, togglePlayPause, stop, nextTrack or previousTrack. PlayPause
// presses togglePlayPause when it is offered, else pause while playing and
// play otherwise.
void pressTransport(const std::shared_ptr<MPRemoteCommandCenter>& center, Transport transport, bool playing);
// A relative seek of offset seconds from position: changePlaybackPosition
// to position + offset (not below 0) when that command is offered, else a
// skip forward or backward by the offset's size. Past the end of a track of
// known duration it is a press of nextTrack instead, when seeking is
// offered at all. A zero offset does nothing.
void pressSeek(const std::shared_ptr<MPRemoteCommandCenter>& center, double position, double offset,
               std::optional<double> duration);
// changePlaybackPosition to seconds.
void pressChangePosition(const std::shared_ptr<MPRemoteCommandCenter>& center, double seconds);

// What the controls may offer.
struct Capabilities {
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    // A change of position or a skip either way.
    bool canSeek = false;
    // Any of the commands the controls can press.
    bool canControl = false;
    bool operator==(const Capabilities&) const = default;
};
Capabilities capabilitiesOf(const MPRemoteCommandCenter& center);

// The commands that make up the capabilities.
std::vector<std::shared_ptr<MPRemoteCommand>> controlledCommands(const MPRemoteCommandCenter& center);

}  // namespace platform::mpris
