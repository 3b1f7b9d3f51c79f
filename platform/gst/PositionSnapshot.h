// PositionSnapshot: the renderer's current time as callers on any thread
// read it. It queries the open item's pipeline (GStreamer allows that from
// any thread) and covers the moments when the pipeline cannot tell: before
// it exists (time 0), during a seek (the target), after an accurate seek
// until playback moves on (a paused sink may report the end of the buffer
// it holds rather than its start), and at the end (the item's end).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include <gst/gst.h>

#include "platform/MediaBackend.h"

namespace platform::gst {

class PositionSnapshot {
public:
    PositionSnapshot() = default;
    ~PositionSnapshot();
    PositionSnapshot(const PositionSnapshot&) = delete;
    PositionSnapshot& operator=(const PositionSnapshot&) = delete;

    // An item opens at time 0; close() leaves no time (invalid).
    void open(RenderItemId item);
    void close();
    // The pipeline that now plays item (ignored if another item opened since).
    void setPipeline(RenderItemId item, GstElement* pipeline);
    // A seek starts: its target is the time until it is done. Returns the
    // seek's generation.
    uint64_t beginSeek(CMTime target);
    // The seek of this generation is done; a landed (accurate, finished)
    // seek keeps its target, at most end, until playing() is called.
    void seekDone(uint64_t generation, bool landed, CMTime end = CMTime::invalid());
    void playing();
    void ended(RenderItemId item, CMTime end);

    CMTime current() const;

private:
    void releasePipeline();

    mutable std::mutex mutex_;
    bool open_ = false;
    RenderItemId item_ = 0;
    uint64_t generation_ = 0;
    std::optional<CMTime> seekTarget_;
    bool holdTarget_ = false;
    std::optional<CMTime> end_;
    GstElement* pipeline_ = nullptr;
    mutable CMTime last_ = CMTime::zero();
};

}  // namespace platform::gst
