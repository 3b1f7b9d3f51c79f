// DecodeBranch: the decoding of one item inside a RenderPipeline, in a bin
// of its own that ends in a request pad of the pipeline's concat:
//   [ uridecodebin ! audioconvert ! capsfilter ] ! concat
// (for a local file, filesrc ! decodebin in place of uridecodebin).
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
// The branch also applies the pipeline's volume (gain, read per buffer), after
// the tap: at full volume the buffers pass untouched.
//
// The item's processing tap (if any) runs on the branch's streaming thread
// on every decoded buffer, in place, before concat; it is read through an
// atomic reference, so installing or removing it never waits on that
// thread, and a cycle in flight keeps its tap alive.
//
// The branch hands on interleaved 16-bit integers or 32-bit floats, as
// close to what the decoder gives as that allows, so that the elements that
// follow (tempo, resampler, volume and most sinks take either) pass them
// through. With floatsOnly, or while a tap is installed, it hands on floats.
// A tap arriving asks the caps filter for floats; the decoder side
// renegotiates at its next buffer, and buffers still in the old format when
// the tap arrives are converted to floats for the tap and back.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include "platform/MTAudioProcessingTap.h"
#include "platform/MediaTypes.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/PinnedFile.h"

namespace platform::gst {

// Posted by a branch's bin (an application message) when its stream starts
// at its output (or its end, or data, comes first).
inline constexpr const char* kBranchFlowingMessage = "corvessa-branch-flowing";
inline constexpr const char* kNextErrorMessage = "corvessa-next-error";

class DecodeBranch {
public:
    // Adds the branch to pipeline, linked to a new request pad of concat,
    // and brings it to the pipeline's state; a branch that cannot start
    // there (started() false) stays out of the pipeline's state changes.
    DecodeBranch(GstElement* pipeline, GstElement* concat, const MediaRequest& request, MTAudioProcessingTapRef tap,
                 const std::atomic<float>& gain, bool holdEnd, bool floatsOnly = false, bool asNext = false);
    // Unlinks and releases the concat pad, stops the branch and removes it.
    ~DecodeBranch();
    DecodeBranch(const DecodeBranch&) = delete;
    DecodeBranch& operator=(const DecodeBranch&) = delete;

    bool started() const { return started_; }
    bool isStream() const { return stream_; }
    bool isIcy() const { return icy_.load(); }
    // The metadata format of the outermost stream that has one (an ID3 tag
    // around MP3, an Ogg or MP4 container), as the decoder found it.
    TagFormat tagFormat() const { return tagFormat_.load(); }
    // The decoder found every stream and none of them is audio.
    bool hasNoAudio() const { return noAudio_.load(); }
    // The serial of the branch an error message was posted in, when it was.
    static std::optional<guint64> branchOf(GstMessage* message);
    guint64 serial() const { return serial_; }
    // A next item's branch (made asNext) hands its errors on as element
    // messages named kNextErrorMessage, the error message in its "error"
    // field, until it becomes the branch that plays.
    bool isNext() const { return next_.load(); }
    void becomeCurrent() { next_ = false; }
    // Whether the branch's stream has started at its output.
    bool isFlowing() const { return flowing_.load(); }
    // Whether concat plays this branch's stream now.
    bool isActive() const;
    // Whether object is this branch or inside it.
    bool contains(GstObject* object) const;

    // Installs or removes the tap; the decoded format follows (see above).
    void setTap(MTAudioProcessingTapRef tap);
    // Holds the end again, unless it has gone through already (false then).
    bool holdEnd();
    // Lets the end through.
    void releaseEnd();

    // Bytes the source has read and its length; -1 where unknown.
    std::pair<gint64, gint64> sourceProgress() const;
    // The item's own duration and seekable ranges (asked of its decoder).
    // A stream that carries no length of its own (an MP3 without a Xing
    // header, ADTS AAC) has its duration estimated from its parser's bit
    // rate so far and its length in bytes; one of unknown length (live)
    // has none.
    CMTime duration() const;
    std::vector<CMTimeRange> seekableRanges(CMTime duration) const;

private:
    // Adds the source and decoder to the bin; returns the decoder.
    GstElement* makeDecoder();
    // Applies the request to the source and keeps it (for its progress).
    void setupSource(GstElement* source);
    CMTime estimatedDuration() const;
    static GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void process(GstBuffer* buffer);
    // Runs tap on an interleaved buffer that is not 32-bit float.
    void processConverted(const MTAudioProcessingTapRef& tap, GstMapInfo& map, MTAudioProcessingTapFlags flags);
    void setFloatOutput(bool floats);
    void applyGain(GstBuffer* buffer, float gain);

    const MediaRequest request_;
    const bool stream_;
    const bool floatsOnly_;
    const std::atomic<float>& gain_;
    GstElement* pipeline_;
    GstElement* concat_;
    GstElement* bin_ = nullptr;
    GstPad* output_ = nullptr;            // the bin's ghost source pad
    GstPad* concatPad_ = nullptr;         // the request pad it links to
    GstPad* audioInput_ = nullptr;        // where the decoded audio stream links
    gulong endHold_ = 0;                  // the blocking probe that holds EOS
    bool started_ = true;
    std::atomic<bool> holding_{false};    // the hold is there
    std::atomic<bool> endPassed_{false};  // EOS went by with no hold (since the last flush)
    GstElement* format_ = nullptr;        // the caps filter at the output
    std::atomic<MTAudioProcessingTapRef> tap_;
    const guint64 serial_;
    // Streaming thread only (caps events and buffers are serialised):
    GstAudioInfo info_;                       // of the buffers at the output
    GstAudioConverter* toFloat_ = nullptr;    // for a tap on other formats
    GstAudioConverter* fromFloat_ = nullptr;  //   and back
    GstAudioInfo converted_;                  // the format they convert
    std::vector<float> floats_;
    std::atomic<bool> icy_{false};
    std::atomic<TagFormat> tagFormat_{TagFormat::None};
    std::atomic<bool> noAudio_{false};
    std::atomic<bool> flowing_{false};
    std::atomic<bool> next_;
    mutable std::mutex mutex_;
    GstElement* source_ = nullptr;  // the source element, once made
    GstElement* parser_ = nullptr;  // the first parser the decoder added
    PinnedFile file_;               // the file a local source reads
};

}  // namespace platform::gst
