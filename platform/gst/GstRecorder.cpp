#include "platform/gst/GstRecorder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <gst/gst.h>

#include "platform/gst/GstCaptureSource.h"
#include "platform/gst/LivePipelines.h"

namespace platform::gst {
namespace {

using namespace std::chrono_literals;

// How long a take may take to drain and finalise after its end.
constexpr auto kFinaliseTimeout = 5s;
// How long a stop waits for the first audio of a take that has none yet.
constexpr auto kFirstFramesTimeout = 1s;
// How long a take waits for the one before it on the same file: longer
// than that one's end can take (its first audio, then its finalising).
constexpr auto kPreviousTakeTimeout = kFirstFramesTimeout + kFinaliseTimeout + 1s;
constexpr float kSilenceDb = -160.0f;

NSError recorderError(std::string description) { return NSError{"NSOSStatusErrorDomain", -1, std::move(description)}; }

// The raw format the encoder takes, and the encoder/muxer description.
struct EncoderChain {
    std::string rawFormat;
    std::string elements;
};

EncoderChain encoderChain(const RecorderFormat& f) {
    switch (f.codec) {
        case RecorderCodec::AAC: {
            std::string rate = f.bitRate > 0 ? " bitrate=" + std::to_string(f.bitRate) : "";
            return {"S16LE", "voaacenc" + rate + " ! mp4mux"};
        }
        case RecorderCodec::ALAC: return {f.bitDepth > 16 ? "S32LE" : "S16LE", "avenc_alac ! mp4mux"};
        case RecorderCodec::FLAC: return {f.bitDepth > 16 ? "S24_32LE" : "S16LE", "flacenc"};
        case RecorderCodec::ULaw: return {"S16LE", "mulawenc ! wavenc"};
        case RecorderCodec::ALaw: return {"S16LE", "alawenc ! wavenc"};
        case RecorderCodec::LinearPCM: break;
    }
    if (f.container == RecorderContainer::AIFF) {
        const char* raw = f.bitDepth == 8 ? "S8" : f.bitDepth == 24 ? "S24BE" : f.bitDepth == 32 ? "S32BE" : "S16BE";
        return {raw, "aiffmux"};
    }
    if (f.isFloat) return {f.bitDepth == 64 ? "F64LE" : "F32LE", "wavenc"};
    const char* raw = f.bitDepth == 8 ? "U8" : f.bitDepth == 24 ? "S24LE" : f.bitDepth == 32 ? "S32LE" : "S16LE";
    return {raw, "wavenc"};
}

// The channel positions of the take's raw audio. GStreamer's default for
// three channels is left, right and LFE, which the FLAC encoder does not
// take (its three are left, right and centre); handed that, it wrote one
// channel. Other counts keep the default.
std::string channelMask(const RecorderFormat& f) {
    if (f.codec == RecorderCodec::FLAC && f.channels == 3) return ",channel-mask=(bitmask)0x7";
    return "";
}

float clampDb(double db) { return std::isfinite(db) ? float(std::clamp(db, -160.0, 0.0)) : kSilenceDb; }

std::vector<float> levelValues(const GstStructure* s, const char* field) {
    std::vector<float> out;
    const GValue* v = gst_structure_get_value(s, field);
    if (!v) return out;
    if (GST_VALUE_HOLDS_ARRAY(v)) {
        for (guint i = 0; i < gst_value_array_get_size(v); ++i)
            out.push_back(clampDb(g_value_get_double(gst_value_array_get_value(v, i))));
        return out;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (G_VALUE_HOLDS(v, g_value_array_get_type())) {
        auto* array = static_cast<GValueArray*>(g_value_get_boxed(v));
        for (guint i = 0; array && i < array->n_values; ++i)
            out.push_back(clampDb(g_value_get_double(g_value_array_get_nth(array, i))));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return out;
}

class GstRecorder final : public RecordingSession, public std::enable_shared_from_this<GstRecorder> {
public:
    GstRecorder(std::string path, const RecorderFormat& format, std::string uid,
                std::shared_ptr<RecordingListener> listener)
        : path_(std::move(path)),
          format_(format),
          uid_(std::move(uid)),
          listener_(std::move(listener)),
          bytesPerFrame_(4 * uint64_t(format.channels)) {}

    void start(std::shared_ptr<RecordingSession> after) override {
        {
            std::lock_guard lock(mutex_);
            if (started_) return;
            started_ = true;
        }
        std::thread([self = shared_from_this(), after = std::move(after)]() mutable {
            self->run(std::move(after));
        }).detach();
        // At exit a take still open is finished and waited for, so the
        // process does not end in the middle of writing its file.
        const LivePipelines::Token token = LivePipelines::shared().add([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->finish();
                self->waitUntilEnded(kPreviousTakeTimeout);
            }
        });
        bool ended = false;
        {
            std::lock_guard lock(mutex_);
            ended = hasEnded_;
            if (!ended) live_ = token;
        }
        if (ended) LivePipelines::shared().remove(token);
    }

    void setWriting(bool writing) override {
        std::lock_guard lock(mutex_);
        writing_ = writing;
    }

    void setFrameLimit(std::optional<uint64_t> frames) override {
        std::lock_guard lock(mutex_);
        limit_ = frames ? std::optional<uint64_t>(written_ + *frames) : std::nullopt;
    }

    uint64_t framesWritten() const override {
        std::lock_guard lock(mutex_);
        return written_;
    }

    void finish() override {
        std::lock_guard lock(mutex_);
        // Encoders that never saw audio leave no readable file: a take with
        // nothing written yet writes the input's first buffer before it ends
        // (see run), as silence when it is not recording (prepared only,
        // paused, or waiting for a delayed start).
        if (written_ == 0) {
            firstFramesPending_ = true;
            silentFirstFrames_ = !writing_;
            writing_ = true;
        } else {
            writing_ = false;
        }
        finishRequested_ = true;
        wake_.notify_all();
    }

    bool waitUntilEnded(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, timeout, [&] { return hasEnded_ || !started_; });
    }

    void setMetering(bool on) override {
        std::lock_guard lock(mutex_);
        metering_ = on;
        if (!on) levels_ = {};
    }

    MeterLevels levels() const override {
        std::lock_guard lock(mutex_);
        if (!metering_) return {};
        if (levels_.average.empty()) {
            // Nothing measured yet: silence on every channel.
            return MeterLevels{std::vector<float>(size_t(format_.channels), kSilenceDb),
                               std::vector<float>(size_t(format_.channels), kSilenceDb)};
        }
        return levels_;
    }

private:
    GstElement* build(std::string& whyNot) {
        GstElement* source = makeCaptureSource(uid_);
        if (!source) {
            whyNot = "No audio input is available";
            return nullptr;
        }
        EncoderChain chain = encoderChain(format_);
        // The file sink does not preroll: in this live pipeline a first
        // buffer would otherwise wait at the sink for the move to playing,
        // which the end of the stream, sent meanwhile under the pipeline's
        // state lock, holds up for good.
        std::string description =
            "audioconvert ! audioresample ! capsfilter caps=audio/x-raw,format=F32LE,layout=interleaved,rate=" +
            std::to_string(format_.sampleRate) + ",channels=" + std::to_string(format_.channels) +
            channelMask(format_) +
            " ! level name=meter post-messages=true interval=50000000 ! audioconvert ! capsfilter caps=audio/x-raw,format=" +
            chain.rawFormat + " ! " + chain.elements + " ! filesink name=out async=false";
        GError* error = nullptr;
        GstElement* tail = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
        if (!tail) {
            whyNot = std::string("The encoder is not available: ") + (error ? error->message : "unknown");
            if (error) g_error_free(error);
            gst_object_unref(gst_object_ref_sink(source));
            return nullptr;
        }
        if (error) g_error_free(error);
        GstElement* pipeline = gst_pipeline_new("recorder");
        gst_bin_add_many(GST_BIN(pipeline), source, tail, nullptr);
        GstElement* out = gst_bin_get_by_name(GST_BIN(tail), "out");
        g_object_set(out, "location", path_.c_str(), nullptr);
        gst_object_unref(out);
        if (!gst_element_link(source, tail)) {
            whyNot = "The input cannot be connected to the encoder";
            gst_object_unref(pipeline);
            return nullptr;
        }
        GstElement* meter = gst_bin_get_by_name(GST_BIN(tail), "meter");
        GstPad* pad = gst_element_get_static_pad(meter, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &GstRecorder::gate, this, nullptr);
        gst_object_unref(pad);
        pad = gst_element_get_static_pad(meter, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &GstRecorder::quietAtEnd, nullptr, nullptr);
        gst_object_unref(pad);
        gst_object_unref(meter);
        return pipeline;
    }

    // The meter posts a last level at the end of the stream, timed by the
    // stream's segment; a stop before the input's first buffer (soon after
    // prepare) ends a stream that never had one, and GStreamer complains of
    // the missing segment. Nothing reads levels once the take ends.
    static GstPadProbeReturn quietAtEnd(GstPad* pad, GstPadProbeInfo* info, gpointer) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
        if (GstElement* meter = gst_pad_get_parent_element(pad)) {
            g_object_set(meter, "post-messages", FALSE, nullptr);
            gst_object_unref(meter);
        }
        return GST_PAD_PROBE_OK;
    }

