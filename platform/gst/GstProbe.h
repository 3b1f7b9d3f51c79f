// AssetProbe on the pipeline a renderer plays: opens the source once (with
// the request's headers and user agent) in a RenderPipeline, prerolls it
// and reads what an asset exposes from what reached the output:
// playability, duration (indefinite for live streams), common metadata,
// chapters from the table of contents and the items of the container's
// metadata format. The prerolled pipeline then waits on the backend's
// PrerollShelf, where the renderer that opens the same request takes it,
// so that the source is not opened and parsed a second time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/MediaBackend.h"
#include "platform/gst/GstOutput.h"
#include "platform/gst/LivePipelines.h"
#include "platform/gst/PrerollShelf.h"

namespace platform::gst {

// Cancelling never waits on GStreamer or on a file: the probe is marked
// dead at once (no report after cancel returns) and its thread and
// pipeline are stopped on the reaper thread (see Reaper), which also
// withdraws a pipeline the probe shelved and no renderer took.
class GstProbe final : public AssetProbe {
public:
    GstProbe(MediaRequest request, std::chrono::milliseconds timeout, AudioOutput output,
             std::shared_ptr<PrerollShelf> shelf);
    // Cancels. Must not run inside done.
    ~GstProbe() override;

    void start(std::function<void(ProbeResult)> done) override;
    void cancel() override;

private:
    // What the probe's thread and the reaper use; it outlives the probe
    // until its teardown has run.
    struct Session;
    std::shared_ptr<Session> session_;
    LivePipelines::Token live_ = 0;
};

}  // namespace platform::gst
