// GstRecorder: one recording take on GStreamer. The pipeline
//
//   input ! audioconvert ! audioresample ! F32 at the take's rate/channels
//         ! level ! [gate] ! audioconvert ! encoder [! muxer] ! filesink
//
// runs from start() to the end of the take. The gate (a pad probe) lets
// frames through only while writing is on, stamps them back to back from
// 0 so pauses leave no gap, and cuts the take at its frame limit to the
// sample. The level element meters the input, gate or no gate.
//
// Threads: every state change and the wait for the end of the stream run
// on the take's own thread, which keeps the take alive until the file is
// finalised or a bounded wait has passed; the gate and the meter run on
// GStreamer's streaming thread. Calls on the object only set flags and
// wake that thread.
#pragma once

#include <memory>
#include <string>

#include "platform/CaptureBackend.h"

namespace platform::gst {

std::shared_ptr<RecordingSession> makeRecorder(const std::string& path, const RecorderFormat& format,
                                               const std::string& inputUID,
                                               std::shared_ptr<RecordingListener> listener);

}  // namespace platform::gst
