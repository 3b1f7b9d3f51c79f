// The open item of a GstRenderer and the helpers its source files share.
// Internal to the renderer.
#pragma once

#include <optional>
#include <vector>

#include "platform/gst/GstRenderer.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/StreamBuffer.h"

namespace platform::gst {

// Seconds of media buffered ahead when the item does not say.
inline constexpr double kDefaultForwardBuffer = 2.0;

// Whether the algorithm keeps the pitch (scaletempo) or lets it follow the
// rate (a different element in the pipeline).
inline bool keepsPitch(AVAudioTimePitchAlgorithm algorithm) {
    return algorithm != AVAudioTimePitchAlgorithm::Varispeed;
}

inline double forwardBuffer(const RenderItemConfig& config) {
    return config.preferredForwardBufferDuration > 0 ? config.preferredForwardBufferDuration : kDefaultForwardBuffer;
}

struct GstRenderer::Item {
    RenderItemId id;
    RenderItemConfig config;
    Phase phase = Phase::Opening;
    std::unique_ptr<RenderPipeline> pipeline;
    GSource* watch = nullptr;
    GSource* poll = nullptr;
    GSource* openTimer = nullptr;  // fails an opening that takes too long
    std::unique_ptr<HttpDiagnosis> diagnosis;

    bool prerolled = false;  // the pipeline finished its first preroll
    bool flushing = false;   // a flushing seek awaits its ASYNC_DONE
    bool playing = false;    // the pipeline is in PLAYING
    GstState target = GST_STATE_PAUSED;
    double segmentRate = 1;              // the rate of the pipeline's segment
    gint64 playingSince = 0;             // monotonic µs when PLAYING was last reached
    std::optional<StreamBuffer> buffer;  // network sources only
    double bytesPerSecond = 0;           // the source's byte rate, once known
    double loadedFrom = 0;               // where the current download started, seconds
    std::optional<PendingSeek> seek;
    std::optional<gint64> restorePosition;  // after a pipeline rebuild

    CMTime duration = CMTime::invalid();
    std::optional<CMTime> playedLength;  // where the stream ended, when its header said otherwise
    std::vector<CMTimeRange> seekable;
    std::optional<BufferReport> lastBuffer;
    TagFormat tagFormat = TagFormat::None;
    std::vector<AVMetadataItem> seenTags;
    std::optional<std::vector<AVMetadataItem>> earlyTimedTags;  // ICY titles before ready
    std::optional<guint> streamGroup;                           // of the stream that reached the output
    bool awaitingOpen = false;                                  // went on from the previous item; not opened yet
    bool awaitingProbe = false;                                 // no pipeline yet: a probe of the request is under way
    bool toldNext = false;                                      // the player said what follows this item
};

template <typename Report>
void GstRenderer::report(Report&& report) {
    if (auto listener = listener_.lock()) report(*listener);
}

}  // namespace platform::gst
