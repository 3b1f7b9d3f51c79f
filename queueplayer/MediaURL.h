// MediaURL: a location that JavaScript gives as a string or as an asset
// dictionary ({"uri"|"url": string, "bundle"?: string}), turned into a URL
// with the host's URL conversion, and whether it names a local file.
//
// Local: a string only when it begins with "file://" (any case); an asset
// dictionary unless its location begins with "http" (any case).
#pragma once

#include <optional>

#include "foundation/Url.h"
#include "foundation/Value.h"

namespace queueplayer {

struct MediaURL {
    foundation::URL value;
    bool isLocal = false;
    foundation::Value originalObject;  // what the record was built from

    // None for null, for values of other kinds, for an asset dictionary
    // without a string "uri" or "url", and for locations the host cannot
    // convert to a URL.
    static std::optional<MediaURL> create(const foundation::Value& object);
    // Whether the value names a local location, where create gives a URL;
    // none where it gives none. Makes no URL.
    static std::optional<bool> isLocalIfValid(const foundation::Value& object);
};

}  // namespace queueplayer
