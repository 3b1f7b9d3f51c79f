/*
 * Builds one item's audio pipeline, a DecodeBranch feeding concat, then the tempo filter, then the
 * output sink, and steers it for the renderer. The constructor links the fixed elements and
 * creates the current branch. appendNext, adoptNext and dropNext move a following item's branch
 * through its life, and the destructor tears them down in a fixed order. seek clamps the rate
 * before the pipeline sees it. stopWithError stops in two steps so it can pick the most telling
 * error from the bus. Pad probes on the sink record when data last arrived and repost tag and TOC
 * events as bus messages.
 */
#include "platform/gst/GstRendererPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gst/base/gstbasesrc.h>

#include "platform/MediaBackend.h"
#include "platform/gst/GstErrors.h"
#include "platform/gst/GstLink.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"

namespace platform::gst {

namespace {

// soundtouch's pitch element takes factors in [0.1, 10].
constexpr double kMinPitch = 0.1;
constexpr double kMaxPitch = 10.0;

}  // namespace

RenderPipeline::RenderPipeline(const MediaRequest& request, const AudioOutput& output,
                               AVAudioTimePitchAlgorithm algorithm, MTAudioProcessingTapRef tap, bool holdEnd) {
    // The floating reference is sunk so the pipeline is owned here; it is released at the end of
    // the destructor.
    pipeline_ = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    concat_ = gst_element_factory_make("concat", nullptr);

    GstElement* tempo = nullptr;
    // If the pitch element cannot be made, scaletempo is used instead and pitch_ stays null, so
    // the branches are told there is no pitch element.
    if (algorithm == AVAudioTimePitchAlgorithm::Varispeed) tempo = pitch_ = gst_element_factory_make("pitch", nullptr);
    if (!tempo) tempo = gst_element_factory_make("scaletempo", nullptr);
    GstElement* sink = output.makeSink();
    gst_bin_add_many(GST_BIN(pipeline_), concat_, tempo, sink, nullptr);
    linkInOrder({concat_, tempo, sink});

    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &RenderPipeline::forwardTags, sink, nullptr);
    // Runs on the streaming thread for every buffer or list that reaches the sink; the atomic lets
    // lastOutput() read it from the renderer's thread.
    gst_pad_add_probe(
        sinkPad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo*, gpointer self) {
            static_cast<RenderPipeline*>(self)->lastOutput_ = g_get_monotonic_time();
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
    gst_object_unref(sinkPad);

    // Created after pitch_ is settled because the branch is told whether it exists; gain_ is
    // shared with the branch, so a later setVolume reaches it.
    current_ =
        std::make_unique<DecodeBranch>(pipeline_, concat_, request, std::move(tap), gain_, holdEnd, pitch_ != nullptr);
}

bool RenderPipeline::appendNext(const MediaRequest& request, MTAudioProcessingTapRef tap) {
    // Any earlier next branch goes first, so only one follows the current branch behind concat.
    dropNext();
    next_ = std::make_unique<DecodeBranch>(pipeline_, concat_, request, std::move(tap), gain_, true, pitch_ != nullptr,
                                           true);
    // A branch that could not start is dropped here, so hasNext() stays false.
    if (!next_->started()) next_.reset();
    return next_ != nullptr;
}

void RenderPipeline::adoptNext() {
    if (!next_) return;
    // The move assignment destroys the old current branch.
    current_ = std::move(next_);
    current_->becomeCurrent();
}

void RenderPipeline::dropNext() {
    if (!next_) return;
    if (!next_->isActive()) {
        next_.reset();
        return;
    }
    // Until the pipeline plays or stops, with the ends of both items still to
    // come out of it: the renderer's thread must go on meanwhile.
    releasing_.emplace_back([branch = std::move(next_)]() mutable { branch.reset(); });
}

RenderPipeline::~RenderPipeline() {
    // NULL comes first: release threads blocked in the output return, so the joins can finish. The
    // branches are destroyed before the pipeline reference is dropped.
    changeState(pipeline_, GST_STATE_NULL, "closing pipeline");
    // Stopped, the output takes no more data: a release still waiting there
    // ends, and no branch outlives the volume its data reads.
    for (std::thread& release : releasing_) release.join();
    next_.reset();
    current_.reset();
    gst_object_unref(pipeline_);
}

bool RenderPipeline::isFromPipeline(GstMessage* message) const {
    if (std::optional<guint64> branch = DecodeBranch::branchOf(message)) {
        // A branch serial decides even when the posting element has already left the bin; other
        // messages count only if posted from inside the pipeline.
        return (current_ && *branch == current_->serial()) || (next_ && *branch == next_->serial());
    }
    GstObject* source = GST_MESSAGE_SRC(message);
    return source && (source == GST_OBJECT(pipeline_) || gst_object_has_as_ancestor(source, GST_OBJECT(pipeline_)));
}

bool RenderPipeline::isFromNext(GstMessage* message) const {
    if (!next_) return false;
    if (std::optional<guint64> branch = DecodeBranch::branchOf(message)) return *branch == next_->serial();
    return next_->contains(GST_MESSAGE_SRC(message));
}

GstBus* RenderPipeline::bus() const { return gst_element_get_bus(pipeline_); }

// Always passes the event on unchanged; it only reposts it from the sink.
GstPadProbeReturn RenderPipeline::forwardTags(GstPad*, GstPadProbeInfo* info, gpointer sink) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_TOC) {
        GstToc* toc = nullptr;
        gboolean updated = FALSE;
        gst_event_parse_toc(event, &toc, &updated);
        gst_element_post_message(GST_ELEMENT(sink), gst_message_new_toc(GST_OBJECT(sink), toc, updated));
        gst_toc_unref(toc);
        return GST_PAD_PROBE_OK;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_TAG) return GST_PAD_PROBE_OK;
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    GstStructure* body = gst_structure_new(kTagsMessage, "tags", GST_TYPE_TAG_LIST, tags, nullptr);
    gst_element_post_message(GST_ELEMENT(sink), gst_message_new_application(GST_OBJECT(sink), body));
    return GST_PAD_PROBE_OK;
}

