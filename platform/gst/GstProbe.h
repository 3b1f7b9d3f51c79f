// AssetProbe on GStreamer's discoverer: opens the source once (with the
// request's headers and user agent), prerolls it and reads what an asset
// exposes: playability, duration (indefinite for live streams), common
// metadata, chapters from the table of contents and the items of the
// container's metadata format.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <gst/pbutils/pbutils.h>

#include "platform/MediaBackend.h"
#include "platform/gst/BusThread.h"
#include "platform/gst/HttpDiagnosis.h"

namespace platform::gst {

class GstProbe final : public AssetProbe {
public:
    GstProbe(MediaRequest request, std::chrono::milliseconds timeout);
    // Cancels and waits for the probe's thread. Must not run inside done.
    ~GstProbe() override;

    void start(std::function<void(ProbeResult)> done) override;
    void cancel() override;

    // What a finished discovery describes (exposed for tests).
    static AssetDescription describe(GstDiscovererInfo* info);

private:
    void begin();
    void discovered(GstDiscovererInfo* info, const GError* error);
    void finish(ProbeResult result);
    void teardown();

    const MediaRequest request_;
    const std::chrono::milliseconds timeout_;
    BusThread thread_;
    std::mutex mutex_;
    bool cancelled_ = false;
    // On the probe's thread only:
    std::function<void(ProbeResult)> done_;
    GstDiscoverer* discoverer_ = nullptr;
    std::unique_ptr<HttpDiagnosis> diagnosis_;
};

}  // namespace platform::gst
