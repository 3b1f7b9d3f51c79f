#include "queueplayer/MediaURL.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "host/UrlConversion.h"

namespace queueplayer {

namespace {

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
               return p == std::tolower(static_cast<unsigned char>(c));
           });
}

}  // namespace

std::optional<MediaURL> MediaURL::create(const foundation::Value& object) {
    std::string location;
    bool isLocal = false;
    if (object.isDictionary()) {
        const auto* uri = object["uri"].asString();
        if (!uri) uri = object["url"].asString();
        if (!uri) return std::nullopt;
        location = *uri;
        if (const auto* bundle = object["bundle"].asString()) location = *bundle + ".bundle/" + location;
        isLocal = !hasPrefixIgnoringCase(location, "http");
    } else if (const auto* text = object.asString()) {
        location = *text;
        isLocal = hasPrefixIgnoringCase(location, "file://");
    } else {
        return std::nullopt;
    }
    auto url = host::convertToURL(std::string_view(location));
    if (!url) return std::nullopt;
    return MediaURL{std::move(*url), isLocal, object};
}

}  // namespace queueplayer
