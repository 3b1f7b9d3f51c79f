// platform/gst/GstInputs.h
#pragma once
#include <gst/gst.h>
#include <string>
#include <vector>
namespace platform::gst {
struct InputPortInfo {
    std::string uid;
    std::string name;
    std::string type;
};
// The capture inputs: real devices ("Audio/Source" of GStreamer's device monitor) and the virtual
// input that CORVESSA_AUDIO_INPUT configures.
std::vector<InputPortInfo> availableInputPorts();
// A new live source element (floating reference) producing raw audio for the port with this uid;
// the first available port when uid is empty; nullptr when there is none.
GstElement* makeInputSource(const std::string& uid);
}  // namespace platform::gst
