/*
 * Captures an input device into fixed-size float buffers handed to a callback. makeInputTap builds
 * the device's source once, only to probe its format. Each start builds a pipeline of a new
 * source, conversion to interleaved F32LE at that format, and an appsink whose new-sample callback
 * feeds a shared Chunker. The Chunker gathers samples under its mutex and calls the block outside
 * it with each full buffer and its times. State changes run on one process-wide capture thread,
 * and stop detaches the block before handing the pipeline and Chunker to that thread.
 */
#include "platform/gst/GstInputTap.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "platform/gst/BusThread.h"
#include "platform/gst/GstCaptureSource.h"

namespace platform::gst {
namespace {

// Starts and tears down every tap pipeline, one at a time. It lives for
// the whole process: a pipeline handed to it is always torn down.
BusThread& captureThread() {
    // Allocated and never deleted, so it is not destroyed along with the other statics.
    static auto* thread = new BusThread("capture");
    return *thread;
}

// The format an input delivers: its source's caps, fixed near 48 kHz and
// one channel where it offers a range.
std::shared_ptr<const AVAudioFormat> probeFormat(GstElement* source) {
    // These defaults stand when the source has no pad, or its caps are empty or any: 48 kHz mono.
    int rate = 48000, channels = 1;
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
        GstCaps* caps = gst_pad_query_caps(pad, nullptr);
        if (caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)) {
            // Only the first structure is kept, and ranges or lists are fixated to the value
            // nearest 48000 Hz and one channel. A device offering 8000 to 96000 Hz gives 48000;
            // one offering 2 to 8 channels gives 2.
            caps = gst_caps_truncate(caps);
            caps = gst_caps_make_writable(caps);
            GstStructure* s = gst_caps_get_structure(caps, 0);
            if (gst_structure_has_field(s, "rate")) gst_structure_fixate_field_nearest_int(s, "rate", 48000);
            if (gst_structure_has_field(s, "channels")) gst_structure_fixate_field_nearest_int(s, "channels", 1);
            gst_structure_get_int(s, "rate", &rate);
            gst_structure_get_int(s, "channels", &channels);
        }
        if (caps) gst_caps_unref(caps);
        gst_object_unref(pad);
    }
    // Clamped to 1000 to 384000 Hz and 1 to 8 channels, so a reported rate of 500 becomes 1000.
    return AVAudioFormat::initStandardFormatWithSampleRate(std::clamp(rate, 1000, 384000),
                                                           AVAudioChannelCount(std::clamp(channels, 1, 8)));
}

// What the streaming thread and the tap share; it outlives both.
struct Chunker {
    std::shared_ptr<const AVAudioFormat> format;
    AVAudioFrameCount bufferSize = 0;
    std::mutex mutex;
    std::condition_variable idle;
    CaptureBlock block;
    bool inCall = false;
    std::thread::id callThread;
    // Interleaved samples not yet delivered, and the clock time of the first.
    std::vector<float> pending;
    GstClockTime pendingTime = GST_CLOCK_TIME_NONE;
    int64_t sampleTime = 0;

    void detach() {
        std::unique_lock lock(mutex);
        block = nullptr;
        // Once block is cleared, later pushes return at once. The wait lets a call already running
        // finish, except when detach runs inside that call on the streaming thread, where waiting
        // on itself would deadlock.
        if (callThread != std::this_thread::get_id()) idle.wait(lock, [&] { return !inCall; });
    }

    // On the streaming thread.
    void push(const float* samples, size_t frames, GstClockTime time) {
        const uint32_t channels = format->channelCount();
        const double rate = format->sampleRate();
        std::vector<std::pair<std::shared_ptr<AVAudioPCMBuffer>, AVAudioTime>> ready;
        CaptureBlock call;
        {
            std::lock_guard lock(mutex);
            if (!block) return;
            // pendingTime belongs to the first pending sample, so leftover samples keep the time
            // they arrived with.
            if (pending.empty()) pendingTime = time;
            pending.insert(pending.end(), samples, samples + frames * channels);
            // Each pass cuts one buffer from the front and deinterleaves it into per-channel
            // arrays. With bufferSize 480 at 48 kHz stereo it takes 960 samples, advances
            // pendingTime by 10 ms and adds 480 to sampleTime.
            while (pending.size() >= size_t(bufferSize) * channels) {
                auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, bufferSize);
                // If no buffer can be made, chunking stops and the samples stay pending for the
                // next push.
                if (!buffer) break;
                float* const* out = buffer->floatChannelData();
                for (uint32_t f = 0; f < bufferSize; ++f)
                    for (uint32_t c = 0; c < channels; ++c) out[c][f] = pending[size_t(f) * channels + c];
                buffer->setFrameLength(bufferSize);
                AVAudioTime when{pendingTime, GST_CLOCK_TIME_IS_VALID(pendingTime), sampleTime, rate};
                ready.emplace_back(std::move(buffer), when);
                pending.erase(pending.begin(), pending.begin() + ptrdiff_t(size_t(bufferSize) * channels));
                sampleTime += bufferSize;
                if (GST_CLOCK_TIME_IS_VALID(pendingTime))
                    pendingTime += gst_util_uint64_scale(bufferSize, GST_SECOND, guint64(rate));
            }
            if (ready.empty()) return;
            // The block is copied and inCall set under the lock, so the calls below run without
            // the mutex, and detach knows when they are done.
            call = block;
            inCall = true;
            callThread = std::this_thread::get_id();
        }
        for (auto& [buffer, when] : ready) call(buffer, when);
        std::lock_guard lock(mutex);
        inCall = false;
        callThread = {};
        idle.notify_all();
    }
};

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
    auto* chunker = static_cast<Chunker*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    // A null sample means the sink is at end of stream or flushing, so it is reported as EOS.
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GstClockTime time = GST_BUFFER_PTS(buffer);
        GstClockTime base = gst_element_get_base_time(GST_ELEMENT(sink));
        // PTS is running time; adding the element's base time gives clock time for AVAudioTime.
        if (GST_CLOCK_TIME_IS_VALID(time) && GST_CLOCK_TIME_IS_VALID(base)) time += base;
        // Frames come from the byte size of the interleaved F32 data fixed by the capsfilter: 3840
        // bytes in stereo is 480 frames.
        size_t frames = map.size / (sizeof(float) * chunker->format->channelCount());
        chunker->push(reinterpret_cast<const float*>(map.data), frames, time);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

