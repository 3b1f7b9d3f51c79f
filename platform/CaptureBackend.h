// The seam between the capture classes (AVAudioRecorder, AVAudioEngine's
// input node) and the engine that really captures and encodes. The
// classes keep the state callers see (recording, paused, times, the
// delegate); a backend moves audio: from an input into a file, or from an
// input to a tap. The GStreamer backend (platform/gst/) is the real one;
// CaptureBackend::setCurrent chooses.
//
// Threading contract for backends:
//  - No call made on a backend object waits on a device, a pipeline state
//    change or a file: work that may stall runs on the backend's own
//    threads, so callers on a JavaScript thread never hang.
//  - Listener reports come from backend threads, never from inside a call
//    made on the backend; a report may come after the caller has let go of
//    the object, so a listener holds what it reports to weakly (a session
//    holds its listener until it has reported).
//  - Destroying a session or capture stops its work; its threads finish
//    on their own within a bounded time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AVAudioFormat.h"
#include "platform/AVAudioPCMBuffer.h"
#include "platform/AVAudioRecorderFormat.h"
#include "platform/MediaTypes.h"

namespace platform {

// ---- recording into a file (AVAudioRecorder) ----

class RecordingListener {
public:
    virtual ~RecordingListener() = default;
    // The file is complete (finished = true) or could not be finalised
    // (false: the container may be unreadable). Reported once a session.
    virtual void recordingFinished(bool finished) = 0;
    // Capture or encoding broke off; the session ends with no finished
    // report.
    virtual void recordingFailed(NSError error) = 0;
};

struct MeterLevels {
    std::vector<float> average;  // dBFS per channel, -160 for silence
    std::vector<float> peak;
};

// One take into one file. The input runs from start() on; frames reach the
// file only while writing is on, stamped back to back so a paused stretch
// leaves no gap.
class RecordingSession {
public:
    virtual ~RecordingSession() = default;
    // Opens the input and the file (asynchronously); a failure is reported
    // through recordingFailed. after: a session of the same file that must
    // finish first (its file is replaced), or null.
    virtual void start(std::shared_ptr<RecordingSession> after) = 0;
    virtual void setWriting(bool writing) = 0;
    // Ends the take after this many more written frames (none: no limit).
    virtual void setFrameLimit(std::optional<uint64_t> frames) = 0;
    virtual uint64_t framesWritten() const = 0;
    // Ends the take and finalises the file; reports recordingFinished.
    // A take that is writing but has no audio yet may take the input's
    // first buffer first, so that the file is never without audio.
    // Idempotent.
    virtual void finish() = 0;
    // Waits, at most timeout, until the session has ended; for callers
    // that may block (tests, tear-down). Returns whether it ended.
    virtual bool waitUntilEnded(std::chrono::milliseconds timeout) = 0;
    virtual void setMetering(bool on) = 0;
    virtual MeterLevels levels() const = 0;
};

// ---- the input tap (AVAudioEngine) ----

// Called on the capture thread with frames of the input format.
using CaptureBlock = std::function<void(std::shared_ptr<AVAudioPCMBuffer>, AVAudioTime)>;

class InputCapture {
public:
    virtual ~InputCapture() = default;
    // The format the input delivers: standard (float, channels apart).
    virtual std::shared_ptr<const AVAudioFormat> format() const = 0;
    // Starts delivering buffers of about bufferSize frames to block. An
    // error when the input cannot be opened now.
    virtual std::optional<NSError> start(AVAudioFrameCount bufferSize, CaptureBlock block) = 0;
    // Stops delivery: no block call starts after it returns, and one that
    // runs on another thread has returned (a call from inside the block
    // does not wait for itself). The input closes in the background.
    virtual void stop() = 0;
};

// ---- the backend ----

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    // inputUID: the input port to record from; "" for the first one.
    virtual std::shared_ptr<RecordingSession> createRecordingSession(const std::string& path,
                                                                     const RecorderFormat& format,
                                                                     const std::string& inputUID,
                                                                     std::shared_ptr<RecordingListener> listener) = 0;
    virtual std::unique_ptr<InputCapture> createInputCapture(const std::string& inputUID) = 0;

    // The process-wide backend; until one is set, the default factory
    // makes it; with none, recorders fail to prepare and engines to start.
    static std::shared_ptr<CaptureBackend> current();
    static void setCurrent(std::shared_ptr<CaptureBackend> backend);
    static void setDefaultFactory(std::function<std::shared_ptr<CaptureBackend>()> factory);
};

// The UID of the session's current input, or "" when it routes none.
std::string currentInputUID();

}  // namespace platform
