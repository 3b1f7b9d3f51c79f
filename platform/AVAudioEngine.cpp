/*
 * Implements the engine and its input node around one capture from the capture backend. Engine and
 * node share the engine's mutex, and every method that touches the capture takes it first. The
 * capture is created once, on the first call that needs it. Capture runs only while the engine is
 * running and a tap is installed: start with no tap just marks the engine running, and installing
 * a tap later opens the input.
 */
#include "platform/AVAudioEngine.h"

#include <cmath>

namespace platform {

// The mutex must be held. captureMade_ stops a failed creation from being retried, so a missing
// backend gives null for the engine's lifetime.
InputCapture* AVAudioInputNode::captureLocked() {
    if (!captureMade_) {
        captureMade_ = true;
        if (auto backend = CaptureBackend::current()) capture_ = backend->createInputCapture(currentInputUID());
    }
    return capture_.get();
}

std::shared_ptr<const AVAudioFormat> AVAudioInputNode::outputFormatForBus(AVAudioNodeBus bus) {
    std::lock_guard lock(mutex_);
    auto* capture = bus == 0 ? captureLocked() : nullptr;
    return capture ? capture->format() : nullptr;
}

bool AVAudioInputNode::installTapOnBus(AVAudioNodeBus bus, AVAudioFrameCount bufferSize,
                                       std::shared_ptr<const AVAudioFormat> format, AVAudioNodeTapBlock block) {
    std::lock_guard lock(mutex_);
    auto* capture = bus == 0 ? captureLocked() : nullptr;
    if (!capture || tap_ || !block) return false;
    // The node does not convert, so a tap asking for another format is refused.
    if (format && !(*format == *capture->format())) return false;
    tap_ = std::move(block);
    bufferSize_ = bufferSize;
    // When the engine is already running, the capture is restarted so the new tap starts
    // receiving.
    if (running_) restartLocked();
    return true;
}

void AVAudioInputNode::removeTapOnBus(AVAudioNodeBus bus) {
    std::lock_guard lock(mutex_);
    if (bus != 0 || !tap_) return;
    tap_ = nullptr;
    // running_ stays set, so a tap installed later opens the input again through restartLocked.
    if (capture_) capture_->stop();
}

void AVAudioInputNode::restartLocked() {
    // Without a tap nobody listens, so the input stays closed.
    if (!capture_ || !tap_) return;
    capture_->stop();
    // A buffer size of 0 means a tenth of a second, so 4800 frames at 48000 Hz.
    AVAudioFrameCount size = bufferSize_ ? bufferSize_ : AVAudioFrameCount(capture_->format()->sampleRate() / 10);
    capture_->start(size, tap_);
}

// The node is given the engine's mutex, so both are guarded by the same lock.
AVAudioEngine::AVAudioEngine() : input_(mutex_) {}

AVAudioEngine::~AVAudioEngine() { stop(); }

AVAudioInputNode& AVAudioEngine::inputNode() { return input_; }

void AVAudioEngine::prepare() {
    std::lock_guard lock(mutex_);
    input_.captureLocked();
}

bool AVAudioEngine::startAndReturnError(NSError* error) {
    std::lock_guard lock(mutex_);
    if (input_.running_) return true;
    auto* capture = input_.captureLocked();
    if (!capture) {
        if (error) *error = NSError{"com.apple.coreaudio.avfaudio", -10875, "No audio input is available"};
        return false;
    }
    // Without a tap nothing is opened; the engine is still marked running so a later tap starts
    // it.
    if (input_.tap_) {
        AVAudioFrameCount size =
            input_.bufferSize_ ? input_.bufferSize_ : AVAudioFrameCount(capture->format()->sampleRate() / 10);
        if (auto e = capture->start(size, input_.tap_)) {
            if (error) *error = *e;
            return false;
        }
    }
    input_.running_ = true;
    return true;
}

void AVAudioEngine::stop() {
    std::lock_guard lock(mutex_);
    if (!input_.running_) return;
    input_.running_ = false;
    // The tap and the capture are kept, so a later start reopens the input with the same tap.
    if (input_.capture_) input_.capture_->stop();
}

bool AVAudioEngine::isRunning() const {
    std::lock_guard lock(mutex_);
    return input_.running_;
}

}  // namespace platform
