/*
 * Checks whether a media request can be opened and copies its headers and user agent onto a
 * GStreamer source element. checkRequest and isHttpRequest look only at the request.
 * configureSource finds properties by name on the element's class, so it changes only elements
 * that declare extra-headers or user-agent, and it merges the request's headers into the structure
 * the element already holds.
 */
#include "platform/gst/GstSource.h"

#include <strings.h>
#include <algorithm>

#include "platform/HttpHeaderFields.h"
#include "platform/gst/GstErrors.h"

namespace platform::gst {

namespace {

// Compares without regard to case, so "user-agent" and "USER-AGENT" are also kept out of
// extra-headers and treated as the user agent.
bool isUserAgentHeader(const std::string& name) { return strcasecmp(name.c_str(), "User-Agent") == 0; }

bool hasProperty(GstElement* element, const char* name) {
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

}  // namespace

bool isHttpRequest(const MediaRequest& request) {
    const std::string& scheme = request.url.scheme();
    return scheme == "http" || scheme == "https";
}

std::optional<NSError> checkRequest(const MediaRequest& request) {
    if (!request.url.isFileURL() && !isHttpRequest(request)) {
        return makeError(NSURLErrorDomain, NSURLErrorUnsupportedURL, "unsupported URL scheme: " + request.url.scheme());
    }
    if (isHttpRequest(request) && request.url.host().empty()) {
        return makeError(NSURLErrorDomain, NSURLErrorBadURL, "URL without a host");
    }
    // The explicit user agent is checked here; a User-Agent entry in headers is checked with the
    // other headers below.
    bool broken = request.userAgent && !isHeaderFieldValue(*request.userAgent);
    broken |= std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return !isHeaderFieldName(header.first) || !isHeaderFieldValue(header.second);
    });
    if (broken) return makeError(NSURLErrorDomain, NSURLErrorBadURL, "request header that is not a valid field");
    return std::nullopt;
}

void configureSource(GstElement* source, const MediaRequest& request) {
    std::optional<std::string> userAgent = request.userAgent;
    if (hasProperty(source, "extra-headers")) {
        // Headers the element already has (a demuxer's Referer for a
        // segment) stay; the request's own win where both name one.
        GstStructure* headers = nullptr;
        g_object_get(source, "extra-headers", &headers, nullptr);
        if (!headers) headers = gst_structure_new_empty("extra-headers");
        for (const auto& [name, value] : request.headers) {
            if (!isUserAgentHeader(name))
                gst_structure_set(headers, name.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
        }
        // An empty structure is not set, so the property stays as it was. The copy that
        // g_object_get returned is freed either way.
        if (gst_structure_n_fields(headers) > 0) g_object_set(source, "extra-headers", headers, nullptr);
        gst_structure_free(headers);
    }
    for (const auto& [name, value] : request.headers) {
        // The first User-Agent header in iteration order is used only when no explicit user agent
        // was given.
        if (isUserAgentHeader(name) && !userAgent) userAgent = value;
    }
    if (userAgent && hasProperty(source, "user-agent")) {
        g_object_set(source, "user-agent", userAgent->c_str(), nullptr);
    }
}

}  // namespace platform::gst
