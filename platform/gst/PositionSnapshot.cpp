/*
 * Tracks one open item's playback time under one mutex. open and close bracket the item, and
 * setPipeline holds a reference to that item's pipeline. beginSeek, seekDone and playing manage a
 * seek target that stands in for the position, and ended records the end. current() answers in
 * that order: invalid when closed, then the seek target, then the end, then the pipeline's
 * position, falling back to the last position it reported.
 */
#include "platform/gst/PositionSnapshot.h"

#include "platform/gst/GstTags.h"

namespace platform::gst {

PositionSnapshot::~PositionSnapshot() { releasePipeline(); }

void PositionSnapshot::releasePipeline() {
    if (pipeline_) gst_object_unref(pipeline_);
    pipeline_ = nullptr;
}

void PositionSnapshot::open(RenderItemId item) {
    std::lock_guard lock(mutex_);
    open_ = true;
    item_ = item;
    seekTarget_.reset();
    holdTarget_ = false;
    end_.reset();
    last_ = CMTime::zero();
    releasePipeline();
}

void PositionSnapshot::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    seekTarget_.reset();
    holdTarget_ = false;
    end_.reset();
    releasePipeline();
}

void PositionSnapshot::setPipeline(RenderItemId item, GstElement* pipeline) {
    std::lock_guard lock(mutex_);
    // A pipeline for an item that is no longer the open one is dropped, so it cannot replace the
    // newer item's pipeline.
    if (!open_ || item_ != item) return;
    releasePipeline();
    pipeline_ = GST_ELEMENT(gst_object_ref(pipeline));
}

uint64_t PositionSnapshot::beginSeek(CMTime target) {
    std::lock_guard lock(mutex_);
    holdTarget_ = false;
    if (open_) {
        seekTarget_ = target;
        end_.reset();
    }
    return ++generation_;
}

void PositionSnapshot::seekDone(uint64_t generation, bool landed, CMTime end) {
    std::lock_guard lock(mutex_);
    // A seek superseded by a later beginSeek is ignored: with seeks of generations 1 and 2 under
    // way, the first one's completion leaves the second's target standing.
    if (generation != generation_) return;
    if (landed) {
        holdTarget_ = true;
        // A target past the end (asked for before the length was known)
        // landed at the end.
        if (seekTarget_ && end.isNumeric() &&
            (seekTarget_->isPositiveInfinity() || seekTarget_->seconds() > end.seconds())) {
            // A target of 120 s on an item whose end is 90 s is held as 90 s.
            seekTarget_ = end;
        }
    } else {
        seekTarget_.reset();
    }
}

void PositionSnapshot::playing() {
    std::lock_guard lock(mutex_);
    if (!holdTarget_) return;
    holdTarget_ = false;
    seekTarget_.reset();
}

void PositionSnapshot::ended(RenderItemId item, CMTime end) {
    std::lock_guard lock(mutex_);
    if (open_ && item_ == item) end_ = end;
}

CMTime PositionSnapshot::current() const {
    std::unique_lock lock(mutex_);
    if (!open_) return CMTime::invalid();
    if (seekTarget_) return *seekTarget_;
    if (end_) return *end_;
    // The pipeline is referenced under the lock and queried without it, so a slow query blocks no
    // other method, and the reference keeps it alive if close() releases it meanwhile.
    GstElement* pipeline = pipeline_ ? GST_ELEMENT(gst_object_ref(pipeline_)) : nullptr;
    CMTime position = last_;
    lock.unlock();
    if (!pipeline) return position;
    gint64 now = -1;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &now) && now >= 0) {
        position = timeFromNanoseconds(guint64(now));
        lock.lock();
        // The position is stored only if no open, close or setPipeline replaced the pipeline
        // during the query, so a new item does not inherit the old one's time.
        if (pipeline_ == pipeline) last_ = position;
        lock.unlock();
    }
    gst_object_unref(pipeline);
    return position;
}

}  // namespace platform::gst
