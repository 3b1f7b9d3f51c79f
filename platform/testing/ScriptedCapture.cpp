/*
 * Implements a scripted capture backend for tests: recording sessions that count frames from
 * elapsed clock time instead of audio, and an input capture that passes on the buffers tests hand
 * it. A session's count is the frames of closed stretches plus the running stretch's time times
 * the sample rate, capped by an optional limit. When a limit is set while writing, a clock timer
 * ends the take as the count reaches it. Every ending goes through reportLocked, which marks the
 * take ended and tells the listener on a later clock turn.
 */
#include "platform/testing/ScriptedCapture.h"

#include <cmath>

#include "foundation/Clock.h"

namespace platform::testing {

using foundation::Clock;

// ---- backend ----

std::shared_ptr<RecordingSession> ScriptedCaptureBackend::createRecordingSession(
    const std::string& path, const RecorderFormat& format, const std::string&,
    std::shared_ptr<RecordingListener> listener) {
    std::lock_guard lock(mutex_);
    // finishSucceeds_ is copied at creation, so setFinishSucceeds only affects sessions made
    // afterwards.
    auto session = std::make_shared<ScriptedRecordingSession>(path, format, std::move(listener), finishSucceeds_);
    sessions_.push_back(session);
    return session;
}

std::unique_ptr<InputCapture> ScriptedCaptureBackend::createInputCapture(const std::string&) {
    std::lock_guard lock(mutex_);
    // Without an input format set, no capture is made and the caller gets null.
    if (!inputFormat_) return nullptr;
    auto capture = std::make_unique<ScriptedInputCapture>(inputFormat_);
    lastInput_ = capture.get();
    return capture;
}

void ScriptedCaptureBackend::setFinishSucceeds(bool succeeds) {
    std::lock_guard lock(mutex_);
    finishSucceeds_ = succeeds;
}

void ScriptedCaptureBackend::setInputFormat(std::shared_ptr<const AVAudioFormat> format) {
    std::lock_guard lock(mutex_);
    inputFormat_ = std::move(format);
}

std::vector<std::shared_ptr<ScriptedRecordingSession>> ScriptedCaptureBackend::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

ScriptedInputCapture* ScriptedCaptureBackend::lastInput() const {
    std::lock_guard lock(mutex_);
    return lastInput_;
}

// ---- recording take ----

ScriptedRecordingSession::ScriptedRecordingSession(std::string path, RecorderFormat format,
                                                   std::shared_ptr<RecordingListener> listener, bool finishSucceeds)
    : path_(std::move(path)), format_(format), listener_(std::move(listener)), finishSucceeds_(finishSucceeds) {}

void ScriptedRecordingSession::start(std::shared_ptr<RecordingSession>) {
    std::lock_guard lock(mutex_);
    started_ = true;
}

uint64_t ScriptedRecordingSession::writtenLocked() const {
    uint64_t frames = written_;
    // Example: 1,000 frames already written plus 0.5 s of writing at 48,000 Hz gives 25,000; with
    // a limit of 20,000 the answer is 20,000.
    if (since_) frames += uint64_t(foundation::toSeconds(Clock::current()->now() - *since_) * format_.sampleRate);
    return limit_ ? std::min(frames, *limit_) : frames;
}

void ScriptedRecordingSession::setWriting(bool writing) {
    std::lock_guard lock(mutex_);
    // Ignored once ended or when nothing changes; pausing folds the running stretch into written_,
    // so later stretches add to it.
    if (ended_ || writing == since_.has_value()) return;
    if (writing) {
        since_ = Clock::current()->now();
    } else {
        written_ = writtenLocked();
        since_.reset();
    }
    rescheduleLimitLocked();
}

void ScriptedRecordingSession::setFrameLimit(std::optional<uint64_t> frames) {
    std::lock_guard lock(mutex_);
    // The limit counts on from the frames so far: 25,000 written and 4,800 more allowed give a
    // limit of 29,800.
    limit_ = frames ? std::optional<uint64_t>(writtenLocked() + *frames) : std::nullopt;
    rescheduleLimitLocked();
}

// The take ends by itself when the running stretch reaches the limit.
void ScriptedRecordingSession::rescheduleLimitLocked() {
    auto clock = Clock::current();
    if (limitTimer_) clock->cancel(*limitTimer_);
    limitTimer_.reset();
    if (!limit_ || !since_ || ended_) return;
    // The min keeps the unsigned subtraction from wrapping when the count has already reached the
    // limit; then left is 0 and the deadline is now. At 48,000 Hz, 4,800 frames left put the
    // deadline 0.1 s ahead.
    uint64_t left = *limit_ - std::min(*limit_, writtenLocked());
    auto deadline = clock->now() + foundation::seconds(double(left) / format_.sampleRate);
    // The timer holds only a weak pointer, so a session destroyed before the deadline is not
    // touched.
    std::weak_ptr<ScriptedRecordingSession> weak = weak_from_this();
    limitTimer_ = clock->schedule(deadline, [weak] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        self->limitTimer_.reset();
        self->written_ = self->writtenLocked();
        self->since_.reset();
        self->reportLocked(std::nullopt, true);
    });
}

