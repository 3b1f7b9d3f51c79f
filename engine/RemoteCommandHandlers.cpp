// The default remote command handlers: each acts on the controller's player
// and answers success, or command failed when the player is gone or the
// event is not of the command's kind. The feedback handlers do nothing.
#include <cmath>

#include "engine/QueuedAudioPlayer.h"
#include "engine/RemoteCommandController.h"

namespace engine {

using CommandEvent = platform::MPRemoteCommandEvent;
using Status = platform::MPRemoteCommandHandlerStatus;

// Play and pause only set the player's play-when-ready flag and answer success as soon as it is
// set; a missing player is the only failure, and the event is never read.
Status RemoteCommandController::handlePlayCommandDefault(const CommandEvent&) {
    auto player = audioPlayer();
    if (!player) return Status::CommandFailed;
    player->setPlayWhenReady(true);
    return Status::Success;
}

Status RemoteCommandController::handlePauseCommandDefault(const CommandEvent&) {
    auto player = audioPlayer();
    if (!player) return Status::CommandFailed;
    player->setPlayWhenReady(false);
    return Status::Success;
}

// Stop and toggle hand the whole action to the player; the choice between playing and pausing is
// made inside togglePlaying, not here.
Status RemoteCommandController::handleStopCommandDefault(const CommandEvent&) {
    auto player = audioPlayer();
    if (!player) return Status::CommandFailed;
    player->stop();
    return Status::Success;
}

Status RemoteCommandController::handleTogglePlayPauseCommandDefault(const CommandEvent&) {
    auto player = audioPlayer();
    if (!player) return Status::CommandFailed;
    player->togglePlaying();
    return Status::Success;
}

// Shared by both skip handlers: direction is 1 or -1 and scales the first preferred interval.
// Example: at 30 s with intervals {15}, forward seeks to 45 and backward to 15; at 10 s, backward
// passes -5 to seekTo as is.
Status RemoteCommandController::skip(const CommandEvent& event, double direction) {
    // The interval comes from the command object, not from the event.
    auto command = std::dynamic_pointer_cast<platform::MPSkipIntervalCommand>(event.command());
    // An event whose command is not a skip-interval command fails here, before the player is
    // looked up.
    if (!command) return Status::CommandFailed;
    auto intervals = command->preferredIntervals();
    auto player = audioPlayer();
    if (intervals.empty() || !player) return Status::CommandFailed;
    player->seekTo(player->currentTime() + direction * intervals.front());
    return Status::Success;
}

Status RemoteCommandController::handleSkipForwardCommandDefault(const CommandEvent& event) { return skip(event, 1); }

Status RemoteCommandController::handleSkipBackwardDefault(const CommandEvent& event) { return skip(event, -1); }

// The target time is read from the position-change event subclass; any other event type fails
// after the player check.
Status RemoteCommandController::handleChangePlaybackPositionCommandDefault(const CommandEvent& event) {
    auto player = audioPlayer();
    if (!player) return Status::CommandFailed;
    auto* change = dynamic_cast<const platform::MPChangePlaybackPositionCommandEvent*>(&event);
    if (!change) return Status::CommandFailed;
    player->seekTo(change->positionTime());
    return Status::Success;
}

// Next and previous need a queued player: a plain player makes the cast give null, so the command
// fails just as when no player exists.
Status RemoteCommandController::handleNextTrackCommandDefault(const CommandEvent&) {
    auto player = std::dynamic_pointer_cast<QueuedAudioPlayer>(audioPlayer());
    if (!player) return Status::CommandFailed;
    player->next();
    return Status::Success;
}

Status RemoteCommandController::handlePreviousTrackCommandDefault(const CommandEvent&) {
    auto player = std::dynamic_pointer_cast<QueuedAudioPlayer>(audioPlayer());
    if (!player) return Status::CommandFailed;
    player->previous();
    return Status::Success;
}

// Like, dislike and bookmark only acknowledge: they answer success even when there is no player.
Status RemoteCommandController::handleLikeCommandDefault(const CommandEvent&) { return Status::Success; }
Status RemoteCommandController::handleDislikeCommandDefault(const CommandEvent&) { return Status::Success; }
Status RemoteCommandController::handleBookmarkCommandDefault(const CommandEvent&) { return Status::Success; }

}  // namespace engine
