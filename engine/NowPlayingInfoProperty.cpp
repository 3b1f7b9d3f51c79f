/*
 * Builds the typed now-playing entries. Each factory packs its argument into an optional
 * foundation::Value, and a none argument stays none, so writing that entry removes the key. getKey
 * maps the entry's Kind to a platform key string by indexing a table. The helpers in the anonymous
 * namespace share the none-to-none rule: plain wraps a scalar directly, objects wraps each list
 * element into an Array, and mapValue applies a custom conversion.
 */
#include "engine/NowPlayingInfoProperty.h"

#include <array>

namespace engine {

namespace {

using foundation::Value;

// Calls make only for a present payload; none passes straight through as none.
template <typename T, typename F>
std::optional<Value> mapValue(const std::optional<T>& payload, F&& make) {
    if (!payload) return std::nullopt;
    return make(*payload);
}

template <typename T>
std::optional<Value> plain(const std::optional<T>& payload) {
    return mapValue(payload, [](const T& v) { return Value(v); });
}

// An empty list still yields a value (an empty Array), so it sets the key rather than removing it.
template <typename List>
std::optional<Value> objects(const std::optional<List>& payload) {
    return mapValue(payload, [](const List& list) {
        foundation::Array array;
        for (const auto& o : list) array.push_back(Value(o));
        return Value(std::move(array));
    });
}

}  // namespace

MediaItemProperty MediaItemProperty::artist(std::optional<std::string> v) { return {Kind::artist, plain(v)}; }
MediaItemProperty MediaItemProperty::title(std::optional<std::string> v) { return {Kind::title, plain(v)}; }
MediaItemProperty MediaItemProperty::albumTitle(std::optional<std::string> v) { return {Kind::albumTitle, plain(v)}; }
MediaItemProperty MediaItemProperty::duration(std::optional<double> v) { return {Kind::duration, plain(v)}; }
MediaItemProperty MediaItemProperty::artwork(std::shared_ptr<platform::MPMediaItemArtwork> v) {
    // Artwork has no optional wrapper: a null pointer is the none case and removes the key.
    return {Kind::artwork, v ? std::optional(Value(std::move(v))) : std::nullopt};
}

std::string MediaItemProperty::getKey() const {
    // The table is indexed by Kind, so its order must match the enum's: artist 0, title 1,
    // albumTitle 2, duration 3, artwork 4. A new Kind needs its key at the same position.
    static constexpr std::array<const char*, 5> keys = {
        platform::MPMediaItemPropertyArtist,     platform::MPMediaItemPropertyTitle,
        platform::MPMediaItemPropertyAlbumTitle, platform::MPMediaItemPropertyPlaybackDuration,
        platform::MPMediaItemPropertyArtwork,
    };
    return keys[size_t(kind_)];
}

using P = NowPlayingInfoProperty;

P P::collectionIdentifier(std::optional<std::string> v) { return {Kind::collectionIdentifier, plain(v)}; }
P P::availableLanguageOptions(std::optional<LanguageOptionGroups> v) {
    return {Kind::availableLanguageOptions, objects(v)};
}
P P::assetUrl(std::optional<foundation::URL> v) {
    // The URL is stored boxed rather than as a plain Value.
    return {Kind::assetUrl, mapValue(v, [](const foundation::URL& url) { return Value::boxed(url); })};
}
P P::chapterCount(std::optional<uint64_t> v) { return {Kind::chapterCount, plain(v)}; }
P P::chapterNumber(std::optional<uint64_t> v) { return {Kind::chapterNumber, plain(v)}; }
P P::currentLanguageOptions(std::optional<LanguageOptions> v) { return {Kind::currentLanguageOptions, objects(v)}; }
P P::defaultPlaybackRate(std::optional<double> v) { return {Kind::defaultPlaybackRate, plain(v)}; }
P P::elapsedPlaybackTime(std::optional<double> v) { return {Kind::elapsedPlaybackTime, plain(v)}; }
// These two take an already built Value, so the caller chooses its type; it is stored unchanged.
P P::externalContentIdentifier(std::optional<Value> v) { return {Kind::externalContentIdentifier, std::move(v)}; }
P P::externalUserProfileIdentifier(std::optional<Value> v) {
    return {Kind::externalUserProfileIdentifier, std::move(v)};
}
P P::isLiveStream(std::optional<bool> v) { return {Kind::isLiveStream, plain(v)}; }
P P::mediaType(std::optional<platform::MPNowPlayingInfoMediaType> v) {
    // The media type is stored as its unsigned integer value, not as the enum.
    return {Kind::mediaType,
            mapValue(v, [](platform::MPNowPlayingInfoMediaType t) { return Value(static_cast<uint64_t>(t)); })};
}
// Stays a float Value, unlike the rates, which are stored as doubles.
P P::playbackProgress(std::optional<float> v) { return {Kind::playbackProgress, plain(v)}; }
P P::playbackQueueCount(std::optional<uint64_t> v) { return {Kind::playbackQueueCount, plain(v)}; }
P P::playbackQueueIndex(std::optional<uint64_t> v) { return {Kind::playbackQueueIndex, plain(v)}; }
P P::playbackRate(std::optional<double> v) { return {Kind::playbackRate, plain(v)}; }
P P::serviceIdentifier(std::optional<std::string> v) { return {Kind::serviceIdentifier, plain(v)}; }

std::string P::getKey() const {
    // Indexed by Kind like the media item table: seventeen keys in enum order, so
    // collectionIdentifier is 0 and serviceIdentifier is 16. Reordering either list pairs values
    // with the wrong keys, and nothing reports it.
    static constexpr std::array<const char*, 17> keys = {
        platform::MPNowPlayingInfoCollectionIdentifier,
        platform::MPNowPlayingInfoPropertyAvailableLanguageOptions,
        platform::MPNowPlayingInfoPropertyAssetURL,
        platform::MPNowPlayingInfoPropertyChapterCount,
        platform::MPNowPlayingInfoPropertyChapterNumber,
        platform::MPNowPlayingInfoPropertyCurrentLanguageOptions,
        platform::MPNowPlayingInfoPropertyDefaultPlaybackRate,
        platform::MPNowPlayingInfoPropertyElapsedPlaybackTime,
        platform::MPNowPlayingInfoPropertyExternalContentIdentifier,
        platform::MPNowPlayingInfoPropertyExternalUserProfileIdentifier,
        platform::MPNowPlayingInfoPropertyIsLiveStream,
        platform::MPNowPlayingInfoPropertyMediaType,
        platform::MPNowPlayingInfoPropertyPlaybackProgress,
        platform::MPNowPlayingInfoPropertyPlaybackQueueCount,
        platform::MPNowPlayingInfoPropertyPlaybackQueueIndex,
        platform::MPNowPlayingInfoPropertyPlaybackRate,
        platform::MPNowPlayingInfoPropertyServiceIdentifier,
    };
    return keys[size_t(kind_)];
}

}  // namespace engine
