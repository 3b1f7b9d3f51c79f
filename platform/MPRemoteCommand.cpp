/*
 * Remote commands keep an enabled flag and an ordered list of token/handler pairs under one mutex.
 * Changes to "enabled" and "hasTargets" are announced only after that lock is released.
 * dispatchEvent copies the list, then calls each handler outside the lock, first checking that its
 * token is still registered. Skip-interval and feedback commands keep their extra settings under
 * separate mutexes, and those setters notify no one.
 */
#include "platform/MPRemoteCommand.h"

#include <algorithm>

namespace platform {

// Has no members. A token is compared only by pointer, so the fresh object made for each
// registration is what makes that registration unique.
class MPRemoteCommandTarget {};

bool MPRemoteCommand::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void MPRemoteCommand::setEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        // Setting the current value returns before any notification, so observers hear only real
        // changes.
        if (enabled_ == enabled) return;
        enabled_ = enabled;
    }
    // Notifying outside the lock lets an observer call back into this command without deadlocking.
    didChangeValueForKey("enabled", enabled, !enabled);
}

MPRemoteCommandTargetToken MPRemoteCommand::addTargetWithHandler(MPRemoteCommandHandler handler) {
    auto token = std::make_shared<MPRemoteCommandTarget>();
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        // Only the step from zero targets to one notifies "hasTargets". Adding a second handler
        // does not.
        first = targets_.empty();
        // The handler is boxed in a shared_ptr, so a copy taken by dispatchEvent keeps it alive
        // even if it is removed mid-event.
        targets_.emplace_back(token, std::make_shared<MPRemoteCommandHandler>(std::move(handler)));
    }
    if (first) didChangeValueForKey("hasTargets", true, false);
    return token;
}

void MPRemoteCommand::removeTarget(const MPRemoteCommandTargetToken& token) {
    if (!token) return;
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        // Erases every pair with this token. An unknown token removes 0, which leads to no
        // notification even when the list is already empty.
        const size_t removed = std::erase_if(targets_, [&](const auto& target) { return target.first == token; });
        last = removed > 0 && targets_.empty();
    }
    if (last) didChangeValueForKey("hasTargets", false, true);
}

size_t MPRemoteCommand::targetCount() const {
    std::lock_guard lock(mutex_);
    return targets_.size();
}

std::optional<MPRemoteCommandHandlerStatus> MPRemoteCommand::dispatchEvent(const MPRemoteCommandEvent& event) {
    std::vector<std::pair<MPRemoteCommandTargetToken, std::shared_ptr<MPRemoteCommandHandler>>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (!enabled_ || targets_.empty()) return std::nullopt;
        // Copying lets handlers add or remove targets while the loop runs. A target added during
        // dispatch is not in the copy, so it first receives the next event.
        handlers = targets_;
    }
    auto status = MPRemoteCommandHandlerStatus::Success;
    for (const auto& [token, handler] : handlers) {
        // A handler removed since the press began (by an earlier handler or
        // another thread) is not called any more.
        {
            std::lock_guard lock(mutex_);
            if (std::none_of(targets_.begin(), targets_.end(), [&](const auto& t) { return t.first == token; })) {
                continue;
            }
        }
        // An empty std::function counts as CommandFailed and is not called.
        auto result = (*handler) ? (*handler)(event) : MPRemoteCommandHandlerStatus::CommandFailed;
        // Only the first non-success status sticks, and later handlers still run. For example,
        // Success, NoSuchContent, CommandFailed gives NoSuchContent.
        if (status == MPRemoteCommandHandlerStatus::Success) status = result;
    }
    return status;
}

foundation::Value MPRemoteCommand::valueForKey(const std::string& keyPath) const {
    // Both keys are computed from live state on each call, each under its own lock acquisition.
    if (keyPath == "enabled") return isEnabled();
    if (keyPath == "hasTargets") return targetCount() > 0;
    return {};
}

std::vector<double> MPSkipIntervalCommand::preferredIntervals() const {
    std::lock_guard lock(intervalsMutex_);
    return intervals_;
}

// Stores the list as given: no sorting, no range check, and no observer is told.
void MPSkipIntervalCommand::setPreferredIntervals(std::vector<double> intervals) {
    std::lock_guard lock(intervalsMutex_);
    intervals_ = std::move(intervals);
}

bool MPFeedbackCommand::isActive() const {
    std::lock_guard lock(feedbackMutex_);
    return active_;
}

// Unlike setEnabled, these setters notify no observers and store repeated values without any
// check.
void MPFeedbackCommand::setActive(bool active) {
    std::lock_guard lock(feedbackMutex_);
    active_ = active;
}

std::string MPFeedbackCommand::localizedTitle() const {
    std::lock_guard lock(feedbackMutex_);
    return title_;
}

void MPFeedbackCommand::setLocalizedTitle(std::string title) {
    std::lock_guard lock(feedbackMutex_);
    title_ = std::move(title);
}

std::string MPFeedbackCommand::localizedShortTitle() const {
    std::lock_guard lock(feedbackMutex_);
    return shortTitle_;
}

void MPFeedbackCommand::setLocalizedShortTitle(std::string title) {
    std::lock_guard lock(feedbackMutex_);
    shortTitle_ = std::move(title);
}

}  // namespace platform
