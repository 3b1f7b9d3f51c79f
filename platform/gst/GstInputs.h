// The desktop's capture inputs as session ports: what CORVESSA_AUDIO_INPUT
// configures (GstInputConfig.h) and the devices GStreamer's device monitor
// finds, and the live source element behind each port.
//
// Part of the answer needs no GStreamer at all (the virtual input, no input,
// or a machine with no sound server and no ALSA card): the session gets that
// part as the process starts, and the devices when the start-up thread has
// asked the monitor (GstInit.h).
#pragma once

#include <gst/gst.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/AVAudioSession.h"
#include "platform/gst/GstInputConfig.h"

namespace platform::gst {

struct InputPortInfo {
    std::string uid;
    std::string name;
    std::string type;
};

// The inputs that the configuration decides: none for "none", the virtual
// input for a tone or a WAV file, and for the devices the virtual input when
// devicesReachable is false (no sound server or ALSA card: the monitor could
// find nothing). None when only the device monitor can tell.
std::optional<std::vector<InputPortInfo>> configuredInputPorts(const InputConfig& config, bool devicesReachable);
// configuredInputPorts for this process's environment and machine, empty
// when the devices decide. Touches no GStreamer: cheap enough for the start.
std::vector<InputPortInfo> inputPortsKnownAtStart();
// All the capture inputs: configuredInputPorts, else the real devices
// ("Audio/Source", monitors of outputs left out), else the virtual input.
// Asks the device monitor: not for a thread that must stay responsive.
std::vector<InputPortInfo> availableInputPorts();
// The ports as the session lists them, in the same order.
std::vector<AVAudioSessionPortDescriptionPtr> sessionPorts(const std::vector<InputPortInfo>& ports);

// A new live source element (floating reference) producing raw audio for the
// port with this uid; the first available port when uid is empty; nullptr
// when there is none.
GstElement* makeInputSource(const std::string& uid);

}  // namespace platform::gst
