#include "platform/gst/GstDecodeBranch.h"

#include <cmath>
#include <cstring>

#include <gst/audio/audio.h>
#include <gst/base/gstbaseparse.h>

#include "platform/gst/GstErrors.h"
#include "platform/gst/GstLink.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/UriGuard.h"

namespace platform::gst {

namespace {

bool isAudio(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    bool audio = caps && !gst_caps_is_empty(caps) &&
                 g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps) gst_caps_unref(caps);
    return audio;
}

GstCaps* outputCaps(bool floats) {
    return gst_caps_from_string(floats ? "audio/x-raw,format=F32LE,layout=interleaved"
                                       : "audio/x-raw,format={S16LE,F32LE},layout=interleaved");
}

bool isInterleavedFloat(const GstAudioInfo& info) {
    return GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32LE &&
           GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_INTERLEAVED;
}

// The branch's bin marks each error posted inside it with the branch's
// serial as the error goes by, on the posting thread: by the time the
// renderer reads it, the element that posted it may have left the branch
// (decodebin removes an element that failed while it plugged, and posts its
// error afterwards), or the branch may have left the pipeline.
//
// A next item's branch hands its errors on as element messages instead
// (kNextErrorMessage, the error inside): a bin that sees an error cancels
// the state change it is waiting for, so the error of a next item that
// failed while the open one prerolled after a seek left the pipeline without
// the ASYNC_DONE of that preroll, and the seek never completed.
GstBinClass* binClass = nullptr;
constexpr const char* kBranchField = "corvessa-branch";

GQuark branchQuark() {
    static const GQuark quark = g_quark_from_static_string(kBranchField);
    return quark;
}

void handleBranchMessage(GstBin* bin, GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        auto* branch = static_cast<DecodeBranch*>(g_object_get_qdata(G_OBJECT(bin), branchQuark()));
        if (!branch) return binClass->handle_message(bin, message);  // the branch is gone
        message = gst_message_make_writable(message);
        gst_structure_set(gst_message_writable_structure(message), kBranchField, G_TYPE_UINT64, branch->serial(),
                          nullptr);
        if (branch->isNext()) {
            GstStructure* body = gst_structure_new(kNextErrorMessage, kBranchField, G_TYPE_UINT64, branch->serial(),
                                                   "error", GST_TYPE_MESSAGE, message, nullptr);
            gst_message_unref(message);
            message = gst_message_new_element(GST_OBJECT(bin), body);
        }
    }
    binClass->handle_message(bin, message);
}

// A next item's branch does not hold up the pipeline's own state changes:
// still starting (its server may trickle), it answers each one with ASYNC,
// and the pipeline, which gets no message of its own from the branch (the
// branch handles its starting itself), takes the change as done and tries
// again at once, in a loop that keeps a core busy and the open item from
// playing until the next one starts. The branch gets where the pipeline
// asked once it has started, as before.
GstStateChangeReturn setBranchState(GstElement* element, GstState state) {
    GstStateChangeReturn result = GST_ELEMENT_CLASS(binClass)->set_state(element, state);
    auto* branch = static_cast<DecodeBranch*>(g_object_get_qdata(G_OBJECT(element), branchQuark()));
    if (result == GST_STATE_CHANGE_ASYNC && branch && branch->isNext()) return GST_STATE_CHANGE_SUCCESS;
    return result;
}

GstElement* makeBranchBin(DecodeBranch* branch) {
    static const GType type = [] {
        GTypeQuery bin;
        g_type_query(GST_TYPE_BIN, &bin);
        GTypeInfo info{};
        info.class_size = guint16(bin.class_size);
        info.instance_size = guint16(bin.instance_size);
        info.class_init = [](gpointer klass, gpointer) {
            binClass = GST_BIN_CLASS(g_type_class_peek_parent(klass));
            GST_BIN_CLASS(klass)->handle_message = handleBranchMessage;
            GST_ELEMENT_CLASS(klass)->set_state = setBranchState;
        };
        return g_type_register_static(GST_TYPE_BIN, "CorvessaBranchBin", &info, GTypeFlags(0));
    }();
    GstElement* bin = GST_ELEMENT(g_object_new(type, nullptr));
    gst_object_set_name(GST_OBJECT(bin), nullptr);  // a unique default name
    g_object_set_qdata(G_OBJECT(bin), branchQuark(), branch);
    return bin;
}

guint64 nextSerial() {
    static std::atomic<guint64> next{1};
    return next++;
}

}  // namespace

