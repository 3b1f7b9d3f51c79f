// RenderPipeline: the pipeline of one open item, audio only:
//   DecodeBranch ! concat ! tempo ! output
// The branch (GstDecodeBranch.h) opens the request's source, decodes its
// first audio stream to interleaved 16-bit integers or 32-bit floats (floats
// for soundtouch's pitch element and while a processing tap is installed),
// runs the item's tap and applies the volume: the format converter of the
// branch is the only one in front of the output, so caps queries stay cheap
// and the data is converted at most once more, by the output when it needs
// another format. The outputs take any sample rate (see
// AudioOutput::makeSink).
// A next item's branch may be added behind it (appendNext): concat plays it
// right after the current one ends, without a gap, and the output posts a
// second stream-start message when its first data arrives; adoptNext then
// makes it the current branch. The tempo filter keeps the pitch when the
// rate changes (scaletempo) or, for Varispeed, makes the pitch follow the
// rate (soundtouch's pitch element). At rate 1 scaletempo passes its
// buffers through untouched. playbin is not used: its extra queue and
// thread cost about 70 % more CPU than decoding itself.
// Tags that reach the output are posted on the bus as application messages
// named kTagsMessage, and a table of contents as a TOC message of the sink
// (wavenc swallows both events, so the sink's own messages cannot be relied
// on).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gst/gst.h>

#include "platform/MediaTypes.h"
#include "platform/gst/GstDecodeBranch.h"
#include "platform/gst/GstOutput.h"

namespace platform::gst {

inline constexpr const char* kTagsMessage = "corvessa-tags";

class RenderPipeline {
public:
    // With holdEnd, the branch holds its end until releaseEnd() (see
    // DecodeBranch); next branches always do.
    RenderPipeline(const MediaRequest& request, const AudioOutput& output, AVAudioTimePitchAlgorithm algorithm,
                   MTAudioProcessingTapRef tap = nullptr, bool holdEnd = false);
    // Stops the pipeline (state NULL) and releases it.
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    GstElement* element() const { return pipeline_; }
    GstBus* bus() const;
    // A network source: buffering messages and loaded ranges matter.
    bool isStream() const { return current_->isStream(); }
    // Whether the stream carries ICY metadata (an icydemux was plugged).
    bool isIcy() const { return current_->isIcy(); }
    TagFormat tagFormat() const { return current_->tagFormat(); }
    bool hasNoAudio() const { return current_->hasNoAudio(); }

    void setTap(MTAudioProcessingTapRef tap) { current_->setTap(std::move(tap)); }
    // The next item's branch (replacing one not yet current); false, and no
    // next branch, when it cannot start.
    bool appendNext(const MediaRequest& request, MTAudioProcessingTapRef tap);
    // Drops the next branch. One that concat already went on to (the current
    // branch ended into it, then it failed) is released on a thread of its
    // own: concat then ends the stream, and pushes that end on to the output
    // from the releasing thread, where it waits while the pipeline is paused.
    void dropNext();
    // Holds the current branch's end while what follows it changes; false
    // when it has ended into what follows already (which then stays).
    bool holdEnd() { return current_->holdEnd(); }
    // The current branch may end: what follows it is settled.
    void releaseEnd() { current_->releaseEnd(); }
    bool hasNext() const { return next_ != nullptr; }
    // Whether the next branch's stream has started at its output.
    bool isNextFlowing() const { return next_ && next_->isFlowing(); }
    // Whether a bus message came from the next item's branch.
    bool isFromNext(GstMessage* message) const;
    // Whether a bus message came from an element still in the pipeline. A
    // branch that was dropped, or left behind by an advance, may have posted
    // errors while it was torn down (its data refused on the way out); they
    // reach the bus after it left and are not the open item's. An error
    // counts for the branch it was posted in, wherever its element went since.
    bool isFromPipeline(GstMessage* message) const;
    // The next branch became current (its stream started at the output):
    // the old one is released.
    void adoptNext();

    void setVolume(float volume, bool muted);
    // Bytes the source has read and its length; -1 where unknown.
    std::pair<gint64, gint64> sourceProgress() const { return current_->sourceProgress(); }
    // Monotonic time (µs) when data last reached the output; 0 before any.
    gint64 lastOutput() const { return lastOutput_.load(); }

    // A flushing seek to position (nanoseconds) that also sets the rate;
    // accurate lands on the exact sample, else on the nearest key unit.
    bool seek(double rate, gint64 position, bool accurate);

    // Stops the pipeline after its error message first and returns the
    // error that says most about the failure: of the errors one failure
    // posts, the first that is more than the generic flow error (which
    // element posts first is down to thread timing). None when an HTTP
    // source failed without saying why (see errorFromMessage).
    std::optional<NSError> stopWithError(GstMessage* first, std::string_view scheme, std::string_view owner);

    std::optional<gint64> position() const;
    CMTime duration() const { return current_->duration(); }
    std::vector<CMTimeRange> seekableRanges(CMTime duration) const { return current_->seekableRanges(duration); }

private:
    static GstPadProbeReturn forwardTags(GstPad* pad, GstPadProbeInfo* info, gpointer sink);
    GstMessage* telling(GstMessage* first);

    GstElement* pipeline_ = nullptr;
    GstElement* concat_ = nullptr;
    std::atomic<float> gain_{1};  // the volume, 0 when muted (read by the branches)
    GstElement* pitch_ = nullptr;  // the Varispeed resampler, when used
    std::atomic<gint64> lastOutput_{0};
    std::unique_ptr<DecodeBranch> current_;
    std::unique_ptr<DecodeBranch> next_;
    std::vector<std::thread> releasing_;  // dropped branches concat was on (joined once stopped)
};

}  // namespace platform::gst
