/*
 * Gives the GStreamer capture tests a live test-tone source whose produced frames are counted, an
 * environment that points the capture backend's source factory at that source, a recorder delegate
 * a test thread can block on, and a reader of ffprobe's key=value output. Each bin made by
 * CountedInput gets a pad probe that adds to one Count held by shared_ptr, so waitFrames sees
 * frames from any bin the input made, and so does a probe that outlives the test. The
 * environment's factory captures the input by reference, so the input must outlive the
 * environment.
 */
#include "CaptureSupport.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <utility>

#include "platform/CaptureBackend.h"
#include "platform/gst/GstCaptureBackend.h"
#include "platform/gst/GstCaptureSource.h"

namespace capturetest {

using namespace std::chrono_literals;

GstElement* CountedInput::make() {
    // The caps filter fixes interleaved F32LE stereo at 48 kHz, so one frame is 4 bytes times 2
    // channels; counted() divides by 8 for that reason. With 480 samples a buffer, each buffer is
    // 10 ms.
    std::string description = std::string("audiotestsrc is-live=true samplesperbuffer=480 freq=440 volume=0.5 wave=") +
                              (silent_ ? "silence" : "sine") +
                              " ! capsfilter caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved";
    // TRUE ghosts the capsfilter's unlinked src pad onto the bin, which is why the lookup of "src"
    // below finds a pad.
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, nullptr);
    GstPad* pad = gst_element_get_static_pad(bin, "src");
    // The probe gets its own heap copy of the shared_ptr, deleted by the destroy notify when the
    // probe goes away, so the Count lives as long as any pipeline that can still push a buffer.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountedInput::counted, new std::shared_ptr<Count>(count_),
                      [](gpointer count) { delete static_cast<std::shared_ptr<Count>*>(count); });
    // Only the lookup's reference is dropped; the bin keeps its pad.
    gst_object_unref(pad);
    return bin;
}

// Runs on the streaming thread for each buffer. A 480-frame buffer is 3840 bytes, so 3840 / 8 adds
// 480 frames; waiters are woken under the lock.
GstPadProbeReturn CountedInput::counted(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& count = **static_cast<std::shared_ptr<Count>*>(data);
    std::lock_guard lock(count.mutex);
    count.frames += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)) / 8;
    count.cv.notify_all();
    return GST_PAD_PROBE_OK;
}

uint64_t CountedInput::frames() const {
    std::lock_guard lock(count_->mutex);
    return count_->frames;
}

bool CountedInput::waitFrames(uint64_t count) {
    std::unique_lock lock(count_->mutex);
    // The target is relative to the count at the call, so frames made earlier do not satisfy it:
    // with 96000 counted and count 96000, it waits for 192000.
    uint64_t target = count_->frames + count;
    // The predicate form rechecks after spurious wakeups and returns its final value, false when
    // 10 s pass first.
    return count_->cv.wait_for(lock, 10s, [&] { return count_->frames >= target; });
}

CaptureEnvironment::CaptureEnvironment(CountedInput& input) {
    platform::CaptureBackend::setCurrent(platform::gst::makeCaptureBackend());
    // The factory ignores the requested source name, so any capture opened during the test reads
    // this input.
    platform::gst::setCaptureSourceFactory([&input](const std::string&) { return input.make(); });
}

CaptureEnvironment::~CaptureEnvironment() {
    // Undoes the constructor in reverse order: factory first, then backend.
    platform::gst::setCaptureSourceFactory(nullptr);
    platform::CaptureBackend::setCurrent(nullptr);
}

void WaitingDelegate::audioRecorderDidFinishRecording(const std::shared_ptr<platform::AVAudioRecorder>&, bool ok) {
    std::lock_guard lock(mutex_);
    // A later finish report overwrites an earlier one not yet taken.
    finished_ = ok;
    cv_.notify_all();
}

void WaitingDelegate::audioRecorderEncodeErrorDidOccur(const std::shared_ptr<platform::AVAudioRecorder>&,
                                                       const std::optional<platform::NSError>& error) {
    std::lock_guard lock(mutex_);
    error_ = error;
    // failed_ is separate from finished_, so an error wakes waitFinished without a flag and it
    // returns none.
    failed_ = true;
    cv_.notify_all();
}

std::optional<bool> WaitingDelegate::waitFinished() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 15s, [&] { return finished_.has_value() || failed_; });
    // The exchange clears the flag so a second wait needs a new finish report; failed_ is never
    // cleared, so after an error later waits return none at once.
    return std::exchange(finished_, std::nullopt);
}

std::optional<platform::NSError> WaitingDelegate::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::optional<Probe> ffprobe(const std::filesystem::path& file) {
    // Prints only the first audio stream's codec, rate and channel count plus the container's
    // duration, one key=value per line, with stderr discarded.
    std::string command =
        "ffprobe -v error -select_streams a:0 -show_entries "
        "stream=codec_name,sample_rate,channels:format=duration -of default=noprint_wrappers=1 '" +
        file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    std::array<char, 256> chunk{};
    while (fgets(chunk.data(), int(chunk.size()), pipe)) out += chunk.data();
    // The output is read to the end before the exit status is checked; a nonzero status gives
    // none.
    if (pclose(pipe) != 0) return std::nullopt;
    Probe probe;
    std::istringstream lines(out);
    // Lines without '=' and unknown keys are skipped; atoi and atof give 0 for a value that is not
    // a number.
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") probe.codec = value;
        if (key == "sample_rate") probe.sampleRate = std::atoi(value.c_str());
        if (key == "channels") probe.channels = std::atoi(value.c_str());
        if (key == "duration") probe.duration = std::atof(value.c_str());
    }
    // No codec line means ffprobe found no audio stream.
    if (probe.codec.empty()) return std::nullopt;
    return probe;
}

}  // namespace capturetest