std::optional<guint64> DecodeBranch::branchOf(GstMessage* message) {
    guint64 serial = 0;
    const GstStructure* body = gst_message_get_structure(message);
    if (body && gst_structure_get_uint64(body, kBranchField, &serial)) return serial;
    return std::nullopt;
}

DecodeBranch::DecodeBranch(GstElement* pipeline, GstElement* concat, const MediaRequest& request,
                           MTAudioProcessingTapRef tap, const std::atomic<float>& gain, bool holdEnd,
                           bool floatsOnly, bool asNext)
    : request_(request),
      stream_(isHttpRequest(request)),
      floatsOnly_(floatsOnly),
      gain_(gain),
      pipeline_(pipeline),
      concat_(concat),
      tap_(std::move(tap)),
      serial_(nextSerial()),
      next_(asNext) {
    gst_audio_info_init(&info_);
    bin_ = makeBranchBin(this);
    g_object_set(bin_, "async-handling", TRUE, nullptr);
    GstElement* decoder = makeDecoder();
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    format_ = gst_element_factory_make("capsfilter", nullptr);
    // A tap that goes and the next that comes turn the filter from floats
    // to either format and back quicker than the decoder side follows: the
    // format it sends meanwhile answers the filter of a moment before, and
    // is let through (the tap converts it) instead of failing the stream.
    gst_util_set_object_arg(G_OBJECT(format_), "caps-change-mode", "delayed");
    setFloatOutput(tap_.load() != nullptr);
    gst_bin_add_many(GST_BIN(bin_), convert, format_, nullptr);
    linkInOrder({convert, format_});
    audioInput_ = gst_element_get_static_pad(convert, "sink");

    GstPad* formatOut = gst_element_get_static_pad(format_, "src");
    gst_pad_add_probe(formatOut,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                      GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      &DecodeBranch::onData, this, nullptr);
    output_ = gst_ghost_pad_new("src", formatOut);
    gst_object_unref(formatOut);
    if (holdEnd) this->holdEnd();
    gst_element_add_pad(bin_, output_);  // the bin owns the ghost pad

    // The first audio stream plays; others, and non-audio streams, are left out.
    g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                         auto* self = static_cast<DecodeBranch*>(data);
                         if (isAudio(pad) && !gst_pad_is_linked(self->audioInput_))
                             gst_pad_link(pad, self->audioInput_);
                     }),
                     this);
    g_signal_connect(decoder, "no-more-pads", G_CALLBACK(+[](GstElement* bin, gpointer data) {
                         auto* self = static_cast<DecodeBranch*>(data);
                         if (gst_pad_is_linked(self->audioInput_)) return;
                         self->noAudio_ = true;
                         GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_WRONG_TYPE,
                                                             "The media has no audio.");
                         gst_element_post_message(bin, gst_message_new_error(GST_OBJECT(bin), error, nullptr));
                         g_error_free(error);
                     }),
                     this);
    // Offered the caps of every stream it finds, outermost first.
    g_signal_connect(decoder, "autoplug-continue", G_CALLBACK(+[](GstElement*, GstPad*, GstCaps* caps, gpointer data) {
                         auto* self = static_cast<DecodeBranch*>(data);
                         TagFormat none = TagFormat::None;
                         if (TagFormat found = formatOfCaps(caps); found != TagFormat::None) {
                             self->tagFormat_.compare_exchange_strong(none, found);
                         }
                         return gboolean(TRUE);
                     }),
                     this);
    g_signal_connect(bin_, "deep-element-added", G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer data) {
                         auto* self = static_cast<DecodeBranch*>(data);
                         GstElementFactory* factory = gst_element_get_factory(element);
                         if (factory && std::strcmp(GST_OBJECT_NAME(factory), "icydemux") == 0) self->icy_ = true;
                         // A source an adaptive demuxer makes for the segments of a
                         // playlist asks the same server as the playlist did.
                         if (GST_IS_URI_HANDLER(element) &&
                             gst_uri_handler_get_uri_type(GST_URI_HANDLER(element)) == GST_URI_SRC) {
                             configureSource(element, self->request_);
                         }
                         if (GST_IS_BASE_PARSE(element)) {
                             std::lock_guard lock(self->mutex_);
                             if (!self->parser_) self->parser_ = GST_ELEMENT(gst_object_ref(element));
                         }
                     }),
                     this);

    gst_object_ref(bin_);
    gst_bin_add(GST_BIN(pipeline_), bin_);
    concatPad_ = gst_element_request_pad_simple(concat_, "sink_%u");
    gst_pad_link_full(output_, concatPad_, GST_PAD_LINK_CHECK_NOTHING);
    // A branch that cannot start (a next item whose file is gone) stays out of
    // the pipeline's own state changes, which may already be going on on
    // another thread: taken along, it would refuse every one of them, and the
    // item that plays could neither play, pause nor stop.
    started_ = gst_element_sync_state_with_parent(bin_);
    if (!started_) gst_element_set_locked_state(bin_, TRUE);
}