void RenderPipeline::setVolume(float volume, bool muted) {
    // NaN becomes full volume; other values are clamped, for example 1.5 becomes 1.0, and mute
    // forces 0.
    if (std::isnan(volume)) volume = 1;
    gain_ = muted ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
}

bool RenderPipeline::seek(double rate, gint64 position, bool accurate) {
    // The tempo filters overrun their buffers at huge rates: never hand them
    // more than the renderer's range, whoever asks.
    if (!std::isfinite(rate) || rate == 0) rate = 1;
    // The magnitude is clamped and the sign kept, so a reverse rate stays reverse; a zero or
    // non-finite rate becomes 1.
    rate = std::copysign(std::clamp(std::abs(rate), double(kMinimumPlaybackRate), double(kMaximumPlaybackRate)), rate);
    // The pitch follows the rate: at rate 0.5 the factor is 0.5, and above 10 it stays 10.
    if (pitch_) g_object_set(pitch_, "pitch", float(std::clamp(std::abs(rate), kMinPitch, kMaxPitch)), nullptr);
    auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | (accurate ? GST_SEEK_FLAG_ACCURATE
                                                              : GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST));
    if (rate > 0) {
        return gst_element_seek(pipeline_, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, position,
                                GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    }
    // Backward playback needs the segment's stop set: the segment runs from 0 to position and
    // plays from position toward 0.
    return gst_element_seek(pipeline_, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, position);
}

namespace {

bool isFlowErrorMessage(GstMessage* message) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    bool generic = isFlowError(*error);
    g_error_free(error);
    return generic;
}

}  // namespace

// Returns a new reference that the caller unrefs. Bus errors popped before the chosen one are
// discarded; those after it stay on the bus.
GstMessage* RenderPipeline::telling(GstMessage* first) {
    GstMessage* chosen = gst_message_ref(first);
    // A source's own flow error means its data stopped (a connection that
    // failed): what follows downstream is a consequence, not the cause.
    if (!isFlowErrorMessage(chosen) || GST_IS_BASE_SRC(GST_MESSAGE_SRC(chosen))) return chosen;
    // READY has joined the streaming threads: all they posted is on the bus.
    GstBus* messages = bus();
    while (GstMessage* message = gst_bus_pop_filtered(messages, GST_MESSAGE_ERROR)) {
        if (isFromPipeline(message) && !isFromNext(message) && !isFlowErrorMessage(message)) {
            // The swap keeps the better message, and the earlier choice is unreffed through
            // message.
            std::swap(chosen, message);
            gst_message_unref(message);
            break;
        }
        gst_message_unref(message);
    }
    gst_object_unref(messages);
    return chosen;
}

std::optional<NSError> RenderPipeline::stopWithError(GstMessage* first, std::string_view scheme,
                                                     std::string_view owner) {
    // Not NULL yet: the pipeline empties its bus on the way there.
    changeState(pipeline_, GST_STATE_READY, owner);
    // Chosen before NULL, because the pipeline empties its bus on the way to NULL.
    GstMessage* message = telling(first);
    changeState(pipeline_, GST_STATE_NULL, owner);
    std::optional<NSError> error = errorFromMessage(message, scheme);
    gst_message_unref(message);
    return error;
}

std::optional<gint64> RenderPipeline::position() const {
    gint64 position = -1;
    // A failed query or a negative position both give no value.
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) && position >= 0) return position;
    return std::nullopt;
}

}  // namespace platform::gst
