// MetadataAdapter: turns the media metadata items that the engine reports
// while an item plays into plain dictionaries for JavaScript.
//
// A common-metadata dictionary has "title", "artist", "albumName",
// "subtitle", "description", "artworkUri", "trackNumber", "composer",
// "conductor", "genre", "compilation", "station", "mediaType",
// "creationDate" and "creationYear", each the string value of the first
// item with the first of its identifiers that has an item at all (an item
// without a string value ends the search for that identifier), and
// optionally "raw": every item as {"time", "value", "key", "commonKey",
// "keySpace"}, with the keys that have no value left out.
#pragma once

#include <vector>

#include "foundation/Value.h"
#include "platform/MediaTypes.h"

namespace queueplayer {

class MetadataAdapter {
public:
    static foundation::Dictionary convertToCommonMetadata(const std::vector<platform::AVMetadataItem>& metadata,
                                                          bool skipRaw);
    // One common-metadata dictionary per group, raw items included.
    static foundation::Array convertToGroupedMetadata(
        const std::vector<platform::AVTimedMetadataGroup>& metadataGroups);

private:
    static foundation::Array convertToSerializableItems(const std::vector<platform::AVMetadataItem>& items);
    static std::optional<std::string> getMetadataItem(const std::vector<platform::AVMetadataItem>& metadata,
                                                      const std::string& identifier);
};

}  // namespace queueplayer
