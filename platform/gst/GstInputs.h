// platform/gst/GstInputs.h
#pragma once
#include <gst/gst.h>
#include <string>
#include <vector>
namespace platform::gst {
struct InputPortInfo { std::string uid; std::string name; std::string type; };
std::vector<InputPortInfo> availableInputPorts();
GstElement* makeInputSource(const std::string& uid);  // floating ref; "" = first port; nullptr = none
}
