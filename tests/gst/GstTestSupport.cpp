/*
 * Builds test media by running GStreamer launch descriptions, or an ffmpeg command for chaptered
 * files, and reads WAV files back as 16-bit samples for analysis. It also records renderer
 * callbacks so tests can wait on them. Each make function builds a description string and hands it
 * to runPipeline, which parses it and passes the pipeline to playToEnd; on failure the function
 * returns an empty path for the caller to check. RecordingListener appends every callback as a
 * Report under one mutex and wakes waiters through one condition variable; waitFor scans from an
 * index, so a test can skip reports it has already seen. SeekWaiter hands out a completion
 * callback that stores its flag and wakes wait.
 */
#include "GstTestSupport.h"

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gst/gst.h>

#include "platform/gst/GstBackend.h"

namespace gsttest {

using namespace platform;

bool runPipeline(const std::string& description) {
    // GStreamer has to be initialised before gst_parse_launch, so each run does this first and
    // callers need no setup of their own.
    gst::ensureInitialized();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return false;
    }
    // gst_parse_launch can return a pipeline and still set a recoverable error, so the error is
    // cleared on success as well.
    g_clear_error(&error);
    // Sixty seconds bounds every generated file; a pipeline that neither ends nor fails in that
    // time counts as a failure.
    return playToEnd(pipeline, 60 * GST_SECOND);
}

// Takes ownership of pipeline. It returns true only when end-of-stream arrives first; an error
// message, or no message before timeout (a null pop), gives false.
bool playToEnd(GstElement* pipeline, GstClockTime timeout) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Both types are in the filter, so an error ends the wait at once instead of running out the
    // full timeout.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, timeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // GStreamer expects a pipeline to be back in the NULL state before its last reference goes, so
    // the state is set before the unref.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

namespace {
// Rounds to the nearest whole 1024-frame buffer at 44.1 kHz: 1.0 s gives 43.07 + 0.5, so 43
// buffers (44032 frames, about 0.998 s); 2.5 s gives 108 buffers.
int buffersFor(double seconds) { return int(seconds * 44100 / 1024.0 + 0.5); }
}  // namespace

fs::path makeSine(const fs::path& path, double seconds, double frequency) {
    std::ostringstream description;
    // The caps fix S16LE, 44.1 kHz and stereo, which is what readWav's 16-bit reading and the
    // buffer count in buffersFor rely on. The path is quoted so spaces in it survive parsing.
    description << "audiotestsrc num-buffers=" << buffersFor(seconds) << " samplesperbuffer=1024 freq=" << frequency
                << " ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! wavenc ! filesink location=\"" << path.string()
                << "\"";
    if (!runPipeline(description.str())) return {};
    return path;
}

fs::path makeNoise(const fs::path& path, int frames) {
    std::ostringstream description;
    // A single buffer of `frames` samples per channel makes the file exactly that many frames
    // long.
    description << "audiotestsrc wave=white-noise num-buffers=1 samplesperbuffer=" << frames
                << " ! audio/x-raw,format=S16LE,rate=44100,channels=2 ! wavenc ! filesink location=\"" << path.string()
                << "\"";
    if (!runPipeline(description.str())) return {};
    return path;
}

fs::path makeTaggedMp3(const fs::path& path, double seconds, const std::string& tags) {
    // The Xing header carries the frame count, so a probe knows the duration
    // at once instead of estimating it from however much it has parsed.
    std::ostringstream description;
    // No sample format is given in the caps, so the encoder negotiates its own. The tags text goes
    // between quotes inside the description and reaches id3v2mux through taginject.
    description << "audiotestsrc num-buffers=" << buffersFor(seconds)
                << " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! taginject tags=\"" << tags
                << "\" ! lamemp3enc ! xingmux ! id3v2mux ! filesink location=\"" << path.string() << "\"";
    if (!runPipeline(description.str())) return {};
    return path;
}

