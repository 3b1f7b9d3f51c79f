// The engine's twelve remote commands, the optional item protocol that
// gives an item its own list, and the descriptors that tie each command to
// one command object of the remote command centre and one handler slot of
// the RemoteCommandController.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/MPRemoteCommandCenter.h"

namespace engine {

// A remote command; skip commands carry their intervals and feedback
// commands their state and titles. Two commands are the same command when
// their descriptions are equal, whatever their data.
class RemoteCommand {
public:
    enum class Kind {
        skipForward,
        skipBackward,
        like,
        dislike,
        bookmark,
        play,
        pause,
        stop,
        togglePlayPause,
        next,
        previous,
        changePlaybackPosition,
    };

    static RemoteCommand skipForward(std::vector<double> preferredIntervals);
    static RemoteCommand skipBackward(std::vector<double> preferredIntervals);
    static RemoteCommand like(bool isActive, std::string localizedTitle, std::string localizedShortTitle);
    static RemoteCommand dislike(bool isActive, std::string localizedTitle, std::string localizedShortTitle);
    static RemoteCommand bookmark(bool isActive, std::string localizedTitle, std::string localizedShortTitle);
    static RemoteCommand play() { return RemoteCommand(Kind::play); }
    static RemoteCommand pause() { return RemoteCommand(Kind::pause); }
    static RemoteCommand stop() { return RemoteCommand(Kind::stop); }
    static RemoteCommand togglePlayPause() { return RemoteCommand(Kind::togglePlayPause); }
    static RemoteCommand next() { return RemoteCommand(Kind::next); }
    static RemoteCommand previous() { return RemoteCommand(Kind::previous); }
    static RemoteCommand changePlaybackPosition() { return RemoteCommand(Kind::changePlaybackPosition); }

    Kind kind() const { return kind_; }
    // "skipForward", "nextTrack", ... (names the case only).
    std::string description() const;

    // Data of the skip commands (seconds).
    const std::vector<double>& preferredIntervals() const { return preferredIntervals_; }
    // Data of the feedback commands.
    bool isActive() const { return isActive_; }
    const std::string& localizedTitle() const { return localizedTitle_; }
    const std::string& localizedShortTitle() const { return localizedShortTitle_; }

    friend bool operator==(const RemoteCommand& a, const RemoteCommand& b) { return a.kind_ == b.kind_; }

private:
    explicit RemoteCommand(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::vector<double> preferredIntervals_;
    bool isActive_ = false;
    std::string localizedTitle_;
    std::string localizedShortTitle_;
};

// An item that brings its own remote commands.
class RemoteCommandable {
public:
    virtual ~RemoteCommandable() = default;
    virtual std::vector<RemoteCommand> getRemoteCommands() = 0;
};

// The twelve handler slots of the controller, in slot order.
enum class RemoteCommandHandlerSlot {
    play,
    pause,
    stop,
    togglePlayPause,
    skipForward,
    skipBackward,
    changePlaybackPosition,
    nextTrack,
    previousTrack,
    like,
    dislike,
    bookmark,
};

// Ties a command to its centre command object (of class Command) and its
// handler slot; id keys the controller's registration tokens.
template <typename Command>
struct RemoteCommandDescriptor {
    using CommandClass = Command;
    const char* id;
    const std::shared_ptr<Command>& (platform::MPRemoteCommandCenter::*commandKeyPath)() const;
    RemoteCommandHandlerSlot handlerKeyPath;

    const std::shared_ptr<Command>& command(const platform::MPRemoteCommandCenter& center) const {
        return (center.*commandKeyPath)();
    }
};

struct PlayBackCommand : RemoteCommandDescriptor<platform::MPRemoteCommand> {
    static const PlayBackCommand play, pause, stop, togglePlayPause, nextTrack, previousTrack;
};

struct ChangePlaybackPositionCommand : RemoteCommandDescriptor<platform::MPChangePlaybackPositionCommand> {
    static const ChangePlaybackPositionCommand changePlaybackPosition;
};

struct SkipIntervalCommand : RemoteCommandDescriptor<platform::MPSkipIntervalCommand> {
    static const SkipIntervalCommand skipForward, skipBackward;
};

struct FeedbackCommand : RemoteCommandDescriptor<platform::MPFeedbackCommand> {
    static const FeedbackCommand like, dislike, bookmark;
    // Writes the three values to this command of the shared centre and
    // answers the descriptor.
    const FeedbackCommand& set(bool isActive, const std::string& localizedTitle,
                               const std::string& localizedShortTitle) const;
};

}  // namespace engine
