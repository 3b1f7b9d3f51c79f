// The seam between the media player classes (AVURLAsset, AVPlayerItem,
// AVPlayer, AVQueuePlayer) and the engine that really opens, decodes and
// plays media. The player classes keep all state, key-value observation,
// notifications and time observers; a backend only probes sources and
// renders the current item. Two backends exist: the GStreamer one
// (platform/gst/) for the application and its integration tests, and the
// scripted one (platform/testing/) for deterministic tests on the virtual
// clock. MediaBackend::setCurrent chooses; callers never see which.
//
// Threading contract for backends:
//  - A backend never calls a listener or completion synchronously from
//    inside a call made on it; it reports later, from a thread of its own
//    (a bus or loading thread, a dispatch queue, a clock timer).
//  - Reports of one renderer are serialised (never two at once) and carry
//    the item id given to open(), so the player can drop late reports of an
//    item it has replaced.
//  - No backend thread or object outlives the renderer or probe that made
//    it: destroying one stops its work and waits for its threads; no report
//    arrives after the destructor returns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CMTime.h"
#include "platform/MTAudioProcessingTap.h"
#include "platform/MediaTypes.h"

namespace platform {

// ---- probing (AVURLAsset) ----

// What an asset learns when it opens its source.
struct AssetDescription {
    bool playable = false;
    CMTime duration = CMTime::indefinite();  // indefinite for live streams
    std::vector<AVMetadataItem> commonMetadata;
    // availableChapterLocales, in order, with each locale's chapter groups.
    std::vector<std::string> chapterLocales;
    std::map<std::string, std::vector<AVTimedMetadataGroup>> chaptersByLocale;
    // availableMetadataFormats, in order, with each format's items.
    std::vector<std::string> metadataFormats;
    std::map<std::string, std::vector<AVMetadataItem>> metadataByFormat;
};

struct ProbeResult {
    std::optional<AssetDescription> description;  // set on success
    std::optional<NSError> error;                 // set on failure
};

class AssetProbe {
public:
    virtual ~AssetProbe() = default;
    // Opens the source and reports exactly once (unless cancelled first),
    // on a backend thread.
    virtual void start(std::function<void(ProbeResult)> done) = 0;
    // Stops the work; done is not called after cancel returns.
    virtual void cancel() = 0;
};

// ---- rendering (AVPlayer's current item) ----

using RenderItemId = uint64_t;

enum class RenderPlayback { Paused, Waiting, Playing };

// Why a renderer waits (maps to the player's reasonForWaitingToPlay).
enum class RenderWaitReason { None, ToMinimizeStalls, EvaluatingBufferingRate, NoItemToPlay };

struct RenderItemConfig {
    MediaRequest request;
    double preferredForwardBufferDuration = 0;  // seconds; 0 lets the backend choose
    AVAudioTimePitchAlgorithm pitchAlgorithm = AVAudioTimePitchAlgorithm::TimeDomain;
    bool automaticallyWaitsToMinimizeStalling = true;
    // Sees the item's decoded audio before output, when set.
    MTAudioProcessingTapRef audioTap;
};

struct BufferReport {
    bool likelyToKeepUp = false;
    bool bufferEmpty = true;
    bool bufferFull = false;
    std::vector<CMTimeRange> loadedTimeRanges;
};

// Reports of a renderer to its player.
class RenderListener {
public:
    virtual ~RenderListener() = default;
    // The item is open and can play: its duration (indefinite for live) and
    // seekable ranges.
    virtual void renderItemReady(RenderItemId item, CMTime duration, std::vector<CMTimeRange> seekable) = 0;
    // The item could not be opened or decoded before it was ready.
    virtual void renderItemFailed(RenderItemId item, NSError error) = 0;
    // Playback of a ready item broke off (network loss, decode error).
    virtual void renderFailedToPlayToEnd(RenderItemId item, NSError error) = 0;
    virtual void renderDurationChanged(RenderItemId item, CMTime duration) = 0;
    virtual void renderSeekableRangesChanged(RenderItemId item, std::vector<CMTimeRange> seekable) = 0;
    virtual void renderBuffer(RenderItemId item, BufferReport report) = 0;
    // What the output is really doing: paused, waiting for data at a
    // non-zero rate, or playing.
    virtual void renderPlayback(RenderItemId item, RenderPlayback playback, RenderWaitReason reason) = 0;
    // Data ran out while playing.
    virtual void renderStalled(RenderItemId item) = 0;
    virtual void renderReachedEnd(RenderItemId item) = 0;
    // Metadata that arrived while playing (stream titles, tags).
    virtual void renderTimedMetadata(RenderItemId item, std::vector<AVMetadataItem> items) = 0;
};

class MediaRenderer {
public:
    virtual ~MediaRenderer() = default;
    // Opens item, replacing any open one; it starts paused at time 0 and
    // reports ready or failed. A pending seek of a replaced item completes
    // with finished = false.
    virtual void open(RenderItemId item, const RenderItemConfig& config) = 0;
    // Closes the open item, if any.
    virtual void close() = 0;
    // 0 pauses; another value plays at that rate.
    virtual void setRate(float rate) = 0;
    // Seeks the open item. A newer seek, a close or an open completes the
    // older one with finished = false. Without an open item it completes
    // with false.
    virtual void seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter,
                      std::function<void(bool finished)> completion) = 0;
    // The open item's position (thread-safe, cheap); invalid without one.
    virtual CMTime currentTime() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void setPitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) = 0;
    virtual void setPreferredForwardBufferDuration(double seconds) = 0;
    virtual void setAutomaticallyWaitsToMinimizeStalling(bool wait) = 0;
    // The open item's processing tap (none removes it); cycles already
    // running on the audio thread may still finish with the old one.
    virtual void setAudioTap(MTAudioProcessingTapRef tap) = 0;

    // Gapless advance. item (0 for none) follows the open item: the renderer
    // may prepare it, and when the open item ends it reports
    // renderReachedEnd for it and goes on into item without a gap. Reports
    // of item wait until the player opens it (open with this id adopts the
    // running item and reports it ready); an open of any other id, a close,
    // or a new setNextItem drops the prepared item. A renderer that cannot
    // prepare ignores the call: the open then starts item afresh. The player
    // calls this after every open (with 0 when nothing follows), and a
    // renderer that was told a next item once may hold the end of an open
    // item until it is told again.
    virtual void setNextItem(RenderItemId item, const RenderItemConfig& config) = 0;
};

// ---- the backend ----

class MediaBackend {
public:
    virtual ~MediaBackend() = default;

    virtual std::unique_ptr<AssetProbe> createProbe(const MediaRequest& request) = 0;
    // The listener is held weakly; reports stop when it is gone.
    virtual std::unique_ptr<MediaRenderer> createRenderer(std::weak_ptr<RenderListener> listener) = 0;

    // The process-wide backend the player classes use. Until one is set,
    // the default factory (installed by the application, see
    // setDefaultFactory) makes it; with none, creating a player throws.
    static std::shared_ptr<MediaBackend> current();
    static void setCurrent(std::shared_ptr<MediaBackend> backend);
    static void setDefaultFactory(std::function<std::shared_ptr<MediaBackend>()> factory);
};

}  // namespace platform
