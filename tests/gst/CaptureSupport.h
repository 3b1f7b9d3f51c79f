// Helpers of the capture tests: an input whose frames the test counts (so
// it waits for audio, not for time), a recorder delegate to wait on, and
// ffprobe's view of a file.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gst/gst.h>

#include "platform/AVAudioRecorder.h"

namespace capturetest {

// A live 48 kHz stereo float source of a 440 Hz sine (or silence) that
// counts the frames it produces.
class CountedInput {
public:
    explicit CountedInput(bool silent = false) : silent_(silent) {}
    // A new source bin; the test's capture source factory.
    GstElement* make();
    uint64_t frames() const;
    // Waits until `count` more frames have been produced; false after 10 s.
    bool waitFrames(uint64_t count);

private:
    // Shared with the sources' probes: a pipeline torn down on the capture
    // thread after the test may still count a last buffer.
    struct Count {
        std::mutex mutex;
        std::condition_variable cv;
        uint64_t frames = 0;
    };
    static GstPadProbeReturn counted(GstPad*, GstPadProbeInfo* info, gpointer count);
    bool silent_;
    std::shared_ptr<Count> count_ = std::make_shared<Count>();
};

// Installs the GStreamer capture backend and the counted input for one
// test; restores both after it.
class CaptureEnvironment {
public:
    explicit CaptureEnvironment(CountedInput& input);
    ~CaptureEnvironment();
};

class WaitingDelegate : public platform::AVAudioRecorderDelegate {
public:
    void audioRecorderDidFinishRecording(const std::shared_ptr<platform::AVAudioRecorder>&, bool ok) override;
    void audioRecorderEncodeErrorDidOccur(const std::shared_ptr<platform::AVAudioRecorder>&,
                                          const std::optional<platform::NSError>& error) override;
    // The success flag of the finish report; none when there was none in
    // 15 s or an error came instead (then error() tells it).
    std::optional<bool> waitFinished();
    std::optional<platform::NSError> error() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<bool> finished_;
    std::optional<platform::NSError> error_;
    bool failed_ = false;
};

struct Probe {
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0;
};
// ffprobe's first audio stream; none when it cannot read the file.
std::optional<Probe> ffprobe(const std::filesystem::path& file);

}  // namespace capturetest
