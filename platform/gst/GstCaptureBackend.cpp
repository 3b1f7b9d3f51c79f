/*
 * Gives the capture interface a GStreamer implementation: the stateless backend passes each
 * recording request to makeRecorder and each input capture to makeInputTap, and GStreamer is
 * initialised before any backend is built.
 */
#include "platform/gst/GstCaptureBackend.h"

#include <gst/gst.h>

#include "platform/gst/GstInputTap.h"
#include "platform/gst/GstRecorder.h"

namespace platform::gst {
namespace {

class GstCaptureBackend final : public CaptureBackend {
public:
    std::shared_ptr<RecordingSession> createRecordingSession(const std::string& path, const RecorderFormat& format,
                                                             const std::string& inputUID,
                                                             std::shared_ptr<RecordingListener> listener) override {
        return makeRecorder(path, format, inputUID, std::move(listener));
    }
    std::unique_ptr<InputCapture> createInputCapture(const std::string& inputUID) override {
        return makeInputTap(inputUID);
    }
};

}  // namespace

std::shared_ptr<CaptureBackend> makeCaptureBackend() {
    gst_init(nullptr, nullptr);
    return std::make_shared<GstCaptureBackend>();
}

void installCaptureAsDefault() {
    // Every backend the default factory makes goes through makeCaptureBackend, so GStreamer is
    // initialised first each time.
    CaptureBackend::setDefaultFactory([] { return makeCaptureBackend(); });
}

}  // namespace platform::gst
