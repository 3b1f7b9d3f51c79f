// A single virtual input: a live 440 Hz sine, 48 kHz stereo.
#include "platform/gst/GstInputs.h"

namespace platform::gst {

namespace {
constexpr const char* kVirtualUID = "corvessa-virtual-input";
}

std::vector<InputPortInfo> availableInputPorts() { return {{kVirtualUID, "Virtual Input", "MicrophoneBuiltIn"}}; }

GstElement* makeInputSource(const std::string& uid) {
    if (!uid.empty() && uid != kVirtualUID) return nullptr;
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.5 ! "
        "capsfilter caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved",
        TRUE, &error);
    if (error) g_error_free(error);
    return bin;
}

}  // namespace platform::gst