    static GstPadProbeReturn gate(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* self = static_cast<GstRecorder*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        uint64_t frames = gst_buffer_get_size(buffer) / self->bytesPerFrame_;
        std::lock_guard lock(self->mutex_);
        if (!self->writing_ || self->limitReached_ || frames == 0) return GST_PAD_PROBE_DROP;
        if (self->limit_ && self->written_ + frames >= *self->limit_) {
            frames = *self->limit_ - self->written_;
            self->limitReached_ = true;
            self->wake_.notify_all();
            if (frames == 0) return GST_PAD_PROBE_DROP;
        }
        buffer = gst_buffer_make_writable(buffer);
        gst_buffer_resize(buffer, 0, gssize(frames * self->bytesPerFrame_));
        if (self->silentFirstFrames_) gst_buffer_memset(buffer, 0, 0, gst_buffer_get_size(buffer));
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(self->written_, GST_SECOND, guint64(self->format_.sampleRate));
        GST_BUFFER_DURATION(buffer) =
            gst_util_uint64_scale(self->written_ + frames, GST_SECOND, guint64(self->format_.sampleRate)) -
            GST_BUFFER_PTS(buffer);
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_OFFSET(buffer) = self->written_;
        GST_BUFFER_OFFSET_END(buffer) = self->written_ + frames;
        if (self->written_ > 0) GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->written_ += frames;
        if (self->firstFramesPending_) {
            self->firstFramesPending_ = false;
            self->silentFirstFrames_ = false;
            self->writing_ = false;
            self->wake_.notify_all();
        }
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }

