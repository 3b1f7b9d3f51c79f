// RenderPipeline: the playbin of one open item, built for audio only: the
// request's source (headers and user agent set as the source is made), the
// chosen output, a tempo filter (scaletempo keeps the pitch when the rate
// changes; for Varispeed a resampler makes the pitch follow the rate) and
// software volume. Tags that reach the output are posted on the bus as
// application messages named kTagsMessage (wavenc swallows tag events, so
// the sink's own tag messages cannot be relied on).
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include <gst/gst.h>

#include "platform/MediaTypes.h"
#include "platform/gst/GstOutput.h"

namespace platform::gst {

inline constexpr const char* kTagsMessage = "corvessa-tags";

class RenderPipeline {
public:
    RenderPipeline(const MediaRequest& request, const AudioOutput& output, AVAudioTimePitchAlgorithm algorithm);
    // Stops the pipeline (state NULL) and releases it.
    ~RenderPipeline();
    RenderPipeline(const RenderPipeline&) = delete;
    RenderPipeline& operator=(const RenderPipeline&) = delete;

    GstElement* element() const { return playbin_; }
    GstBus* bus() const;
    // A network source: buffering messages and loaded ranges matter.
    bool isStream() const { return stream_; }
    // Whether the stream carries ICY metadata (an icydemux was plugged).
    bool isIcy() const { return icy_.load(); }

    void setVolume(float volume, bool muted);
    // Seconds of forward buffer for network sources; 0 lets GStreamer choose.
    void setForwardBufferDuration(double seconds);

    // A flushing seek to position (nanoseconds) that also sets the rate;
    // accurate lands on the exact sample, else on the nearest key unit.
    bool seek(double rate, gint64 position, bool accurate);

    std::optional<gint64> position() const;
    CMTime duration() const;
    std::vector<CMTimeRange> seekableRanges(CMTime duration) const;
    // What is buffered ahead, as media times; the whole item for local files.
    std::vector<CMTimeRange> loadedRanges(CMTime duration) const;

private:
    static GstPadProbeReturn forwardTags(GstPad* pad, GstPadProbeInfo* info, gpointer sink);

    MediaRequest request_;
    GstElement* playbin_ = nullptr;
    GstElement* pitch_ = nullptr;  // the Varispeed resampler, when used
    bool stream_ = false;
    std::atomic<bool> icy_{false};
};

}  // namespace platform::gst
