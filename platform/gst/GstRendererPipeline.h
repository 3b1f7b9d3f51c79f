// RenderPipeline: the pipeline of one open item, audio only:
//   uridecodebin ! audioconvert ! tempo ! audioconvert ! audioresample
//     ! volume ! output
// uridecodebin opens the request's source (headers and user agent set as
// the source is made) and decodes; its first audio stream is linked, and a
// source without one fails with a stream error. The tempo filter keeps the
// pitch when the rate changes (scaletempo) or, for Varispeed, makes the
// pitch follow the rate (soundtouch's pitch element). playbin is not used:
// its extra queue and thread cost about 70 % more CPU than decoding itself.
// Tags that reach the output are posted on the bus as application messages
// named kTagsMessage (wavenc swallows tag events, so the sink's own tag
// messages cannot be relied on).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gst/gst.h>

#include "platform/MediaTypes.h"
#include "platform/gst/GstOutput.h"
#include "platform/gst/PinnedFile.h"

namespace platform::gst {

inline constexpr const char* kTagsMessage = "corvessa-tags";

class RenderPipeline {
public:
    RenderPipeline(const MediaRequest& request, const AudioOutput& output, AVAudioTimePitchAlgorithm algorithm);
    // Stops the pipeline (state NULL) and releases it.
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    GstElement* element() const { return pipeline_; }
    GstBus* bus() const;
    // A network source: buffering messages and loaded ranges matter.
    bool isStream() const { return stream_; }
    // Whether the stream carries ICY metadata (an icydemux was plugged).
    bool isIcy() const { return icy_.load(); }

    void setVolume(float volume, bool muted);
    // Bytes the source has read and its length; -1 where unknown.
    std::pair<gint64, gint64> sourceProgress() const;
    // Monotonic time (µs) when data last reached the output; 0 before any.
    gint64 lastOutput() const { return lastOutput_.load(); }

    // A flushing seek to position (nanoseconds) that also sets the rate;
    // accurate lands on the exact sample, else on the nearest key unit.
    bool seek(double rate, gint64 position, bool accurate);

    std::optional<gint64> position() const;
    CMTime duration() const;
    std::vector<CMTimeRange> seekableRanges(CMTime duration) const;

private:
    void elementAdded(GstElement* element);
    static GstPadProbeReturn forwardTags(GstPad* pad, GstPadProbeInfo* info, gpointer sink);

    MediaRequest request_;
    GstElement* pipeline_ = nullptr;
    GstElement* volume_ = nullptr;
    GstPad* audioInput_ = nullptr;  // where the decoded audio stream links
    GstElement* pitch_ = nullptr;  // the Varispeed resampler, when used
    bool stream_ = false;
    std::atomic<bool> icy_{false};
    std::atomic<gint64> lastOutput_{0};
    mutable std::mutex mutex_;
    GstElement* source_ = nullptr;  // the source element, once made
    PinnedFile file_;
};

}  // namespace platform::gst
