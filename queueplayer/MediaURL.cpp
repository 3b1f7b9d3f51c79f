/*
 * Turns a JavaScript value into a URL and a local flag. locate finds the location text and decides
 * whether it is local. create then converts that text with the host, while isLocalIfValid only
 * checks that it could be converted. Because both go through locate, they accept and reject the
 * same values.
 */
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

// The location a value names and whether it is local, before conversion;
// none where create gives none. A bundle's location is made in `storage`.
struct Location {
    std::string_view text;
    bool isLocal;
};

// When a bundle is given, the returned view points into storage, so the caller must keep storage
// alive while it uses text.
std::optional<Location> locate(const foundation::Value& object, std::string& storage) {
    if (object.isDictionary()) {
        const auto* uri = object["uri"].asString();
        // "uri" wins, and "url" is read only when "uri" is not a string.
        if (!uri) uri = object["url"].asString();
        if (!uri) return std::nullopt;
        std::string_view location = *uri;
        if (const auto* bundle = object["bundle"].asString()) {
            // Example: bundle "assets" and uri "song.mp3" give "assets.bundle/song.mp3", which
            // does not begin with "http" and so counts as local.
            storage = *bundle + ".bundle/" + *uri;
            location = storage;
        }
        return Location{location, !hasPrefixIgnoringCase(location, "http")};
    }
    if (const auto* text = object.asString()) return Location{*text, hasPrefixIgnoringCase(*text, "file://")};
    return std::nullopt;
}

}  // namespace

std::optional<MediaURL> MediaURL::create(const foundation::Value& object) {
    // Declared here so the bundle path outlives the conversion that reads it.
    std::string storage;
    auto location = locate(object, storage);
    if (!location) return std::nullopt;
    auto url = host::convertToURL(location->text);
    if (!url) return std::nullopt;
    return MediaURL{std::move(*url), location->isLocal, object};
}

std::optional<bool> MediaURL::isLocalIfValid(const foundation::Value& object) {
    std::string storage;
    auto location = locate(object, storage);
    if (!location || !host::isConvertibleToURL(location->text)) return std::nullopt;
    return location->isLocal;
}

}  // namespace queueplayer
