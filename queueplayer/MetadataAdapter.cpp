/*
 * Builds the common-metadata dictionaries by walking a fixed table of JavaScript keys, each paired
 * with platform identifiers that are tried in order. getMetadataItem answers each lookup, and
 * convertToSerializableItems builds the optional raw list. convertToGroupedMetadata applies
 * convertToCommonMetadata to each timed group with raw items kept. Callers therefore choose
 * between one flat dictionary and one dictionary per group.
 */
#include "queueplayer/MetadataAdapter.h"

#include <initializer_list>
#include <utility>

namespace queueplayer {

namespace {

namespace md = platform::metadata;

// Pairs one output key with the identifiers that may carry its value; the first identifier whose
// lookup yields a string decides the value.
struct CommonKey {
    const char* key;
    std::initializer_list<const char*> identifiers;  // in the order tried
};

// These keys are the only ones the result can hold besides "raw"; a new key needs an entry here
// with at least one identifier.
const std::initializer_list<CommonKey> kCommonKeys = {
    {"title", {md::CommonIdentifierTitle}},
    {"artist", {md::CommonIdentifierArtist}},
    {"albumName", {md::CommonIdentifierAlbumName}},
    {"subtitle", {md::IdentifierID3MetadataSetSubtitle, md::IdentifieriTunesMetadataTrackSubTitle}},
    {"description", {md::CommonIdentifierDescription}},
    {"artworkUri", {md::CommonIdentifierArtwork}},
    {"trackNumber", {md::IdentifierID3MetadataTrackNumber, md::IdentifieriTunesMetadataTrackNumber}},
    {"composer",
     {md::IdentifierID3MetadataComposer, md::IdentifieriTunesMetadataComposer,
      md::IdentifierQuickTimeMetadataComposer}},
    {"conductor", {md::IdentifierID3MetadataConductor, md::IdentifieriTunesMetadataConductor}},
    {"genre", {md::IdentifierQuickTimeMetadataGenre}},
    {"compilation", {md::IdentifieriTunesMetadataDiscCompilation}},
    {"station", {md::IdentifierID3MetadataInternetRadioStationName}},
    {"mediaType", {md::IdentifierID3MetadataMediaType}},
    {"creationDate", {md::CommonIdentifierCreationDate}},
    {"creationYear", {md::IdentifierID3MetadataYear, md::IdentifierQuickTimeMetadataYear}},
};

}  // namespace

std::optional<std::string> MetadataAdapter::getMetadataItem(const std::vector<platform::AVMetadataItem>& metadata,
                                                            const std::string& identifier) {
    for (const auto& item : metadata) {
        // Returns on the first item whose identifier matches, even when stringValue gives none, so
        // a later item with the same identifier and a string is never reached.
        if (item.identifier == identifier) return item.stringValue();
    }
    return std::nullopt;
}

foundation::Array MetadataAdapter::convertToSerializableItems(const std::vector<platform::AVMetadataItem>& items) {
    foundation::Array result;
    result.reserve(items.size());
    for (const auto& item : items) {
        // Every entry carries "time" in seconds; the other keys are added only when present, so
        // JavaScript sees them absent rather than null.
        foundation::Dictionary entry{{"time", item.time.seconds()}};
        if (!item.value.isNull()) entry["value"] = item.value;
        if (!item.key.isNull()) entry["key"] = item.key;
        if (item.commonKey) entry["commonKey"] = *item.commonKey;
        if (item.keySpace) entry["keySpace"] = *item.keySpace;
        result.emplace_back(std::move(entry));
    }
    return result;
}

foundation::Dictionary MetadataAdapter::convertToCommonMetadata(const std::vector<platform::AVMetadataItem>& metadata,
                                                                bool skipRaw) {
    foundation::Dictionary result;
    for (const auto& common : kCommonKeys) {
        for (const char* identifier : common.identifiers) {
            if (auto text = getMetadataItem(metadata, identifier)) {
                // Stops at the first identifier that yields a string, so "composer" takes the ID3
                // value when both ID3 and iTunes items have text, and falls to iTunes when the ID3
                // lookup gives none.
                result[common.key] = std::move(*text);
                break;
            }
        }
    }
    // The raw list is added last and only when asked for; the common-metadata event passes true,
    // grouped metadata false.
    if (!skipRaw) result["raw"] = convertToSerializableItems(metadata);
    return result;
}

foundation::Array MetadataAdapter::convertToGroupedMetadata(
    const std::vector<platform::AVTimedMetadataGroup>& metadataGroups) {
    foundation::Array result;
    result.reserve(metadataGroups.size());
    // Each group keeps its raw items, so a group of three items yields a dictionary whose "raw"
    // array has three entries.
    for (const auto& group : metadataGroups) result.emplace_back(convertToCommonMetadata(group.items, false));
    return result;
}

}  // namespace queueplayer