// A local file is read by a filesrc made here, in front of a decodebin:
// what uridecodebin would build for it, without its search of every element
// factory for one that handles the URI. Other sources come from
// uridecodebin, which also buffers network streams.
GstElement* DecodeBranch::makeDecoder() {
    if (request_.url.isFileURL()) {
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        GError* error = nullptr;
        if (!gst_uri_handler_set_uri(GST_URI_HANDLER(source), request_.url.absoluteString().c_str(), &error)) {
            g_clear_error(&error);  // the pinned file then fails to open, with the source's own error
        }
        setupSource(source);
        gst_bin_add_many(GST_BIN(bin_), source, decoder, nullptr);
        linkInOrder({source, decoder});
        return decoder;
    }
    refuseLocalUriSources();
    GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
    g_object_set(decoder, "uri", request_.url.absoluteString().c_str(), nullptr);
    g_signal_connect(decoder, "source-setup", G_CALLBACK(+[](GstElement*, GstElement* source, gpointer data) {
                         static_cast<DecodeBranch*>(data)->setupSource(source);
                     }),
                     this);
    gst_bin_add(GST_BIN(bin_), decoder);
    return decoder;
}

void DecodeBranch::setupSource(GstElement* source) {
    configureSource(source, request_);
    file_.pin(source);
    watchStreamHead(source);
    std::lock_guard lock(mutex_);
    if (source_) gst_object_unref(source_);
    source_ = GST_ELEMENT(gst_object_ref(source));
}

