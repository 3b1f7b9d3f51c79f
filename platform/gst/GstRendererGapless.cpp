// Gapless advance and processing taps of GstRenderer (see GstRenderer.h).
#include "platform/gst/GstRenderer.h"

#include "platform/gst/GstRendererItem.h"
#include "platform/gst/GstSource.h"

namespace platform::gst {

void GstRenderer::setAudioTap(MTAudioProcessingTapRef tap) {
    thread_.post([this, tap = std::move(tap)] {
        if (!item_) return;
        item_->config.audioTap = tap;
        if (item_->pipeline) item_->pipeline->setTap(tap);
    });
}

void GstRenderer::setNextItem(RenderItemId item, const RenderItemConfig& config) {
    thread_.post([this, item, config] {
        toldNext_ = true;
        next_.reset();
        if (item != 0) next_.emplace(item, config);
        attachNext();
    });
}

// ---- on the bus thread ----

// Puts the next item's branch behind the open item's, or drops it.
void GstRenderer::attachNext() {
    if (!item_ || item_->awaitingOpen) return;
    item_->toldNext = true;
    if (!item_->pipeline) return;  // attached once it has one
    // An item for the other kind of tempo filter needs a pipeline of its own.
    bool wanted = next_ && !checkRequest(next_->second.request) &&
                  (item_->phase == Phase::Opening || item_->phase == Phase::Ready) &&
                  keepsPitch(next_->second.pitchAlgorithm) == keepsPitch(item_->config.pitchAlgorithm);
    RenderPipeline& pipeline = *item_->pipeline;
    if (attached_ && wanted && attached_->first == next_->first) return;
    // Once the open item's end went through, concat is on to what follows.
    if (!pipeline.holdEnd()) return;
    if (wanted && pipeline.appendNext(next_->second.request, next_->second.audioTap)) {
        attached_ = next_;
        ++attachments_;
        // The open item ends into the next one only once that one's stream
        // has started (a decoder was found for it): one that fails before is
        // dropped, and the open item ends on its own (concat, once on to a
        // branch, waits on it for good).
        if (!pipeline.isNextFlowing()) {
            dropNextIfNotFlowingAfterOpenTime(pipeline, next_->first);
            return;
        }
    } else if (wanted) {
        // Its source could not start: the item fails on its own when the
        // player opens it, as one whose branch fails later. The error its
        // source posted comes from no element of the pipeline any more.
        next_.reset();
        attached_.reset();
    } else {
        pipeline.dropNext();
        attached_.reset();
    }
    pipeline.releaseEnd();
}

// A next item whose stream has not started within the open time (its
// server trickles, too slowly for the source's own time-out) is dropped as
// one that failed: the open item it holds at its end then ends on its own.
// A branch appended again later (the pipeline rebuilt) has its own time.
void GstRenderer::dropNextIfNotFlowingAfterOpenTime(const RenderPipeline& pipeline, RenderItemId next) {
    thread_.addTimeout(openTimeout_, [this, on = &pipeline, next, attachment = attachments_] {
        if (attachment == attachments_ && item_ && item_->pipeline.get() == on && attached_ &&
            attached_->first == next && on->hasNext() && !on->isNextFlowing()) {
            nextFailed();
        }
        return false;
    });
}

// The next branch's stream started: the open item may end into it.
void GstRenderer::nextFlowing(GstMessage* message) {
    if (!item_ || !item_->pipeline || !attached_ || !item_->pipeline->isFromNext(message)) return;
    item_->pipeline->releaseEnd();
}

// An error of the next item's branch: the next item fails when the player
// opens it; if the branch became the open item's meanwhile, that one fails.
void GstRenderer::nextErrored(GstMessage* message) {
    if (item_->pipeline->isFromNext(message)) {
        nextFailed();
        return;
    }
    const GValue* error = gst_structure_get_value(gst_message_get_structure(message), "error");
    if (item_->pipeline->isFromPipeline(message) && error) failed(GST_MESSAGE(g_value_get_boxed(error)));
}

// The next branch failed: the open item ends on its own.
void GstRenderer::nextFailed() {
    next_.reset();
    attached_.reset();
    item_->pipeline->dropNext();
    item_->pipeline->releaseEnd();
}

// The stream of another branch reached the output: the open item ended
// there and the next one plays.
void GstRenderer::streamStarted(GstMessage* message) {
    guint group = 0;
    if (!gst_message_parse_group_id(message, &group)) group = 0;
    Item& old = *item_;
    bool switched = old.streamGroup && *old.streamGroup != group && old.pipeline->hasNext() && attached_;
    old.streamGroup = group;
    if (!switched) return;
    RenderItemId ended = old.id;
    CMTime end = old.duration.isNumeric() ? old.duration : positionNow();
    completeSeek(false);
    auto item = std::make_unique<Item>();
    item->id = attached_->first;
    item->config = std::move(attached_->second);
    attached_.reset();
    next_.reset();
    item->phase = Phase::Ready;
    item->pipeline = std::move(old.pipeline);
    item->pipeline->adoptNext();
    item->watch = std::exchange(old.watch, nullptr);
    item->poll = std::exchange(old.poll, nullptr);
    item->prerolled = true;
    item->playing = old.playing;
    item->target = old.target;
    item->playingSince = old.playingSince;
    item->streamGroup = group;
    item->awaitingOpen = true;
    if (item->pipeline->isStream()) {
        item->buffer.emplace(forwardBuffer(item->config), item->config.automaticallyWaitsToMinimizeStalling);
    }
    item_ = std::move(item);
    position_.ended(ended, end);
    report([&](RenderListener& l) { l.renderReachedEnd(ended); });
}

// The player opens the item that went on from the previous one.
void GstRenderer::adoptItem(RenderItemConfig config) {
    Item& item = *item_;
    item.awaitingOpen = false;
    bool rebuild = keepsPitch(config.pitchAlgorithm) != keepsPitch(item.config.pitchAlgorithm);
    AVAudioTimePitchAlgorithm wanted = config.pitchAlgorithm;
    config.pitchAlgorithm = item.config.pitchAlgorithm;
    item.config = std::move(config);
    // Changed since it was prepared: as for any later change.
    if (rebuild) setPitchAlgorithm(wanted);
    item.pipeline->setTap(item.config.audioTap);
    position_.setPipeline(item.id, item.pipeline->element());
    item.duration = item.pipeline->duration();
    item.seekable = item.pipeline->seekableRanges(item.duration);
    report([&](RenderListener& l) { l.renderItemReady(item.id, item.duration, item.seekable); });
    item.lastBuffer.reset();
    reportBuffer();
    lastPlayback_.reset();
    applyTransport();
    reportPlayback();
}

}  // namespace platform::gst
