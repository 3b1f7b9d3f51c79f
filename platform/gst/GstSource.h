// The source side of a media request: which URLs this backend opens, and
// how the request's headers and user agent reach the HTTP source element
// (souphttpsrc sends them on every request it makes, range requests after
// a seek included).
#pragma once

#include <optional>

#include <gst/gst.h>

#include "platform/MediaTypes.h"

namespace platform::gst {

// An error when the request cannot be opened: a scheme other than file,
// http and https (other GStreamer URI handlers are not reachable from
// outside input), or a header name or value with CR, LF or NUL.
std::optional<NSError> checkRequest(const MediaRequest& request);

bool isHttpRequest(const MediaRequest& request);

// Sets the request's headers and user agent on a source element that takes
// them (extra-headers, user-agent), beside the headers it already has;
// other sources are left alone. A "User-Agent" header counts as the user
// agent unless one is given.
void configureSource(GstElement* source, const MediaRequest& request);

}  // namespace platform::gst
