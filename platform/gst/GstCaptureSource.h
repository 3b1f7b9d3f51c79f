// The source element of every capture pipeline: the input port's source,
// unless a test has put a factory of its own in place (a silent or
// counted source).
#pragma once

#include <functional>
#include <string>

#include <gst/gst.h>

namespace platform::gst {

using CaptureSourceFactory = std::function<GstElement*(const std::string& uid)>;

// A floating reference, or null when there is no such input.
GstElement* makeCaptureSource(const std::string& uid);
// Null restores the input ports' sources.
void setCaptureSourceFactory(CaptureSourceFactory factory);

}  // namespace platform::gst
