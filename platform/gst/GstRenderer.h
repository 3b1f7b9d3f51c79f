// MediaRenderer on GStreamer (one RenderPipeline per open item).
//
// All pipeline work and every report happen on the renderer's own bus
// thread, in the order the calls were made; the public calls only post to
// it (currentTime() reads a snapshot and queries the pipeline directly,
// which GStreamer allows from any thread).
//
// Transport: rate 0 pauses; another rate plays at it through a flushing
// seek that carries the rate. While a network source has too little
// buffered (see StreamBuffer) the pipeline is held in PAUSED and the
// playback is reported Waiting; data running out while playing is reported
// as a stall. Errors before the item is ready fail the item, later ones
// fail its playback to the end.
//
// Gapless advance: the next item's branch joins the open item's pipeline
// (see RenderPipeline); when its stream starts at the output the open item
// has ended there, and the renderer reports that end and carries on with
// the next item, whose reports wait until the player opens it. The open
// item's end is held until the next branch's stream has started at the
// branch's own output: a next item that fails before is dropped, and the
// open item ends on its own. An item whose own pipeline neither prerolls nor
// fails within the open time-out fails with a time-out.
//
// A renderer must not be destroyed from inside one of its own reports.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <gst/gst.h>

#include "platform/MediaBackend.h"
#include "platform/gst/BusThread.h"
#include "platform/gst/GstOutput.h"
#include "platform/gst/GstRendererPipeline.h"
#include "platform/gst/HttpDiagnosis.h"
#include "platform/gst/LivePipelines.h"
#include "platform/gst/PositionSnapshot.h"
#include "platform/gst/PrerollShelf.h"

namespace platform::gst {

class GstRenderer final : public MediaRenderer {
public:
    // With a shelf, an open takes the pipeline a probe prerolled for the
    // same request from it, when there is one (see PrerollShelf).
    // An item whose own pipeline neither prerolls nor fails within
    // openTimeout fails with a time-out (decodebin keeps the error of some
    // broken files to itself).
    GstRenderer(std::weak_ptr<RenderListener> listener, AudioOutput output,
                std::shared_ptr<PrerollShelf> shelf = nullptr,
                std::chrono::milliseconds openTimeout = std::chrono::milliseconds(20000));
    // Stops the bus thread, then the pipeline; pending seek completions are
    // dropped. No report arrives after it returns.
    ~GstRenderer() override;

    void open(RenderItemId item, const RenderItemConfig& config) override;
    void close() override;
    void setRate(float requested) override;
    void seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter,
              std::function<void(bool finished)> completion) override;
    CMTime currentTime() const override;
    void setVolume(float volume) override;
    void setMuted(bool muted) override;
    void setPitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) override;
    void setPreferredForwardBufferDuration(double seconds) override;
    void setAutomaticallyWaitsToMinimizeStalling(bool wait) override;
    void setAudioTap(MTAudioProcessingTapRef tap) override;
    void setNextItem(RenderItemId item, const RenderItemConfig& config) override;

private:
    enum class Phase { Opening, Ready, Ended, Failed };
    struct PendingSeek {
        uint64_t generation = 0;
        CMTime target;
        bool accurate = true;
        std::function<void(bool)> completion;
        bool issued = false;
    };
    struct Item;

    // On the bus thread:
    void openItem(RenderItemId id, RenderItemConfig config);
    void attachNext();
    void nextFlowing(GstMessage* message);
    void stopOpenTimer();
    void nextFailed();
    void dropNextIfNotFlowingAfterOpenTime(const RenderPipeline& pipeline, RenderItemId next);
    void nextErrored(GstMessage* message);
    void streamStarted(GstMessage* message);
    void adoptItem(RenderItemConfig config);
    bool adoptPrerolled();
    bool awaitProbe();
    void buildPipeline();
    void attachPipeline();
    void teardownPipeline();
    void halt();
    void closeItem();
    void seekItem(PendingSeek seek);
    void completeSeek(bool finished);
    bool issueSeek(gint64 position, double rate, bool accurate);
    void applyTransport();
    void playOnceOpened();
    void changeItemState(GstState state);
    bool holding() const;
    gboolean handleMessage(GstMessage* message);
    void prerolled();
    void pollStream();
    void reachedEnd();
    void failed(GstMessage* message);
    void fail(NSError error, bool wasReady);
    void tagsArrived(const GstTagList* tags);
    void refreshRanges();
    void reportBuffer();
    void reportPlayback();
    CMTime positionNow() const;
    template <typename Report>
    void report(Report&& report);

    const std::weak_ptr<RenderListener> listener_;
    const AudioOutput output_;
    const std::shared_ptr<PrerollShelf> shelf_;
    const std::chrono::milliseconds openTimeout_;
    // Reaches the renderer from a probe that settles, while it exists.
    struct Waker {
        explicit Waker(GstRenderer* owner) : renderer(owner) {}
        std::mutex mutex;
        GstRenderer* renderer;  // null once the renderer is going
    };
    const std::shared_ptr<Waker> waker_ = std::make_shared<Waker>(this);
    BusThread thread_;

    // Bus-thread state.
    std::unique_ptr<Item> item_;
    RenderItemId lastItem_ = 0;
    float rate_ = 0;
    float volume_ = 1;
    bool muted_ = false;
    std::optional<std::pair<RenderPlayback, RenderWaitReason>> lastPlayback_;
    using NextItem = std::pair<RenderItemId, RenderItemConfig>;
    std::optional<NextItem> next_;      // what the player wants to follow the open item
    std::optional<NextItem> attached_;  // what follows it in the pipeline
    uint64_t attachments_ = 0;          // counts appended next branches
    // The player tells the next item after every open: until it has, the
    // open item's end is held, so a fast output cannot end the stream first.
    bool toldNext_ = false;

    PositionSnapshot position_;
    LivePipelines::Token live_ = 0;
};

}  // namespace platform::gst