DecodeBranch::~DecodeBranch() {
    // The pipeline may be changing its children's states on a thread of
    // its own: take the branch out of that first, so it is not set going
    // again after it stopped (and disposed of, still running, there).
    gst_element_set_locked_state(bin_, TRUE);
    // Out of the pipeline before it stops: data refused on the way out makes
    // its elements post errors, which must not reach the pipeline (a bin that
    // sees an error from any child fails the state change under way, and the
    // open item would never finish prerolling).
    gst_bin_remove(GST_BIN(pipeline_), bin_);
    // Releasing the pad wakes a streaming thread that waits in concat for
    // its turn; stopping the bin then joins it.
    gst_element_release_request_pad(concat_, concatPad_);
    gst_object_unref(concatPad_);
    if (gst_element_set_state(bin_, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE) {
        // A next item's branch whose decoder failed while it started still
        // waits for it (its errors went on without passing through it) and
        // refuses to go down: its elements go one by one, then the bin.
        GstIterator* children = gst_bin_iterate_elements(GST_BIN(bin_));
        gst_iterator_foreach(
            children,
            [](const GValue* child, gpointer) {
                gst_element_set_state(GST_ELEMENT(g_value_get_object(child)), GST_STATE_NULL);
            },
            nullptr);
        gst_iterator_free(children);
        changeState(bin_, GST_STATE_NULL, "closing decode branch");
    }
    gst_object_unref(audioInput_);
    if (toFloat_) gst_audio_converter_free(toFloat_);
    if (fromFloat_) gst_audio_converter_free(fromFloat_);
    std::lock_guard lock(mutex_);
    if (source_) gst_object_unref(source_);
    if (parser_) gst_object_unref(parser_);
    g_object_set_qdata(G_OBJECT(bin_), branchQuark(), nullptr);
    gst_object_unref(bin_);
}

void DecodeBranch::setTap(MTAudioProcessingTapRef tap) {
    bool had = tap_.load() != nullptr;
    bool has = tap != nullptr;
    // Floats asked for before the tap is there, and the decoder's own format
    // only once it is gone: the caps filter itself never waits on the
    // streaming thread, the renegotiation happens there at its next buffer.
    if (has && !had) setFloatOutput(true);
    tap_.store(std::move(tap));
    if (had && !has) setFloatOutput(false);
}

void DecodeBranch::setFloatOutput(bool floats) {
    GstCaps* caps = outputCaps(floats || floatsOnly_);
    g_object_set(format_, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

bool DecodeBranch::holdEnd() {
    GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(output_));
    if (!endHold_) {
        endHold_ = gst_pad_add_probe(
            target, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            [](GstPad*, GstPadProbeInfo* info, gpointer) {
                bool end = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS;
                return end ? GST_PAD_PROBE_OK : GST_PAD_PROBE_PASS;
            },
            nullptr, nullptr);
    }
    gst_object_unref(target);
    holding_ = true;
    // The data probe marks an EOS it sees without the hold in place. An EOS
    // marked so here may still sit at the hold: releasing lets it go, as
    // the answer says.
    if (!endPassed_) return true;
    releaseEnd();
    return false;
}

void DecodeBranch::releaseEnd() {
    holding_ = false;
    if (!endHold_) return;
    GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(output_));
    gst_pad_remove_probe(target, endHold_);
    gst_object_unref(target);
    endHold_ = 0;
}

bool DecodeBranch::isActive() const {
    GstPad* active = nullptr;
    g_object_get(concat_, "active-pad", &active, nullptr);
    if (active) gst_object_unref(active);
    return active == concatPad_;
}

bool DecodeBranch::contains(GstObject* object) const {
    return object && (object == GST_OBJECT(bin_) || gst_object_has_as_ancestor(object, GST_OBJECT(bin_)));
}

GstPadProbeReturn DecodeBranch::onData(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<DecodeBranch*>(data);
    // Its stream starting is the first thing to come out (concat holds a
    // branch that is not yet its turn right there): decodebin starts it once
    // it has put together a decoder for the stream.
    bool started = (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) &&
                   (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START ||
                    GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS);
    if (((info->type & GST_PAD_PROBE_TYPE_BUFFER) || started) && !self->flowing_.load(std::memory_order_relaxed) &&
        !self->flowing_.exchange(true)) {
        gst_element_post_message(self->bin_, gst_message_new_application(
                                                 GST_OBJECT(self->bin_), gst_structure_new_empty(kBranchFlowingMessage)));
    }
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !self->holding_) self->endPassed_ = true;
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) self->endPassed_ = false;
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (!caps || !gst_audio_info_from_caps(&self->info_, caps)) gst_audio_info_init(&self->info_);
        }
        return GST_PAD_PROBE_OK;
    }
    bool tapped = self->tap_.load(std::memory_order_relaxed) != nullptr;
    float gain = self->gain_.load(std::memory_order_relaxed);
    if (!tapped && gain == 1.0f) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    if (tapped) self->process(buffer);
    if (gain != 1.0f) self->applyGain(buffer, gain);
    return GST_PAD_PROBE_OK;
}

// The branch hands on 16-bit integers or floats (see outputCaps).
void DecodeBranch::applyGain(GstBuffer* buffer, float gain) {
    GstAudioFormat format = GST_AUDIO_INFO_FORMAT(&info_);
    if (format != GST_AUDIO_FORMAT_S16LE && format != GST_AUDIO_FORMAT_F32LE) return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return;
    if (format == GST_AUDIO_FORMAT_F32LE) {
        auto* samples = reinterpret_cast<float*>(map.data);
        for (gsize i = 0, n = map.size / sizeof(float); i < n; ++i) samples[i] *= gain;
    } else {
        // The gain is at most 1: the product stays in range.
        auto* samples = reinterpret_cast<gint16*>(map.data);
        for (gsize i = 0, n = map.size / sizeof(gint16); i < n; ++i) {
            samples[i] = gint16(std::lround(float(samples[i]) * gain));
        }
    }
    gst_buffer_unmap(buffer, &map);
}

void DecodeBranch::process(GstBuffer* buffer) {
    MTAudioProcessingTapRef tap = tap_.load();
    const GstAudioInfo& info = info_;
    if (!tap || GST_AUDIO_INFO_CHANNELS(&info) <= 0 || GST_AUDIO_INFO_LAYOUT(&info) != GST_AUDIO_LAYOUT_INTERLEAVED) {
        return;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) return;
    MTAudioProcessingTapFlags flags =
        GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT) ? kMTAudioProcessingTapFlag_StartOfStream : 0;
    if (isInterleavedFloat(info)) {
        // GStreamer allocates buffer memory suitably aligned for floats.
        tap->processInterleaved(reinterpret_cast<float*>(map.data), map.size, GST_AUDIO_INFO_RATE(&info),
                                uint32_t(GST_AUDIO_INFO_CHANNELS(&info)), flags);
    } else {
        processConverted(tap, map, flags);
    }
    gst_buffer_unmap(buffer, &map);
}