    static GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer data) {
        auto* self = static_cast<GstRecorder*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_EOS: {
                std::lock_guard lock(self->mutex_);
                self->eos_ = true;
                self->wake_.notify_all();
                break;
            }
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                std::lock_guard lock(self->mutex_);
                if (!self->error_) self->error_ = recorderError(error ? error->message : "Recording failed");
                self->wake_.notify_all();
                if (error) g_error_free(error);
                break;
            }
            case GST_MESSAGE_ELEMENT: {
                const GstStructure* s = gst_message_get_structure(message);
                if (s && gst_structure_has_name(s, "level")) {
                    MeterLevels levels{levelValues(s, "rms"), levelValues(s, "peak")};
                    std::lock_guard lock(self->mutex_);
                    if (self->metering_) self->levels_ = std::move(levels);
                }
                break;
            }
            default: break;
        }
        // Nobody pops this bus: every message ends here.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    // The take's thread.
    void run(std::shared_ptr<RecordingSession> after) {
        if (after) after->waitUntilEnded(kPreviousTakeTimeout);
        std::string whyNot;
        GstElement* pipeline = build(whyNot);
        if (!pipeline) return end(recorderError(whyNot), false);
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, &GstRecorder::onBus, this, nullptr);
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = recorderError("The input or the file cannot be opened");
        }
        std::optional<NSError> error;
        bool finished = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return finishRequested_ || limitReached_ || error_ || eos_; });
            if (!error_ && !eos_) {
                // Encoders that never saw audio leave no readable file (an
                // MPEG-4 file without a sample description, an empty FLAC
                // file): a take stopped before its first buffer takes that
                // buffer first, when the input delivers it soon.
                wake_.wait_for(lock, kFirstFramesTimeout,
                               [&] { return !firstFramesPending_ || error_.has_value() || eos_; });
                firstFramesPending_ = false;
                writing_ = false;
                lock.unlock();
                // The sources end the stream; the muxer then writes its index.
                gst_element_send_event(pipeline, gst_event_new_eos());
                lock.lock();
            }
            finished = wake_.wait_for(lock, kFinaliseTimeout, [&] { return eos_ || error_.has_value(); }) && eos_;
            error = error_;
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        end(error, finished);
    }

    void end(std::optional<NSError> error, bool finished) {
        LivePipelines::Token live = 0;
        {
            std::lock_guard lock(mutex_);
            hasEnded_ = true;
            ended_.notify_all();
            live = std::exchange(live_, 0);
        }
        LivePipelines::shared().remove(live);
        if (error) listener_->recordingFailed(*error);
        else listener_->recordingFinished(finished);
    }

    const std::string path_;
    const RecorderFormat format_;
    const std::string uid_;
    const std::shared_ptr<RecordingListener> listener_;
    const uint64_t bytesPerFrame_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    bool started_ = false;
    bool writing_ = false;
    bool finishRequested_ = false;
    bool firstFramesPending_ = false;  // stopped before any frame was written
    bool silentFirstFrames_ = false;   // ... and while not recording
    bool limitReached_ = false;
    bool eos_ = false;
    bool hasEnded_ = false;
    LivePipelines::Token live_ = 0;  // the exit's hold on the take, until it ends
    bool metering_ = false;
    std::optional<NSError> error_;
    std::optional<uint64_t> limit_;
    uint64_t written_ = 0;
    MeterLevels levels_;
};

}  // namespace

std::shared_ptr<RecordingSession> makeRecorder(const std::string& path, const RecorderFormat& format,
                                               const std::string& inputUID,
                                               std::shared_ptr<RecordingListener> listener) {
    return std::make_shared<GstRecorder>(path, format, inputUID, std::move(listener));
}

}  // namespace platform::gst
