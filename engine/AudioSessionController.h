// AudioSessionController: activates and deactivates the shared audio
// session, sets its category while keeping its mode and options, and turns
// the session's interruption notifications into InterruptionType values for
// one weakly held delegate (on the posting thread). Malformed interruption
// notifications are ignored.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "foundation/NotificationCenter.h"
#include "platform/AVAudioSession.h"

namespace engine {

// A refused session call, carrying the session's error.
class AudioSessionError : public std::runtime_error {
public:
    explicit AudioSessionError(platform::NSError error)
        : std::runtime_error(error.localizedDescription), error_(std::move(error)) {}
    const platform::NSError& error() const { return error_; }

private:
    platform::NSError error_;
};

// The session surface the controller works on; throws AudioSessionError.
class AudioSession {
public:
    virtual ~AudioSession() = default;
    virtual bool isOtherAudioPlaying() const = 0;
    virtual platform::AVAudioSessionMode mode() const = 0;
    virtual platform::AVAudioSessionCategoryOptions categoryOptions() const = 0;
    virtual void setCategory(const platform::AVAudioSessionCategory& category, const platform::AVAudioSessionMode& mode,
                             platform::AVAudioSessionCategoryOptions options) = 0;
    virtual void setActive(bool active, platform::AVAudioSessionSetActiveOptions options) = 0;
};

// The shared system audio session.
class SystemAudioSession final : public AudioSession {
public:
    bool isOtherAudioPlaying() const override;
    platform::AVAudioSessionMode mode() const override;
    platform::AVAudioSessionCategoryOptions categoryOptions() const override;
    void setCategory(const platform::AVAudioSessionCategory& category, const platform::AVAudioSessionMode& mode,
                     platform::AVAudioSessionCategoryOptions options) override;
    void setActive(bool active, platform::AVAudioSessionSetActiveOptions options) override;
};

class InterruptionType {
public:
    static InterruptionType began() { return InterruptionType(false, false); }
    static InterruptionType ended(bool shouldResume) { return InterruptionType(true, shouldResume); }

    bool isBegan() const { return !ended_; }
    bool isEnded() const { return ended_; }
    // False for began.
    bool shouldResume() const { return shouldResume_; }

    friend bool operator==(const InterruptionType& a, const InterruptionType& b) {
        return a.ended_ == b.ended_ && a.shouldResume_ == b.shouldResume_;
    }

private:
    InterruptionType(bool ended, bool shouldResume) : ended_(ended), shouldResume_(ended && shouldResume) {}
    bool ended_;
    bool shouldResume_;
};

class AudioSessionControllerDelegate {
public:
    virtual ~AudioSessionControllerDelegate() = default;
    virtual void handleInterruption(InterruptionType type) = 0;
};

class AudioSessionController : public std::enable_shared_from_this<AudioSessionController> {
public:
    // The one process-wide instance over the shared system session, created
    // on first use; it observes interruptions from then on.
    static std::shared_ptr<AudioSessionController> shared();
    // A controller over another session; observes interruptions at once.
    static std::shared_ptr<AudioSessionController> create(
        std::shared_ptr<AudioSession> audioSession,
        foundation::NotificationCenter& notificationCenter = foundation::NotificationCenter::defaultCenter());
    ~AudioSessionController();

    bool isOtherAudioPlaying() const { return audioSession_->isOtherAudioPlaying(); }
    bool audioSessionIsActive() const { return audioSessionIsActive_; }
    void setAudioSessionIsActive(bool active) { audioSessionIsActive_ = active; }
    bool isObservingForInterruptions() const;
    // Adds or removes the interruption observation; the same value does nothing.
    void setObservingForInterruptions(bool observe);
    std::shared_ptr<AudioSessionControllerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<AudioSessionControllerDelegate> delegate);

    // Throw AudioSessionError; the active flag changes only on success.
    void activateSession();
    void deactivateSession();
    // Keeps the session's current mode and options.
    void set(const platform::AVAudioSessionCategory& category);

    void handleInterruption(const foundation::Notification& notification);

private:
    AudioSessionController(std::shared_ptr<AudioSession> audioSession, foundation::NotificationCenter& center)
        : audioSession_(std::move(audioSession)), notificationCenter_(center) {}

    const std::shared_ptr<AudioSession> audioSession_;
    foundation::NotificationCenter& notificationCenter_;
    mutable std::mutex mutex_;
    bool isObservingForInterruptions_ = false;
    std::weak_ptr<AudioSessionControllerDelegate> delegate_;
    std::atomic<bool> audioSessionIsActive_{false};
};

}  // namespace engine
