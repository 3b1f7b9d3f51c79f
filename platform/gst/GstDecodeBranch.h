// DecodeBranch: the decoding of one item inside a RenderPipeline, in a bin
// of its own that ends in a request pad of the pipeline's concat:
//   [ uridecodebin ! audioconvert ! capsfilter(F32LE, interleaved) ] ! concat
// concat plays its branches one after another with the running time
// carried over, so a second branch added while the first plays follows it
// without a gap. The bin handles its own asynchronous state changes, so
// adding one to a playing pipeline does not make the pipeline lose its
// state.
//
// A branch may hold its end: its EOS waits at its output, so concat does not
// end the stream, until releaseEnd() (the renderer knows by then whether a
// next branch follows). A flush lets a held EOS go (it is dropped) and the
// hold goes on.
//
// The item's processing tap (if any) runs on the branch's streaming thread
// on every decoded buffer, in place, before concat; it is read through an
// atomic reference, so installing or removing it never waits on that
// thread, and a cycle in flight keeps its tap alive.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <gst/gst.h>

#include "platform/MTAudioProcessingTap.h"
#include "platform/MediaTypes.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/PinnedFile.h"

namespace platform::gst {

class DecodeBranch {
public:
    // Adds the branch to pipeline, linked to a new request pad of concat,
    // and brings it to the pipeline's state.
    DecodeBranch(GstElement* pipeline, GstElement* concat, const MediaRequest& request, MTAudioProcessingTapRef tap,
                 bool holdEnd);
    // Unlinks and releases the concat pad, stops the branch and removes it.
    ~DecodeBranch();
    DecodeBranch(const DecodeBranch&) = delete;
    DecodeBranch& operator=(const DecodeBranch&) = delete;

    bool isStream() const { return stream_; }
    bool isIcy() const { return icy_.load(); }
    // The metadata format of the outermost stream that has one (an ID3 tag
    // around MP3, an Ogg or MP4 container), as the decoder found it.
    TagFormat tagFormat() const { return tagFormat_.load(); }
    // The decoder found every stream and none of them is audio.
    bool hasNoAudio() const { return noAudio_.load(); }
    // Whether object is this branch or inside it.
    bool contains(GstObject* object) const;

    void setTap(MTAudioProcessingTapRef tap) { tap_.store(std::move(tap)); }
    // Holds the end again, unless it has gone through already (false then).
    bool holdEnd();
    // Lets the end through.
    void releaseEnd();

    // Bytes the source has read and its length; -1 where unknown.
    std::pair<gint64, gint64> sourceProgress() const;
    // The item's own duration and seekable ranges (asked of its decoder).
    CMTime duration() const;
    std::vector<CMTimeRange> seekableRanges(CMTime duration) const;

private:
    static GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void process(GstBuffer* buffer);

    const MediaRequest request_;
    const bool stream_;
    GstElement* pipeline_;
    GstElement* concat_;
    GstElement* bin_ = nullptr;
    GstPad* output_ = nullptr;            // the bin's ghost source pad
    GstPad* concatPad_ = nullptr;         // the request pad it links to
    GstPad* audioInput_ = nullptr;        // where the decoded audio stream links
    gulong endHold_ = 0;                  // the blocking probe that holds EOS
    std::atomic<bool> holding_{false};    // the hold is there
    std::atomic<bool> endPassed_{false};  // EOS went by with no hold (since the last flush)
    std::atomic<MTAudioProcessingTapRef> tap_;
    // Format of the buffers at the output (set from caps events).
    std::atomic<int> rate_{0};
    std::atomic<int> channels_{0};
    std::atomic<bool> icy_{false};
    std::atomic<TagFormat> tagFormat_{TagFormat::None};
    std::atomic<bool> noAudio_{false};
    mutable std::mutex mutex_;
    GstElement* source_ = nullptr;  // the source element, once made
    PinnedFile file_;               // the file a local source reads
};

}  // namespace platform::gst
