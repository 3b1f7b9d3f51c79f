/*
 * Maps GStreamer errors to NSError values in the URL-loading or media domain. errorFromMessage
 * parses a bus error message and turns a decoder bin's generic flow error into an
 * unrecognized-format error. Every other error goes to errorFromGst, which picks resourceError or
 * streamError by error domain, with an http flag taken from the URL scheme. Both can return none
 * for an HTTP failure they cannot classify, leaving the caller to diagnose the connection with
 * errorForConnection.
 */
#include "platform/gst/GstErrors.h"

#include <gst/gst.h>

#include "foundation/Log.h"

namespace platform::gst {

NSError makeError(const char* domain, int64_t code, std::string description) {
    return NSError{domain, code, std::move(description)};
}

NSError openTimedOutError() { return makeError(NSURLErrorDomain, NSURLErrorTimedOut, "The request timed out."); }

namespace {

// "Not Found (404)" style status in the debug text of souphttpsrc errors.
std::optional<int> httpStatus(std::string_view debug) {
    // Tries each '(' in turn and takes the first one followed by exactly three digits and a ')':
    // in "Not Found (404)", debug[open + 4] is ')' and the digits give 400 + 0 + 4 = 404. A
    // parenthesis holding other text is skipped and the search resumes after it.
    for (size_t open = debug.find('('); open != std::string_view::npos; open = debug.find('(', open + 1)) {
        if (open + 4 < debug.size() && debug[open + 4] == ')') {
            std::string_view digits = debug.substr(open + 1, 3);
            if (digits.find_first_not_of("0123456789") == std::string_view::npos) {
                return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
            }
        }
    }
    return std::nullopt;
}

NSError urlError(NSURLErrorCode code, const GError& error) { return makeError(NSURLErrorDomain, code, error.message); }
NSError mediaError(AVErrorCode code, const GError& error) {
    return makeError(AVFoundationErrorDomain, code, error.message);
}

std::optional<NSError> resourceError(const GError& error, std::string_view debug, bool http) {
    switch (error.code) {
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return urlError(http ? NSURLErrorResourceUnavailable : NSURLErrorFileDoesNotExist, error);
        case GST_RESOURCE_ERROR_NOT_AUTHORIZED: return urlError(NSURLErrorResourceUnavailable, error);
        default: break;
    }
    // Any other resource error from a non-HTTP source is unavailable. For HTTP the status decides:
    // 404 or 410 is unavailable, any other status is a bad server response, and no status yields
    // none.
    if (!http) return urlError(NSURLErrorResourceUnavailable, error);
    if (auto status = httpStatus(debug)) {
        return urlError(*status == 404 || *status == 410 ? NSURLErrorResourceUnavailable : NSURLErrorBadServerResponse,
                        error);
    }
    return std::nullopt;
}

std::optional<NSError> streamError(const GError& error, bool http) {
    switch (error.code) {
        case GST_STREAM_ERROR_TYPE_NOT_FOUND:
        case GST_STREAM_ERROR_WRONG_TYPE:
        case GST_STREAM_ERROR_CODEC_NOT_FOUND:
        case GST_STREAM_ERROR_FORMAT:
        case GST_STREAM_ERROR_NOT_IMPLEMENTED: return mediaError(AVErrorFileFormatNotRecognized, error);
        case GST_STREAM_ERROR_DEMUX: return mediaError(AVErrorFailedToParse, error);
        case GST_STREAM_ERROR_DECODE: return mediaError(AVErrorDecodeFailed, error);
        case GST_STREAM_ERROR_FAILED:
            // For HTTP the generic stream failure gives no cause, so none is returned and the
            // connection is diagnosed; for a file it counts as a parse failure.
            if (http) return std::nullopt;
            return mediaError(AVErrorFailedToParse, error);
        default: return mediaError(AVErrorUnknown, error);
    }
}

}  // namespace

std::optional<NSError> errorFromGst(const GError& error, std::string_view debug, std::string_view scheme) {
    // Only the exact strings "http" and "https" count as HTTP; any other scheme, empty included,
    // takes the non-HTTP paths.
    bool http = scheme == "http" || scheme == "https";
    if (error.domain == GST_RESOURCE_ERROR) return resourceError(error, debug, http);
    if (error.domain == GST_STREAM_ERROR) return streamError(error, http);
    // A missing plugin means nothing could handle the content, so it counts as an unrecognized
    // format; any other domain or core code is unknown.
    if (error.domain == GST_CORE_ERROR && error.code == GST_CORE_ERROR_MISSING_PLUGIN) {
        return mediaError(AVErrorFileFormatNotRecognized, error);
    }
    return mediaError(AVErrorUnknown, error);
}

bool isFlowError(const GError& error) {
    return error.domain == GST_STREAM_ERROR && error.code == GST_STREAM_ERROR_FAILED;
}

std::optional<NSError> errorFromMessage(GstMessage* message, std::string_view scheme) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::optional<NSError> result;
    GstObject* source = GST_MESSAGE_SRC(message);
    // The message source may be an object that is not an element, and then there is no factory to
    // check.
    GstElementFactory* factory =
        source && GST_IS_ELEMENT(source) ? gst_element_get_factory(GST_ELEMENT(source)) : nullptr;
    // The prefix match covers any factory whose name begins with "decodebin". The same flow error
    // from any other element goes through errorFromGst and, for HTTP, comes back none.
    if (isFlowError(*error) && factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "decodebin")) {
        result = mediaError(AVErrorFileFormatNotRecognized, *error);
    } else {
        // A message without debug text passes an empty view, so httpStatus finds no status.
        result = errorFromGst(*error, debug ? debug : "", scheme);
    }
    g_error_free(error);
    g_free(debug);
    return result;
}

NSError errorForConnection(ConnectionFailure failure, bool networkAvailable, std::string_view host) {
    std::string where(host);
    // Network availability is checked first, so without a network every failure, ServerAccepted
    // included, is not-connected-to-internet.
    if (!networkAvailable) {
        return makeError(NSURLErrorDomain, NSURLErrorNotConnectedToInternet,
                         "The Internet connection appears to be offline.");
    }
    switch (failure) {
        case ConnectionFailure::HostNotFound:
            return makeError(NSURLErrorDomain, NSURLErrorCannotFindHost,
                             "A server with the specified hostname could not be found: " + where);
        case ConnectionFailure::Refused:
        case ConnectionFailure::Unreachable:
            return makeError(NSURLErrorDomain, NSURLErrorCannotConnectToHost,
                             "Could not connect to the server: " + where);
        case ConnectionFailure::TimedOut:
            return makeError(NSURLErrorDomain, NSURLErrorTimedOut, "The request timed out: " + where);
        // ServerAccepted leaves the switch and falls through to the connection-lost error.
        case ConnectionFailure::ServerAccepted: break;
    }
    return makeError(NSURLErrorDomain, NSURLErrorNetworkConnectionLost, "The network connection was lost: " + where);
}

bool changeState(GstElement* element, GstState state, std::string_view owner) {
    // Only an outright failure counts as a refusal; asynchronous and no-preroll results return
    // true.
    if (gst_element_set_state(element, state) != GST_STATE_CHANGE_FAILURE) return true;
    foundation::systemLog(
        foundation::LogLevel::Warning, "gst",
        std::string(owner) + ": the pipeline refused to change to " + gst_element_state_get_name(state));
    return false;
}

}  // namespace platform::gst
