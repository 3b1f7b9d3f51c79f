// The capture backend on GStreamer: recording takes (GstRecorder) and
// input taps (GstInputTap) from the input ports of GstInputs.
#pragma once

#include <memory>

#include "platform/CaptureBackend.h"

namespace platform::gst {

std::shared_ptr<CaptureBackend> makeCaptureBackend();
// Makes it the capture backend's default (initialising GStreamer).
void installCaptureAsDefault();

}  // namespace platform::gst