class GstInputTap final : public InputCapture {
public:
    GstInputTap(std::string uid, std::shared_ptr<const AVAudioFormat> format)
        : uid_(std::move(uid)), format_(std::move(format)) {}
    ~GstInputTap() override { stop(); }

    std::shared_ptr<const AVAudioFormat> format() const override { return format_; }

    std::optional<NSError> start(AVAudioFrameCount bufferSize, CaptureBlock block) override {
        // Any earlier capture is stopped first, so calling start again replaces the pipeline,
        // block and buffer size.
        stop();
        GstElement* source = makeCaptureSource(uid_);
        if (!source) return NSError{"com.apple.coreaudio.avfaudio", -10868, "The audio input is not available"};
        std::string description =
            "audioconvert ! audioresample ! capsfilter caps=audio/x-raw,format=F32LE,"
            "layout=interleaved,rate=" +
            std::to_string(int(format_->sampleRate())) + ",channels=" + std::to_string(format_->channelCount()) +
            " ! appsink name=sink sync=false max-buffers=50 drop=true";
        GError* error = nullptr;
        GstElement* tail = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
        if (error) g_error_free(error);
        if (!tail) {
            // The source was never added to a bin, so its floating reference is sunk and released
            // here.
            gst_object_unref(gst_object_ref_sink(source));
            return NSError{"com.apple.coreaudio.avfaudio", -10868, "The audio converter elements are missing"};
        }
        GstElement* pipeline = gst_pipeline_new("input-tap");
        gst_bin_add_many(GST_BIN(pipeline), source, tail, nullptr);
        if (!gst_element_link(source, tail)) {
            // Both elements belong to the pipeline now, so releasing it frees them too.
            gst_object_unref(pipeline);
            return NSError{"com.apple.coreaudio.avfaudio", -10868, "The audio input cannot be read"};
        }
        auto chunker = std::make_shared<Chunker>();
        chunker->format = format_;
        chunker->bufferSize =
            std::clamp<AVAudioFrameCount>(bufferSize, 16, AVAudioFrameCount(format_->sampleRate() * 2));
        chunker->block = std::move(block);

        // The chunker lives until the capture thread has torn the pipeline down.
        GstElement* sink = gst_bin_get_by_name(GST_BIN(tail), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &onSample;
        // No destroy notify is given, so the sink does not own the Chunker.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, chunker.get(), nullptr);
        gst_object_unref(sink);
        pipeline_ = pipeline;
        chunker_ = std::move(chunker);
        // Only the change to PLAYING is posted, so start returns before capture begins.
        captureThread().post([pipeline] { gst_element_set_state(pipeline, GST_STATE_PLAYING); });
        return std::nullopt;
    }

    void stop() override {
        // Detached first, so once stop returns no block call is running or follows, unless stop
        // was called from inside the block.
        if (chunker_) chunker_->detach();
        if (GstElement* pipeline = std::exchange(pipeline_, nullptr)) {
            // The task owns the Chunker until the pipeline has been set to NULL, so onSample never
            // sees a freed Chunker.
            captureThread().post([pipeline, chunker = std::move(chunker_)] {
                gst_element_set_state(pipeline, GST_STATE_NULL);
                gst_object_unref(pipeline);
            });
        }
        chunker_.reset();
    }

private:
    const std::string uid_;
    const std::shared_ptr<const AVAudioFormat> format_;
    GstElement* pipeline_ = nullptr;
    std::shared_ptr<Chunker> chunker_;
};

}  // namespace

std::unique_ptr<InputCapture> makeInputTap(const std::string& inputUID) {
    GstElement* source = makeCaptureSource(inputUID);
    if (!source) return nullptr;
    // The floating reference is sunk so the unref below frees this source; it serves only the
    // probe, and start makes its own.
    gst_object_ref_sink(source);
    auto format = probeFormat(source);
    gst_object_unref(source);
    if (!format) return nullptr;
    return std::make_unique<GstInputTap>(inputUID, std::move(format));
}

}  // namespace platform::gst
