// Remote commands: the controls of the system's media controls (lock screen,
// headset, car). Each command holds an enabled flag and its targets
// (handlers); an event sent to an enabled command goes to its handlers,
// whose status goes back to the sender.
//
// "enabled" is key-value observable (bool), so a bridge to a desktop's media
// controls can follow which commands to offer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KeyValueObserving.h"
#include "foundation/Value.h"

namespace platform {

namespace testing {
class ScriptedRemote;
}

enum class MPRemoteCommandHandlerStatus : int {
    Success = 0,
    NoSuchContent = 100,
    NoActionableNowPlayingItem = 110,
    DeviceNotFound = 120,
    CommandFailed = 200,
};

class MPRemoteCommand;

class MPRemoteCommandEvent {
public:
    MPRemoteCommandEvent(std::shared_ptr<MPRemoteCommand> command, double timestamp)
        : command_(std::move(command)), timestamp_(timestamp) {}
    virtual ~MPRemoteCommandEvent() = default;
    // The command that the event was sent to.
    const std::shared_ptr<MPRemoteCommand>& command() const { return command_; }
    // Seconds on the monotonic clock when the event was made.
    double timestamp() const { return timestamp_; }

private:
    std::shared_ptr<MPRemoteCommand> command_;
    double timestamp_;
};

class MPSkipIntervalCommandEvent final : public MPRemoteCommandEvent {
public:
    MPSkipIntervalCommandEvent(std::shared_ptr<MPRemoteCommand> command, double timestamp, double interval)
        : MPRemoteCommandEvent(std::move(command), timestamp), interval_(interval) {}
    double interval() const { return interval_; }  // seconds

private:
    double interval_;
};

class MPChangePlaybackPositionCommandEvent final : public MPRemoteCommandEvent {
public:
    MPChangePlaybackPositionCommandEvent(std::shared_ptr<MPRemoteCommand> command, double timestamp,
                                         double positionTime)
        : MPRemoteCommandEvent(std::move(command), timestamp), positionTime_(positionTime) {}
    double positionTime() const { return positionTime_; }  // seconds

private:
    double positionTime_;
};

class MPFeedbackCommandEvent final : public MPRemoteCommandEvent {
public:
    MPFeedbackCommandEvent(std::shared_ptr<MPRemoteCommand> command, double timestamp, bool isNegative)
        : MPRemoteCommandEvent(std::move(command), timestamp), isNegative_(isNegative) {}
    bool isNegative() const { return isNegative_; }

private:
    bool isNegative_;
};

using MPRemoteCommandHandler = std::function<MPRemoteCommandHandlerStatus(const MPRemoteCommandEvent&)>;

// Opaque registration of a handler (removeTarget ends it).
class MPRemoteCommandTarget;
using MPRemoteCommandTargetToken = std::shared_ptr<MPRemoteCommandTarget>;

class MPRemoteCommand : public foundation::Observable, public std::enable_shared_from_this<MPRemoteCommand> {
public:
    explicit MPRemoteCommand(std::string name) : name_(std::move(name)) {}
    ~MPRemoteCommand() override = default;

    // The command's name, e.g. "play" (for logs and bridges).
    const std::string& name() const { return name_; }

    bool isEnabled() const;
    void setEnabled(bool enabled);

    // The first handler added and the last one removed change the observable
    // "hasTargets" (desktop controls offer only commands that someone handles).
    MPRemoteCommandTargetToken addTargetWithHandler(MPRemoteCommandHandler handler);
    // Removes that registration; a null or unknown token removes nothing.
    void removeTarget(const MPRemoteCommandTargetToken& token);
    size_t targetCount() const;

    // Sends event to the handlers, in registration order, on the calling
    // thread (no lock held). The status is the first one that is not
    // success, else success; none when the command is disabled or has no
    // handler (nothing received the event). A handler removed while the
    // event goes round (by an earlier handler or another thread) is skipped.
    std::optional<MPRemoteCommandHandlerStatus> dispatchEvent(const MPRemoteCommandEvent& event);

    foundation::Value valueForKey(const std::string& keyPath) const override;

private:
    friend class testing::ScriptedRemote;

    const std::string name_;
    mutable std::mutex mutex_;
    bool enabled_ = true;
    std::vector<std::pair<MPRemoteCommandTargetToken, std::shared_ptr<MPRemoteCommandHandler>>> targets_;
};

class MPSkipIntervalCommand final : public MPRemoteCommand {
public:
    using MPRemoteCommand::MPRemoteCommand;
    std::vector<double> preferredIntervals() const;  // seconds
    void setPreferredIntervals(std::vector<double> intervals);

private:
    mutable std::mutex intervalsMutex_;
    std::vector<double> intervals_;
};

class MPFeedbackCommand final : public MPRemoteCommand {
public:
    using MPRemoteCommand::MPRemoteCommand;
    bool isActive() const;
    void setActive(bool active);
    std::string localizedTitle() const;
    void setLocalizedTitle(std::string title);
    std::string localizedShortTitle() const;
    void setLocalizedShortTitle(std::string title);

private:
    mutable std::mutex feedbackMutex_;
    bool active_ = false;
    std::string title_;
    std::string shortTitle_;
};

class MPChangePlaybackPositionCommand final : public MPRemoteCommand {
public:
    using MPRemoteCommand::MPRemoteCommand;
};

}  // namespace platform