uint64_t ScriptedRecordingSession::framesWritten() const {
    std::lock_guard lock(mutex_);
    return writtenLocked();
}

void ScriptedRecordingSession::finish() {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    written_ = writtenLocked();
    since_.reset();
    if (limitTimer_) Clock::current()->cancel(*limitTimer_);
    limitTimer_.reset();
    // The scripted finishSucceeds_ decides what the listener is told.
    reportLocked(std::nullopt, finishSucceeds_);
}

void ScriptedRecordingSession::fail(NSError error) {
    std::lock_guard lock(mutex_);
    if (!ended_) reportLocked(std::move(error), false);
}

// Ends the take now and reports on the next clock turn.
void ScriptedRecordingSession::reportLocked(std::optional<NSError> error, bool finished) {
    ended_ = true;
    auto listener = listener_;
    auto clock = Clock::current();
    // Scheduled rather than called, so the listener never runs under mutex_ or from inside the
    // call that ended the take.
    clock->schedule(clock->now(), [listener, error, finished] {
        if (error) listener->recordingFailed(*error);
        else listener->recordingFinished(finished);
    });
}

// Answers at once with whether the take has ended; the timeout is not used.
bool ScriptedRecordingSession::waitUntilEnded(std::chrono::milliseconds) { return ended(); }

void ScriptedRecordingSession::setMetering(bool on) {
    std::lock_guard lock(mutex_);
    metering_ = on;
}

MeterLevels ScriptedRecordingSession::levels() const {
    std::lock_guard lock(mutex_);
    // Levels read as empty while metering is off.
    return metering_ ? levels_ : MeterLevels{};
}

void ScriptedRecordingSession::setLevels(MeterLevels levels) {
    std::lock_guard lock(mutex_);
    levels_ = std::move(levels);
}

bool ScriptedRecordingSession::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool ScriptedRecordingSession::writing() const {
    std::lock_guard lock(mutex_);
    return since_.has_value();
}

bool ScriptedRecordingSession::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

// ---- input tap ----

std::optional<NSError> ScriptedInputCapture::start(AVAudioFrameCount bufferSize, CaptureBlock block) {
    std::lock_guard lock(mutex_);
    block_ = std::move(block);
    bufferSize_ = bufferSize;
    return std::nullopt;
}

void ScriptedInputCapture::stop() {
    std::lock_guard lock(mutex_);
    block_ = nullptr;
}

bool ScriptedInputCapture::running() const {
    std::lock_guard lock(mutex_);
    return bool(block_);
}

AVAudioFrameCount ScriptedInputCapture::requestedBufferSize() const {
    std::lock_guard lock(mutex_);
    return bufferSize_;
}

bool ScriptedInputCapture::deliver(std::shared_ptr<AVAudioPCMBuffer> buffer, AVAudioTime when) {
    CaptureBlock block;
    {
        std::lock_guard lock(mutex_);
        // The block is copied and then called outside the lock, so it may call stop() or start()
        // without waiting on mutex_.
        block = block_;
    }
    // False tells the caller that no capture was running.
    if (!block) return false;
    block(std::move(buffer), when);
    return true;
}

}  // namespace platform::testing
