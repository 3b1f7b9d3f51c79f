/*
 * Builds the value-type remote commands, names each kind, and defines one descriptor constant per
 * command. Each descriptor pairs a string id with an accessor on the remote command centre and a
 * RemoteCommandHandlerSlot, which is how the controller finds both the centre object and the
 * handler for a kind. The feedback descriptors can also write their state and titles straight onto
 * the shared centre's command object.
 */
#include "engine/RemoteCommand.h"

#include <array>

namespace engine {

// Only the skip factories fill preferredIntervals_; every other kind leaves it empty.
RemoteCommand RemoteCommand::skipForward(std::vector<double> preferredIntervals) {
    RemoteCommand c(Kind::skipForward);
    c.preferredIntervals_ = std::move(preferredIntervals);
    return c;
}

RemoteCommand RemoteCommand::skipBackward(std::vector<double> preferredIntervals) {
    RemoteCommand c(Kind::skipBackward);
    c.preferredIntervals_ = std::move(preferredIntervals);
    return c;
}

// Expands to the like, dislike and bookmark factories, which differ only in their Kind and fill
// the active flag and both titles.
#define ENGINE_FEEDBACK_COMMAND(name)                                                                               \
    RemoteCommand RemoteCommand::name(bool isActive, std::string localizedTitle, std::string localizedShortTitle) { \
        RemoteCommand c(Kind::name);                                                                                \
        c.isActive_ = isActive;                                                                                     \
        c.localizedTitle_ = std::move(localizedTitle);                                                              \
        c.localizedShortTitle_ = std::move(localizedShortTitle);                                                    \
        return c;                                                                                                   \
    }
ENGINE_FEEDBACK_COMMAND(like)
ENGINE_FEEDBACK_COMMAND(dislike)
ENGINE_FEEDBACK_COMMAND(bookmark)
#undef ENGINE_FEEDBACK_COMMAND

std::string RemoteCommand::description() const {
    // Indexed by kind_, so its order must match Kind exactly, twelve entries for twelve kinds;
    // next and previous read as "nextTrack" and "previousTrack". Adding a Kind without an entry
    // here would index past the end.
    static constexpr std::array<const char*, 12> names = {
        "skipForward",     "skipBackward", "like",          "dislike",
        "bookmark",        "play",         "pause",         "stop",
        "togglePlayPause", "nextTrack",    "previousTrack", "changePlaybackPosition",
    };
    return names[size_t(kind_)];
}

using Center = platform::MPRemoteCommandCenter;
using Slot = RemoteCommandHandlerSlot;

// The id strings key the controller's token map, so each descriptor needs its own id, or two
// commands would overwrite each other's registration.
const PlayBackCommand PlayBackCommand::play{{"Play", &Center::playCommand, Slot::play}};
const PlayBackCommand PlayBackCommand::pause{{"Pause", &Center::pauseCommand, Slot::pause}};
const PlayBackCommand PlayBackCommand::stop{{"Stop", &Center::stopCommand, Slot::stop}};
const PlayBackCommand PlayBackCommand::togglePlayPause{
    {"TogglePlayPause", &Center::togglePlayPauseCommand, Slot::togglePlayPause}};
const PlayBackCommand PlayBackCommand::nextTrack{{"NextTrackCommand", &Center::nextTrackCommand, Slot::nextTrack}};
const PlayBackCommand PlayBackCommand::previousTrack{
    {"PreviousTrack", &Center::previousTrackCommand, Slot::previousTrack}};
const ChangePlaybackPositionCommand ChangePlaybackPositionCommand::changePlaybackPosition{
    {"ChangePlaybackPosition", &Center::changePlaybackPositionCommand, Slot::changePlaybackPosition}};
const SkipIntervalCommand SkipIntervalCommand::skipForward{
    {"SkipForward", &Center::skipForwardCommand, Slot::skipForward}};
const SkipIntervalCommand SkipIntervalCommand::skipBackward{
    {"SkipBackward", &Center::skipBackwardCommand, Slot::skipBackward}};
const FeedbackCommand FeedbackCommand::like{{"Like", &Center::likeCommand, Slot::like}};
const FeedbackCommand FeedbackCommand::dislike{{"Dislike", &Center::dislikeCommand, Slot::dislike}};
const FeedbackCommand FeedbackCommand::bookmark{{"Bookmark", &Center::bookmarkCommand, Slot::bookmark}};

// Writes to the command object of Center::sharedCommandCenter(), not to a centre passed in. It
// returns *this so the caller can pass the descriptor straight on to enable the same command.
const FeedbackCommand& FeedbackCommand::set(bool isActive, const std::string& localizedTitle,
                                            const std::string& localizedShortTitle) const {
    const auto& cmd = command(*Center::sharedCommandCenter());
    cmd->setActive(isActive);
    cmd->setLocalizedTitle(localizedTitle);
    cmd->setLocalizedShortTitle(localizedShortTitle);
    return *this;
}

}  // namespace engine
