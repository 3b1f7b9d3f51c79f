// RemoteCommandController: binds the engine's list of remote commands to a
// remote command centre. enable(commands) makes exactly those commands
// enabled, each with one registered handler, and disables the commands of
// the previous list that are missing from the new one. Twelve replaceable
// handler slots hold the handlers; a slot read while empty installs the
// command's default handler (acting on the owning player).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/RemoteCommand.h"
#include "platform/MPRemoteCommandCenter.h"

namespace engine {

class AudioPlayer;

using RemoteCommandHandler = platform::MPRemoteCommandHandler;

class RemoteCommandController : public std::enable_shared_from_this<RemoteCommandController> {
public:
    static std::shared_ptr<RemoteCommandController> create(
        std::shared_ptr<platform::MPRemoteCommandCenter> remoteCommandCenter =
            platform::MPRemoteCommandCenter::sharedCommandCenter());
    virtual ~RemoteCommandController() = default;

    std::shared_ptr<AudioPlayer> audioPlayer() const;
    void setAudioPlayer(std::weak_ptr<AudioPlayer> player);
    std::map<std::string, platform::MPRemoteCommandTargetToken> commandTargetPointers() const;
    std::vector<RemoteCommand> enabledCommands() const;
    const std::shared_ptr<platform::MPRemoteCommandCenter>& center() const { return center_; }

    virtual void enable(const std::vector<RemoteCommand>& commands);
    virtual void disable(const std::vector<RemoteCommand>& commands);

    // The slot's handler, installing the default first when it is empty.
    RemoteCommandHandler handler(RemoteCommandHandlerSlot slot);
    // Replaces the slot's handler; an enabled command keeps the handler it
    // was registered with until it is enabled again.
    void setHandler(RemoteCommandHandlerSlot slot, RemoteCommandHandler handler);

    RemoteCommandHandler handlePlayCommand() { return handler(RemoteCommandHandlerSlot::play); }
    RemoteCommandHandler handlePauseCommand() { return handler(RemoteCommandHandlerSlot::pause); }
    RemoteCommandHandler handleStopCommand() { return handler(RemoteCommandHandlerSlot::stop); }
    RemoteCommandHandler handleTogglePlayPauseCommand() { return handler(RemoteCommandHandlerSlot::togglePlayPause); }
    RemoteCommandHandler handleSkipForwardCommand() { return handler(RemoteCommandHandlerSlot::skipForward); }
    RemoteCommandHandler handleSkipBackwardCommand() { return handler(RemoteCommandHandlerSlot::skipBackward); }
    RemoteCommandHandler handleChangePlaybackPositionCommand() {
        return handler(RemoteCommandHandlerSlot::changePlaybackPosition);
    }
    RemoteCommandHandler handleNextTrackCommand() { return handler(RemoteCommandHandlerSlot::nextTrack); }
    RemoteCommandHandler handlePreviousTrackCommand() { return handler(RemoteCommandHandlerSlot::previousTrack); }
    RemoteCommandHandler handleLikeCommand() { return handler(RemoteCommandHandlerSlot::like); }
    RemoteCommandHandler handleDislikeCommand() { return handler(RemoteCommandHandlerSlot::dislike); }
    RemoteCommandHandler handleBookmarkCommand() { return handler(RemoteCommandHandlerSlot::bookmark); }

    // The default handlers, in slot order. Each answers success, or command
    // failed when the player is gone or the event is not of its kind.
    platform::MPRemoteCommandHandlerStatus handlePlayCommandDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handlePauseCommandDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleStopCommandDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleTogglePlayPauseCommandDefault(
        const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleSkipForwardCommandDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleSkipBackwardDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleChangePlaybackPositionCommandDefault(
        const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleNextTrackCommandDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handlePreviousTrackCommandDefault(
        const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleLikeCommandDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleDislikeCommandDefault(const platform::MPRemoteCommandEvent& event);
    platform::MPRemoteCommandHandlerStatus handleBookmarkCommandDefault(const platform::MPRemoteCommandEvent& event);

protected:
    explicit RemoteCommandController(std::shared_ptr<platform::MPRemoteCommandCenter> center)
        : center_(std::move(center)) {}

private:
    void enableCommand(const RemoteCommand& command);
    template <typename Descriptor>
    void enableStep(const Descriptor& descriptor);
    template <typename Descriptor>
    void disableStep(const Descriptor& descriptor);
    void disableCommand(const RemoteCommand& command);
    // A handler that calls the default of slot on this controller, held weakly.
    RemoteCommandHandler defaultHandler(RemoteCommandHandlerSlot slot);
    platform::MPRemoteCommandHandlerStatus skip(const platform::MPRemoteCommandEvent& event, double direction);

    const std::shared_ptr<platform::MPRemoteCommandCenter> center_;
    mutable std::mutex mutex_;
    std::weak_ptr<AudioPlayer> audioPlayer_;
    std::map<std::string, platform::MPRemoteCommandTargetToken> commandTargetPointers_;
    std::vector<RemoteCommand> enabledCommands_;
    std::array<std::optional<RemoteCommandHandler>, 12> handlers_;
};

}  // namespace engine
