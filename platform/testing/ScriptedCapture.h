// The scripted capture backend: recording takes and input taps on the
// virtual clock, for deterministic tests of the recorder and the stream.
//
// A take "writes" sampleRate frames per second of virtual time while
// writing is on, up to its frame limit; its reports (finished, failed)
// come from clock timers, so they arrive when the test advances time. An
// input tap delivers only the buffers a test hands it, synchronously, on
// the test's thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "platform/CaptureBackend.h"

namespace platform::testing {

class ScriptedRecordingSession;
class ScriptedInputCapture;

class ScriptedCaptureBackend final : public CaptureBackend {
public:
    std::shared_ptr<RecordingSession> createRecordingSession(const std::string& path, const RecorderFormat& format,
                                                             const std::string& inputUID,
                                                             std::shared_ptr<RecordingListener> listener) override;
    std::unique_ptr<InputCapture> createInputCapture(const std::string& inputUID) override;

    // What the next takes do when finished: finalise (true) or not.
    void setFinishSucceeds(bool succeeds);
    // The input's format for taps made from now on; null: no input.
    void setInputFormat(std::shared_ptr<const AVAudioFormat> format);
    // The takes made so far, oldest first, and the last tap made.
    std::vector<std::shared_ptr<ScriptedRecordingSession>> sessions() const;
    ScriptedInputCapture* lastInput() const;

private:
    mutable std::mutex mutex_;
    bool finishSucceeds_ = true;
    std::shared_ptr<const AVAudioFormat> inputFormat_ = AVAudioFormat::initStandardFormatWithSampleRate(48000, 1);
    std::vector<std::shared_ptr<ScriptedRecordingSession>> sessions_;
    ScriptedInputCapture* lastInput_ = nullptr;
};

class ScriptedRecordingSession final : public RecordingSession,
                                       public std::enable_shared_from_this<ScriptedRecordingSession> {
public:
    ScriptedRecordingSession(std::string path, RecorderFormat format, std::shared_ptr<RecordingListener> listener,
                             bool finishSucceeds);
    void start(std::shared_ptr<RecordingSession> after) override;
    void setWriting(bool writing) override;
    void setFrameLimit(std::optional<uint64_t> frames) override;
    uint64_t framesWritten() const override;
    void finish() override;
    bool waitUntilEnded(std::chrono::milliseconds timeout) override;
    void setMetering(bool on) override;
    MeterLevels levels() const override;

    // Script: the levels the meter reads, an encoding failure now.
    void setLevels(MeterLevels levels);
    void fail(NSError error);

    const std::string& path() const { return path_; }
    const RecorderFormat& format() const { return format_; }
    bool started() const;
    bool writing() const;
    bool ended() const;

private:
    uint64_t writtenLocked() const;
    void rescheduleLimitLocked();
    void reportLocked(std::optional<NSError> error, bool finished);

    const std::string path_;
    const RecorderFormat format_;
    const std::shared_ptr<RecordingListener> listener_;
    const bool finishSucceeds_;
    mutable std::mutex mutex_;
    bool started_ = false;
    bool ended_ = false;
    bool metering_ = false;
    MeterLevels levels_;
    uint64_t written_ = 0;                        // before the running stretch
    std::optional<foundation::TimePoint> since_;  // start of the running stretch
    std::optional<uint64_t> limit_;
    std::optional<foundation::TimerId> limitTimer_;
};

class ScriptedInputCapture final : public InputCapture {
public:
    explicit ScriptedInputCapture(std::shared_ptr<const AVAudioFormat> format) : format_(std::move(format)) {}
    std::shared_ptr<const AVAudioFormat> format() const override { return format_; }
    std::optional<NSError> start(AVAudioFrameCount bufferSize, CaptureBlock block) override;
    void stop() override;

    bool running() const;
    AVAudioFrameCount requestedBufferSize() const;
    // Hands buffer to the tap block, if one runs; returns whether it did.
    bool deliver(std::shared_ptr<AVAudioPCMBuffer> buffer, AVAudioTime when);

private:
    const std::shared_ptr<const AVAudioFormat> format_;
    mutable std::mutex mutex_;
    CaptureBlock block_;
    AVAudioFrameCount bufferSize_ = 0;
};

}  // namespace platform::testing
