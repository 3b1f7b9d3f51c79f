// The renderer's reports to its listener: duration, seekable and loaded
// ranges, buffer state and playback, each sent only when it changed.
#include "platform/gst/GstRenderer.h"

#include <algorithm>

#include "platform/gst/GstRendererItem.h"

namespace platform::gst {

namespace {

// All four fields are compared, so reportBuffer sends nothing when only an unrelated field could
// differ.
bool sameBuffer(const BufferReport& a, const BufferReport& b) {
    return a.likelyToKeepUp == b.likelyToKeepUp && a.bufferEmpty == b.bufferEmpty && a.bufferFull == b.bufferFull &&
           a.loadedTimeRanges == b.loadedTimeRanges;
}

}  // namespace

void GstRenderer::refreshRanges() {
    // Ranges need a pipeline that finished opening. A failed item keeps what was last reported.
    if (!item_ || !item_->pipeline || item_->phase == Phase::Opening || item_->phase == Phase::Failed) return;
    Item& item = *item_;
    // A recorded playedLength takes precedence over the duration the pipeline reports.
    CMTime duration = item.playedLength.value_or(item.pipeline->duration());
    if (!(duration == item.duration)) {
        item.duration = duration;
        report([&](RenderListener& l) { l.renderDurationChanged(item.id, duration); });
    }
    std::vector<CMTimeRange> seekable = item.pipeline->seekableRanges(duration);
    if (seekable != item.seekable) {
        item.seekable = seekable;
        report([&](RenderListener& l) { l.renderSeekableRangesChanged(item.id, item.seekable); });
    }
    reportBuffer();
}

// Dereferences item_ without a check, so callers must have an item.
void GstRenderer::reportBuffer() {
    Item& item = *item_;
    if (item.phase == Phase::Opening || item.phase == Phase::Failed) return;
    BufferReport buffer;
    // An item without a StreamBuffer counts as likely to keep up, never empty and always full.
    buffer.likelyToKeepUp = !item.buffer || item.buffer->likelyToKeepUp();
    buffer.bufferEmpty = item.buffer && item.buffer->empty();
    buffer.bufferFull = !item.buffer || item.buffer->full();
    if (item.duration.isNumeric()) {
        double end = item.duration.seconds();
        if (item.buffer && !item.buffer->full()) {
            auto [offset, length] = item.pipeline->sourceProgress();
            // Example: offset 320000 bytes at 16000 bytes per second gives 20 s, capped at the
            // duration; an unknown byte rate or offset gives 0, so no range is sent.
            end = item.bytesPerSecond > 0 && offset >= 0 ? std::min(end, offset / item.bytesPerSecond) : 0;
        }
        double start = item.buffer ? item.loadedFrom : 0;
        // The range is stored as start and length; an empty or negative span is left out.
        if (end > start) {
            buffer.loadedTimeRanges.push_back(
                {CMTime::makeWithSeconds(start, GST_SECOND), CMTime::makeWithSeconds(end - start, GST_SECOND)});
        }
    }
    if (item.lastBuffer && sameBuffer(*item.lastBuffer, buffer)) return;
    item.lastBuffer = buffer;
    report([&](RenderListener& l) { l.renderBuffer(item.id, buffer); });
}

// Checks run in priority order: no item, then paused, opening, not yet ready, holding, playing.
// Transitional states return without reporting, so the listener keeps the last state.
void GstRenderer::reportPlayback() {
    std::pair<RenderPlayback, RenderWaitReason> now;
    if (!item_) {
        now = rate_ == 0 ? std::pair{RenderPlayback::Paused, RenderWaitReason::None}
                         : std::pair{RenderPlayback::Waiting, RenderWaitReason::NoItemToPlay};
    } else if (rate_ == 0) {
        now = {RenderPlayback::Paused, RenderWaitReason::None};
    } else if (item_->phase == Phase::Opening) {
        now = {RenderPlayback::Waiting, RenderWaitReason::EvaluatingBufferingRate};
    } else if (item_->phase != Phase::Ready) {
        return;
    } else if (holding()) {
        now = {RenderPlayback::Waiting, RenderWaitReason::ToMinimizeStalls};
    } else if (item_->playing && !item_->flushing) {
        now = {RenderPlayback::Playing, RenderWaitReason::None};
    } else {
        return;  // on its way to PLAYING
    }
    if (lastPlayback_ == now) return;
    lastPlayback_ = now;
    // Without an item, the report names lastItem_.
    RenderItemId id = item_ ? item_->id : lastItem_;
    report([&](RenderListener& l) { l.renderPlayback(id, now.first, now.second); });
}

}  // namespace platform::gst
