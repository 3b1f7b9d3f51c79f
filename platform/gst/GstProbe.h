// AssetProbe on GStreamer's discoverer: opens the source once (with the
// request's headers and user agent), prerolls it and reads what an asset
// exposes: playability, duration (indefinite for live streams), common
// metadata, chapters from the table of contents and the items of the
// container's metadata format.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>

#include <gst/pbutils/pbutils.h>

#include "platform/MediaBackend.h"
#include "platform/gst/BusThread.h"
#include "platform/gst/HttpDiagnosis.h"
#include "platform/gst/PinnedFile.h"

namespace platform::gst {

// Cancelling never waits on GStreamer or on a file: the probe is marked
// dead at once (no report after cancel returns) and its thread and
// discoverer are stopped on the reaper thread (see Reaper).
class GstProbe final : public AssetProbe {
public:
    GstProbe(MediaRequest request, std::chrono::milliseconds timeout);
    // Cancels. Must not run inside done.
    ~GstProbe() override;

    void start(std::function<void(ProbeResult)> done) override;
    void cancel() override;

    // What a finished discovery describes (exposed for tests).
    static AssetDescription describe(GstDiscovererInfo* info);

private:
    // What the probe's thread and the reaper use; it outlives the probe
    // until its teardown has run.
    struct Session;
    std::shared_ptr<Session> session_;
};

}  // namespace platform::gst
