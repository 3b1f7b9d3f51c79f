/*
 * Keeps a remote command centre in step with a list of enabled commands and owns the handlers
 * behind them. enable computes which previously enabled commands drop out, then enables each new
 * one and disables the dropped ones. Each step reads and writes a map from descriptor id to
 * registration token under mutex_, but calls into the centre outside it, so each command ends with
 * a single registered handler. Handlers come from twelve slots, filled on first read with a
 * default bound weakly to the controller.
 */
#include "engine/RemoteCommandController.h"

#include <algorithm>
#include <utility>

namespace engine {

using Status = platform::MPRemoteCommandHandlerStatus;
using Slot = RemoteCommandHandlerSlot;

// The constructor is protected, so the controller is built here with new; owning it through a
// shared_ptr gives defaultHandler a usable weak_from_this.
std::shared_ptr<RemoteCommandController> RemoteCommandController::create(
    std::shared_ptr<platform::MPRemoteCommandCenter> remoteCommandCenter) {
    return std::shared_ptr<RemoteCommandController>(new RemoteCommandController(std::move(remoteCommandCenter)));
}

// Null once the player is gone, since only a weak reference is held.
std::shared_ptr<AudioPlayer> RemoteCommandController::audioPlayer() const {
    std::lock_guard lock(mutex_);
    return audioPlayer_.lock();
}

void RemoteCommandController::setAudioPlayer(std::weak_ptr<AudioPlayer> player) {
    std::lock_guard lock(mutex_);
    audioPlayer_ = std::move(player);
}

// Returns a copy taken under the lock, not a live view.
std::map<std::string, platform::MPRemoteCommandTargetToken> RemoteCommandController::commandTargetPointers() const {
    std::lock_guard lock(mutex_);
    return commandTargetPointers_;
}

std::vector<RemoteCommand> RemoteCommandController::enabledCommands() const {
    std::lock_guard lock(mutex_);
    return enabledCommands_;
}

// Commands are matched by description, that is by kind. For example, with like and play enabled
// and enable({play, pause}) called, toDrop holds like, play and pause are enabled, and like is
// then disabled.
void RemoteCommandController::enable(const std::vector<RemoteCommand>& commands) {
    std::vector<RemoteCommand> toDrop;
    {
        std::lock_guard lock(mutex_);
        for (const auto& enabled : enabledCommands_) {
            bool kept = std::any_of(commands.begin(), commands.end(),
                                    [&](const RemoteCommand& c) { return c.description() == enabled.description(); });
            if (!kept) toDrop.push_back(enabled);
        }
        enabledCommands_ = commands;
    }
    // Runs after the lock is released: enableStep and handler both lock mutex_, which is not
    // recursive, so calling them while holding it would deadlock.
    for (const auto& command : commands) enableCommand(command);
    for (const auto& command : toDrop) disableCommand(command);
}

void RemoteCommandController::disable(const std::vector<RemoteCommand>& commands) {
    for (const auto& command : commands) disableCommand(command);
}

// The skip intervals are written to the shared centre's command before it is registered; feedback
// commands get their active flag and titles through FeedbackCommand::set.
void RemoteCommandController::enableCommand(const RemoteCommand& command) {
    auto shared = platform::MPRemoteCommandCenter::sharedCommandCenter();
    using K = RemoteCommand::Kind;
    switch (command.kind()) {
        case K::skipForward:
            shared->skipForwardCommand()->setPreferredIntervals(command.preferredIntervals());
            enableStep(SkipIntervalCommand::skipForward);
            return;
        case K::skipBackward:
            shared->skipBackwardCommand()->setPreferredIntervals(command.preferredIntervals());
            enableStep(SkipIntervalCommand::skipBackward);
            return;
        case K::like:
        case K::dislike:
        case K::bookmark: {
            const FeedbackCommand& d = command.kind() == K::like      ? FeedbackCommand::like
                                       : command.kind() == K::dislike ? FeedbackCommand::dislike
                                                                      : FeedbackCommand::bookmark;
            enableStep(d.set(command.isActive(), command.localizedTitle(), command.localizedShortTitle()));
            return;
        }
        case K::play: enableStep(PlayBackCommand::play); return;
        case K::pause: enableStep(PlayBackCommand::pause); return;
        case K::stop: enableStep(PlayBackCommand::stop); return;
        case K::togglePlayPause: enableStep(PlayBackCommand::togglePlayPause); return;
        case K::next: enableStep(PlayBackCommand::nextTrack); return;
        case K::previous: enableStep(PlayBackCommand::previousTrack); return;
        case K::changePlaybackPosition: enableStep(ChangePlaybackPositionCommand::changePlaybackPosition); return;
    }
}

void RemoteCommandController::disableCommand(const RemoteCommand& command) {
    using K = RemoteCommand::Kind;
    switch (command.kind()) {
        case K::skipForward: disableStep(SkipIntervalCommand::skipForward); return;
        case K::skipBackward: disableStep(SkipIntervalCommand::skipBackward); return;
        case K::like: disableStep(FeedbackCommand::like); return;
        case K::dislike: disableStep(FeedbackCommand::dislike); return;
        case K::bookmark: disableStep(FeedbackCommand::bookmark); return;
        case K::play: disableStep(PlayBackCommand::play); return;
        case K::pause: disableStep(PlayBackCommand::pause); return;
        case K::stop: disableStep(PlayBackCommand::stop); return;
        case K::togglePlayPause: disableStep(PlayBackCommand::togglePlayPause); return;
        case K::next: disableStep(PlayBackCommand::nextTrack); return;
        case K::previous: disableStep(PlayBackCommand::previousTrack); return;
        case K::changePlaybackPosition: disableStep(ChangePlaybackPositionCommand::changePlaybackPosition); return;
    }
}

template <typename Descriptor>
void RemoteCommandController::enableStep(const Descriptor& descriptor) {
    const auto& command = descriptor.command(*center_);
    command->setEnabled(true);
    platform::MPRemoteCommandTargetToken previous;
    {
        std::lock_guard lock(mutex_);
        if (auto it = commandTargetPointers_.find(descriptor.id); it != commandTargetPointers_.end()) {
            previous = it->second;
        }
    }
    // The old target is removed and the new one added outside the lock, because handler locks
    // mutex_ itself.
    command->removeTarget(previous);
    auto token = command->addTargetWithHandler(handler(descriptor.handlerKeyPath));
    // Example: callers A and B both read token P. A removes P, adds TA and stores it, getting back
    // P, so it removes nothing. B then removes P, adds TB and gets back TA, which differs from P,
    // so TA is removed and only TB stays registered.
    platform::MPRemoteCommandTargetToken raced;
    {
        std::lock_guard lock(mutex_);
        raced = std::exchange(commandTargetPointers_[descriptor.id], token);
    }
    // Two callers raced (a new item's commands and the app's options): keep
    // one handler, or every press would run twice.
    if (raced && raced != previous) command->removeTarget(raced);
}

template <typename Descriptor>
void RemoteCommandController::disableStep(const Descriptor& descriptor) {
    const auto& command = descriptor.command(*center_);
    // The map entry is erased under the lock and the target removed afterwards, so a later
    // enableStep finds no stale token to remove.
    command->setEnabled(false);
    platform::MPRemoteCommandTargetToken token;
    {
        std::lock_guard lock(mutex_);
        if (auto it = commandTargetPointers_.find(descriptor.id); it != commandTargetPointers_.end()) {
            token = it->second;
            commandTargetPointers_.erase(it);
        }
    }
    command->removeTarget(token);
}

// Runs under mutex_, so two first reads of an empty slot install the default only once. It returns
// a copy, so a later setHandler does not reach handlers already registered with the centre.
RemoteCommandHandler RemoteCommandController::handler(RemoteCommandHandlerSlot slot) {
    std::lock_guard lock(mutex_);
    auto& held = handlers_[size_t(slot)];
    if (!held) held = defaultHandler(slot);
    return *held;
}

void RemoteCommandController::setHandler(RemoteCommandHandlerSlot slot, RemoteCommandHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[size_t(slot)] = std::move(handler);
}

RemoteCommandHandler RemoteCommandController::defaultHandler(RemoteCommandHandlerSlot slot) {
    using Method = Status (RemoteCommandController::*)(const platform::MPRemoteCommandEvent&);
    // Indexed by slot, so this order must match RemoteCommandHandlerSlot exactly.
    static constexpr Method defaults[] = {
        &RemoteCommandController::handlePlayCommandDefault,
        &RemoteCommandController::handlePauseCommandDefault,
        &RemoteCommandController::handleStopCommandDefault,
        &RemoteCommandController::handleTogglePlayPauseCommandDefault,
        &RemoteCommandController::handleSkipForwardCommandDefault,
        &RemoteCommandController::handleSkipBackwardDefault,
        &RemoteCommandController::handleChangePlaybackPositionCommandDefault,
        &RemoteCommandController::handleNextTrackCommandDefault,
        &RemoteCommandController::handlePreviousTrackCommandDefault,
        &RemoteCommandController::handleLikeCommandDefault,
        &RemoteCommandController::handleDislikeCommandDefault,
        &RemoteCommandController::handleBookmarkCommandDefault,
    };
    // Weakly bound: the centre keeps registered handlers, and must not keep
    // the controller (and through it nothing else) alive.
    std::weak_ptr<RemoteCommandController> weak = weak_from_this();
    bool feedback = slot == Slot::like || slot == Slot::dislike || slot == Slot::bookmark;
    Method method = defaults[size_t(slot)];
    return [weak, method, feedback](const platform::MPRemoteCommandEvent& event) {
        auto self = weak.lock();
        // Once the controller is gone, like, dislike and bookmark still answer success, and all
        // other slots answer command failed.
        if (!self) return feedback ? Status::Success : Status::CommandFailed;
        return ((*self).*method)(event);
    };
}

}  // namespace engine