void DecodeBranch::processConverted(const MTAudioProcessingTapRef& tap, GstMapInfo& map,
                                    MTAudioProcessingTapFlags flags) {
    const GstAudioInfo& info = info_;
    int channels = GST_AUDIO_INFO_CHANNELS(&info);
    if (!toFloat_ || !fromFloat_ || !gst_audio_info_is_equal(&converted_, &info)) {
        if (toFloat_) gst_audio_converter_free(toFloat_);
        if (fromFloat_) gst_audio_converter_free(fromFloat_);
        toFloat_ = fromFloat_ = nullptr;
        GstAudioInfo floats;
        gst_audio_info_set_format(&floats, GST_AUDIO_FORMAT_F32LE, GST_AUDIO_INFO_RATE(&info), channels, info.position);
        // No dither and no noise shaping: a tap that changes nothing gives
        // back the very samples it was given.
        converted_ = info;
        toFloat_ = gst_audio_converter_new(GST_AUDIO_CONVERTER_FLAG_NONE, &converted_, &floats, nullptr);
        fromFloat_ = gst_audio_converter_new(
            GST_AUDIO_CONVERTER_FLAG_NONE, &floats, &converted_,
            gst_structure_new("config", GST_AUDIO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_AUDIO_DITHER_METHOD,
                              GST_AUDIO_DITHER_NONE, GST_AUDIO_CONVERTER_OPT_NOISE_SHAPING_METHOD,
                              GST_TYPE_AUDIO_NOISE_SHAPING_METHOD, GST_AUDIO_NOISE_SHAPING_NONE, nullptr));
        if (!toFloat_ || !fromFloat_) return;
    }
    gsize frames = map.size / gsize(GST_AUDIO_INFO_BPF(&info));
    floats_.resize(frames * gsize(channels));
    gpointer in[] = {map.data};
    gpointer out[] = {floats_.data()};
    if (!gst_audio_converter_samples(toFloat_, GST_AUDIO_CONVERTER_FLAG_NONE, in, frames, out, frames)) return;
    tap->processInterleaved(floats_.data(), floats_.size() * sizeof(float), GST_AUDIO_INFO_RATE(&info),
                            uint32_t(channels), flags);
    gpointer back[] = {floats_.data()};
    gst_audio_converter_samples(fromFloat_, GST_AUDIO_CONVERTER_FLAG_NONE, back, frames, in, frames);
}

std::pair<gint64, gint64> DecodeBranch::sourceProgress() const {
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

CMTime DecodeBranch::duration() const {
    gint64 duration = -1;
    if (gst_pad_query_duration(output_, GST_FORMAT_TIME, &duration) && duration > 0) {
        return timeFromNanoseconds(guint64(duration));
    }
    return estimatedDuration();
}

// The parser's own estimate comes only after a second or so of frames;
// until then its conversion of the stream's length in bytes (what reaches
// it, tags left out) at the bit rate of the frames parsed so far stands in.
// Exact for a constant bit rate; a variable one is as good as its start.
CMTime DecodeBranch::estimatedDuration() const {
    GstElement* parser = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (parser_) parser = GST_ELEMENT(gst_object_ref(parser_));
    }
    gint64 bytes = -1, duration = -1;
    if (parser) {
        GstPad* in = gst_element_get_static_pad(parser, "sink");
        GstPad* out = gst_element_get_static_pad(parser, "src");
        if (in && out && gst_pad_peer_query_duration(in, GST_FORMAT_BYTES, &bytes) && bytes > 0 &&
            !gst_pad_query_convert(out, GST_FORMAT_BYTES, bytes, GST_FORMAT_TIME, &duration)) {
            duration = -1;
        }
        if (in) gst_object_unref(in);
        if (out) gst_object_unref(out);
        gst_object_unref(parser);
    }
    // Live streams, and network streams of unknown length, have none.
    return duration > 0 ? timeFromNanoseconds(guint64(duration)) : CMTime::indefinite();
}

std::vector<CMTimeRange> DecodeBranch::seekableRanges(CMTime duration) const {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    std::vector<CMTimeRange> ranges;
    if (gst_pad_query(output_, query)) {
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