fs::path makeChaptered(const fs::path& path, double seconds, const std::vector<int>& startsMs) {
    fs::path meta = path.string() + ".ffmeta";
    std::ofstream out(meta);
    out << ";FFMETADATA1\ntitle=Chaptered\n";
    for (size_t i = 0; i < startsMs.size(); ++i) {
        // Each chapter ends where the next one starts, and the last ends at the full length.
        // Example: startsMs {0, 1000} with 3 s gives Chapter 1 from 0 to 1000 ms and Chapter 2
        // from 1000 to 3000 ms.
        int end = i + 1 < startsMs.size() ? startsMs[i + 1] : int(seconds * 1000);
        out << "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" << startsMs[i] << "\nEND=" << end << "\ntitle=Chapter " << i + 1
            << "\n";
    }
    out.close();
    std::ostringstream command;
    command << "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=" << seconds << " -i \""
            << meta.string() << "\" -map 0 -map_metadata 1 -map_chapters 1 -c:a libvorbis \"" << path.string() << "\"";
    // ffmpeg takes the audio from input 0 and the metadata and chapters from the side file; -y
    // overwrites the target, and any non-zero exit status gives an empty path.
    if (std::system(command.str().c_str()) != 0) return {};
    return path;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<Pcm> readWav(const fs::path& path) {
    std::string bytes = readFile(path);
    // The readers copy through memcpy in host byte order, so they avoid unaligned reads at odd
    // offsets.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    // Anything shorter than the 12-byte RIFF/WAVE header, or without both tags, is not parsed at
    // all.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    Pcm pcm;
    // Walks the chunks, each an 8-byte header (four-byte id, then a 32-bit size) followed by its
    // body. The loop stops when no full header fits.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::string id = bytes.substr(at, 4);
        size_t size = u32(at + 4);
        if (id == "fmt ") {
            // The fmt body begins 8 bytes into the chunk: channels sit at body offset 2 and the
            // sample rate at offset 4. Bit depth is not read; samples are taken as 16-bit.
            pcm.channels = u16(at + 10);
            pcm.rate = int(u32(at + 12));
        } else if (id == "data") {
            // A file whose header was never finished runs to its end.
            size_t available = bytes.size() - at - 8;
            // A size of 0, or one past the end of the file, is replaced by what is left. Example:
            // a 1000-byte file with data at offset 36 has 956 bytes available.
            if (size == 0 || size > available) size = available;
            // Two bytes per sample, so an odd trailing byte is dropped.
            pcm.samples.resize(size / 2);
            std::memcpy(pcm.samples.data(), bytes.data() + at + 8, pcm.samples.size() * 2);
            return pcm;
        }
        // Bodies of odd size carry one pad byte: a 17-byte chunk advances 8 + 17 + 1 = 26 bytes.
        at += 8 + size + (size & 1);
    }
    // No data chunk means no result. A file without a fmt chunk still returns, with channels and
    // rate left at 0.
    return std::nullopt;
}

double Pcm::frequency() const {
    size_t frames = channels ? samples.size() / channels : 0;
    size_t from = frames / 10, to = frames * 9 / 10;
    // Returns 0 when there are no channels or the 10–90 % window holds at most one frame.
    if (to <= from + 1) return 0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // Only the first channel is read, stepping one whole frame (channels samples) at a time.
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) ++crossings;
    }
    // Divides by the window's length in seconds. Example: 44100 frames at 44.1 kHz gives a window
    // of 35280 frames (0.8 s); a 440 Hz tone crosses about 352 times, so 352 / 0.8 = 440.
    return crossings / (double(to - from) / rate);
}

int Pcm::peak() const {
    int peak = 0;
    // abs works on int, so −32768 becomes 32768 without overflowing int16_t.
    for (int16_t sample : samples) peak = std::max(peak, std::abs(int(sample)));
    return peak;
}

MediaRequest fileRequest(const fs::path& path) { return MediaRequest{foundation::URL::fileURL(path), {}, {}}; }

// The parse result is dereferenced without a check, so url must parse.
MediaRequest urlRequest(const std::string& url) { return MediaRequest{*foundation::URL::parse(url), {}, {}}; }

// ---- RecordingListener ----

void RecordingListener::add(Report report) {
    // fetch_add returns the count before this call, so a non-zero value means another add is still
    // running. The flag stays set from then on.
    if (inside_.fetch_add(1) > 0) overlapped_ = true;
    // testThread_ is taken when the listener is built, so it names the thread that constructed it.
    if (std::this_thread::get_id() == testThread_) onTestThread_ = true;
    {
        // The lock covers only the push; notifying after the scope ends means a woken waiter does
        // not block straight away on the mutex.
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(report));
    }
    changed_.notify_all();
    // The decrement comes after the notify, so the overlap check covers the whole call.
    inside_.fetch_sub(1);
}

