// GstInputTap: the input node's tap on GStreamer. The pipeline
//
//   input ! audioconvert ! audioresample ! F32 interleaved ! appsink
//
// hands its samples, on the streaming thread (the capture thread), to a
// chunker that cuts them into buffers of the requested size, channels
// apart, each with its capture time on the monotonic clock.
//
// Pipelines start and stop on one process-wide capture thread, so no
// caller waits on a device or a state change; stop() only detaches the
// block (waiting for a running call of it on another thread) and leaves
// the tear-down to that thread.
#pragma once

#include <memory>
#include <string>

#include "platform/CaptureBackend.h"

namespace platform::gst {

// Null when the input does not exist.
std::unique_ptr<InputCapture> makeInputTap(const std::string& inputUID);

}  // namespace platform::gst
