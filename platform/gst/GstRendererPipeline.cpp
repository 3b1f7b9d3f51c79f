#include "platform/gst/GstRendererPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/MediaBackend.h"
#include "platform/gst/GstErrors.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"

namespace platform::gst {

namespace {

// soundtouch's pitch element takes factors in [0.1, 10].
constexpr double kMinPitch = 0.1;
constexpr double kMaxPitch = 10.0;

bool isAudio(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    bool audio = caps && !gst_caps_is_empty(caps) &&
                 g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps) gst_caps_unref(caps);
    return audio;
}

}  // namespace

RenderPipeline::RenderPipeline(const MediaRequest& request, const AudioOutput& output,
                               AVAudioTimePitchAlgorithm algorithm)
    : request_(request), stream_(isHttpRequest(request)) {
    pipeline_ = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
    g_object_set(decoder, "uri", request_.url.absoluteString().c_str(), nullptr);

    GstElement* tempo = nullptr;
    if (algorithm == AVAudioTimePitchAlgorithm::Varispeed) tempo = pitch_ = gst_element_factory_make("pitch", nullptr);
    if (!tempo) tempo = gst_element_factory_make("scaletempo", nullptr);
    GstElement* convertIn = gst_element_factory_make("audioconvert", nullptr);
    GstElement* convertOut = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    volume_ = gst_element_factory_make("volume", nullptr);
    GstElement* sink = output.makeSink();
    gst_bin_add_many(GST_BIN(pipeline_), decoder, convertIn, tempo, convertOut, resample, volume_, sink, nullptr);
    gst_element_link_many(convertIn, tempo, convertOut, resample, volume_, sink, nullptr);
    audioInput_ = gst_element_get_static_pad(convertIn, "sink");

    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &RenderPipeline::forwardTags, sink, nullptr);
    gst_pad_add_probe(
        sinkPad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo*, gpointer self) {
            static_cast<RenderPipeline*>(self)->lastOutput_ = g_get_monotonic_time();
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(sinkPad);

    g_signal_connect(decoder, "source-setup", G_CALLBACK(+[](GstElement*, GstElement* source, gpointer data) {
                         auto* self = static_cast<RenderPipeline*>(data);
                         configureSource(source, self->request_);
                         self->file_.pin(source);
                         std::lock_guard lock(self->mutex_);
                         if (self->source_) gst_object_unref(self->source_);
                         self->source_ = GST_ELEMENT(gst_object_ref(source));
                     }),
                     this);
    // The first audio stream plays; others, and non-audio streams, are left out.
    g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         auto* self = static_cast<RenderPipeline*>(data);
                         if (isAudio(pad) && !gst_pad_is_linked(self->audioInput_)) gst_pad_link(pad, self->audioInput_);
                     }),
                     this);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(+[](GstElement* element, gpointer data) {
                         auto* self = static_cast<RenderPipeline*>(data);
                         if (gst_pad_is_linked(self->audioInput_)) return;
                         GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE,
                                                             "The media has no audio.");
                         gst_element_post_message(element, gst_message_new_error(GST_OBJECT(element), error, nullptr));
                         g_error_free(error);
                     }),
                     this);
    g_signal_connect(pipeline_, "deep-element-added",
                     G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer self) {
                         static_cast<RenderPipeline*>(self)->elementAdded(element);
                     }),
                     this);
}

void RenderPipeline::elementAdded(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "icydemux") == 0) icy_ = true;
}

std::pair<gint64, gint64> RenderPipeline::sourceProgress() const {
    GstElement* source = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (source_) source = GST_ELEMENT(gst_object_ref(source_));
    }
    gint64 offset = -1, length = -1;
    if (source) {
        if (!gst_element_query_position(source, GST_FORMAT_BYTES, &offset)) offset = -1;
        if (!gst_element_query_duration(source, GST_FORMAT_BYTES, &length)) length = -1;
        gst_object_unref(source);
    }
    return {offset, length};
}

RenderPipeline::~RenderPipeline() {
    changeState(pipeline_, GST_STATE_NULL, "closing pipeline");
    if (source_) gst_object_unref(source_);
    gst_object_unref(audioInput_);
    gst_object_unref(pipeline_);
}

GstBus* RenderPipeline::bus() const { return gst_element_get_bus(pipeline_); }

GstPadProbeReturn RenderPipeline::forwardTags(GstPad*, GstPadProbeInfo* info, gpointer sink) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_TAG) return GST_PAD_PROBE_OK;
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    GstStructure* body = gst_structure_new(kTagsMessage, "tags", GST_TYPE_TAG_LIST, tags, nullptr);
    gst_element_post_message(GST_ELEMENT(sink), gst_message_new_application(GST_OBJECT(sink), body));
    return GST_PAD_PROBE_OK;
}

void RenderPipeline::setVolume(float volume, bool muted) {
    if (std::isnan(volume)) volume = 1;
    g_object_set(volume_, "volume", std::clamp(double(volume), 0.0, 1.0), "mute", muted ? TRUE : FALSE, nullptr);
}

bool RenderPipeline::seek(double rate, gint64 position, bool accurate) {
    // The tempo filters overrun their buffers at huge rates: never hand them
    // more than the renderer's range, whoever asks.
    if (!std::isfinite(rate) || rate == 0) rate = 1;
    rate = std::copysign(std::clamp(std::abs(rate), double(kMinimumPlaybackRate), double(kMaximumPlaybackRate)), rate);
    if (pitch_) g_object_set(pitch_, "pitch", float(std::clamp(std::abs(rate), kMinPitch, kMaxPitch)), nullptr);
    auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH |
                              (accurate ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST));
    if (rate > 0) {
        return gst_element_seek(pipeline_, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE,
                                GST_CLOCK_TIME_NONE);
    }
    return gst_element_seek(pipeline_, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, position);
}

std::optional<gint64> RenderPipeline::position() const {
    gint64 position = -1;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0) return position;
    return std::nullopt;
}

CMTime RenderPipeline::duration() const {
    gint64 duration = -1;
    if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0) {
        return timeFromNanoseconds(guint64(duration));
    }
    // Live streams, and network streams of unknown length.
    return CMTime::indefinite();
}

std::vector<CMTimeRange> RenderPipeline::seekableRanges(CMTime duration) const {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    std::vector<CMTimeRange> ranges;
    if (gst_element_query(pipeline_, query)) {
        gboolean seekable = FALSE;
        gint64 start = 0, end = -1;
        gst_query_parse_seeking(query, nullptr, &seekable, &start, &end);
        CMTime stop = end > 0 ? timeFromNanoseconds(guint64(end)) : duration;
        if (seekable && stop.isNumeric()) {
            CMTime begin = timeFromNanoseconds(guint64(std::max<gint64>(start, 0)));
            ranges.push_back({begin, CMTime::make(stop.value - begin.value, GST_SECOND)});
        }
    }
    gst_query_unref(query);
    return ranges;
}

}  // namespace platform::gst