std::optional<Report> RecordingListener::waitFor(const std::function<bool(const Report&)>& match, size_t from,
                                                 std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Report> found;
    // The predicate runs before any wait, so a report recorded earlier is found at once. After
    // each wake the scan starts again at `from` and keeps the first match; on time-out found stays
    // empty.
    changed_.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < reports_.size(); ++i) {
            if (match(reports_[i])) {
                found = reports_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<Report> RecordingListener::waitFor(Report::Kind kind, size_t from, std::chrono::milliseconds timeout) {
    return waitFor([kind](const Report& r) { return r.kind == kind; }, from, timeout);
}

std::optional<Report> RecordingListener::waitForPlayback(RenderPlayback playback, size_t from,
                                                         std::chrono::milliseconds timeout) {
    return waitFor([playback](const Report& r) { return r.kind == Report::Playback && r.playback == playback; }, from,
                   timeout);
}

std::vector<Report> RecordingListener::reports() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers can iterate while callbacks keep arriving.
    return reports_;
}

size_t RecordingListener::count() const {
    std::lock_guard lock(mutex_);
    return reports_.size();
}

namespace {
// Sets only kind and item; every other field keeps its default until a callback fills it.
Report reportOf(Report::Kind kind, RenderItemId id) {
    Report report;
    report.kind = kind;
    report.item = id;
    return report;
}
}  // namespace

// Each callback below maps to one Report kind and fills only the fields that kind carries.
void RecordingListener::renderItemReady(RenderItemId id, CMTime duration, std::vector<CMTimeRange> seekable) {
    Report r = reportOf(Report::Ready, id);
    r.duration = duration;
    r.ranges = std::move(seekable);
    add(std::move(r));
}
void RecordingListener::renderItemFailed(RenderItemId id, NSError error) {
    Report r = reportOf(Report::ItemFailed, id);
    r.error = std::move(error);
    add(std::move(r));
}
void RecordingListener::renderFailedToPlayToEnd(RenderItemId id, NSError error) {
    Report r = reportOf(Report::FailedToEnd, id);
    r.error = std::move(error);
    add(std::move(r));
}
void RecordingListener::renderDurationChanged(RenderItemId id, CMTime duration) {
    Report r = reportOf(Report::Duration, id);
    r.duration = duration;
    add(std::move(r));
}
void RecordingListener::renderSeekableRangesChanged(RenderItemId id, std::vector<CMTimeRange> ranges) {
    Report r = reportOf(Report::Seekable, id);
    r.ranges = std::move(ranges);
    add(std::move(r));
}
void RecordingListener::renderBuffer(RenderItemId id, BufferReport buffer) {
    Report r = reportOf(Report::Buffer, id);
    r.buffer = std::move(buffer);
    add(std::move(r));
}
void RecordingListener::renderPlayback(RenderItemId id, RenderPlayback playback, RenderWaitReason reason) {
    Report r = reportOf(Report::Playback, id);
    r.playback = playback;
    r.reason = reason;
    add(std::move(r));
}
void RecordingListener::renderStalled(RenderItemId id) { add(reportOf(Report::Stalled, id)); }
void RecordingListener::renderReachedEnd(RenderItemId id) { add(reportOf(Report::End, id)); }
void RecordingListener::renderTimedMetadata(RenderItemId id, std::vector<AVMetadataItem> items) {
    Report r = reportOf(Report::Timed, id);
    r.metadata = std::move(items);
    add(std::move(r));
}

// ---- SeekWaiter ----

std::function<void(bool)> SeekWaiter::completion() {
    // The callback captures this, so the SeekWaiter must outlive every call to it.
    return [this](bool finished) {
        std::lock_guard lock(mutex_);
        finished_ = finished;
        done_.notify_all();
    };
}

std::optional<bool> SeekWaiter::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns nullopt on time-out, otherwise the stored flag. Once stored it stays set, so later
    // waits return at once.
    done_.wait_for(lock, timeout, [&] { return finished_.has_value(); });
    return finished_;
}

}  // namespace gsttest
