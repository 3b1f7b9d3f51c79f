// GStreamer errors as the errors a player reports: URL-loading errors
// (NSURLErrorDomain) for sources that cannot be reached or read, media
// errors (AVFoundationErrorDomain) for content that cannot be played.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gst/gst.h>

#include "platform/MediaTypes.h"

namespace platform::gst {

NSError makeError(const char* domain, int64_t code, std::string description);

// An opening (a probe's, or a renderer's own) that neither prerolled nor
// failed within its time.
NSError openTimedOutError();

// The failure of the network connection behind an HTTP source, as found
// out by connecting again (see HttpDiagnosis).
enum class ConnectionFailure {
    HostNotFound,    // the name did not resolve
    Refused,         // resolved, but nothing accepted the connection
    TimedOut,        // no answer in time
    Unreachable,     // no route to the host
    ServerAccepted,  // the server is there: the stream itself broke off
};

// The error for a GStreamer error from a source with this URL scheme
// ("file", "http", "https"). None when the error is the generic stream
// failure of an HTTP source, which does not say what went wrong: the
// caller then asks the network (errorForConnection).
std::optional<NSError> errorFromGst(const GError& error, std::string_view debug, std::string_view scheme);

// The generic flow error ("Internal data stream error") an element posts
// when data it pushed was refused or failed; the element that refused or
// failed it may have said why in an error of its own.
bool isFlowError(const GError& error);

// The error of a bus error message: as errorFromGst, except that a decoder
// bin's own flow error (none of the streams it found gave any data) is
// content that was not recognized. A demuxer that fails on its first bytes
// says so itself, but if the decoder bin was still plugging it then, the
// bin keeps that error back and posts this one instead.
std::optional<NSError> errorFromMessage(GstMessage* message, std::string_view scheme);

// The error for a connection failure; without a usable network every
// failure is "not connected to the internet".
NSError errorForConnection(ConnectionFailure failure, bool networkAvailable, std::string_view host);

// Changes element's state; a refusal is logged with what owner (a URL, a
// role) asked for and returns false. The element's own error, when it has
// one, arrives on its bus.
bool changeState(GstElement* element, GstState state, std::string_view owner);

}  // namespace platform::gst
