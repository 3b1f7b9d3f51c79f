// Typed entries of the now-playing dictionary: media item keys
// (MediaItemProperty) and now-playing keys (NowPlayingInfoProperty). An
// entry without a value removes its key when written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/MPMediaItemArtwork.h"
#include "platform/MPNowPlayingInfoCenter.h"

namespace engine {

// Common view of an entry. The single-entry set takes this interface directly, while list writes
// go through the variant below and asKeyValue.
class NowPlayingInfoKeyValue {
public:
    virtual ~NowPlayingInfoKeyValue() = default;
    virtual std::string getKey() const = 0;
    // None removes the key.
    virtual std::optional<foundation::Value> getValue() const = 0;
};

// A media item key. Since the constructor is private, instances come only from the static
// factories, which pair each kind with a matching value.
class MediaItemProperty final : public NowPlayingInfoKeyValue {
public:
    // Declaration order is the index into getKey's key table; keep both in step.
    enum class Kind { artist, title, albumTitle, duration, artwork };

    static MediaItemProperty artist(std::optional<std::string> artist);
    static MediaItemProperty title(std::optional<std::string> title);
    static MediaItemProperty albumTitle(std::optional<std::string> albumTitle);
    static MediaItemProperty duration(std::optional<double> seconds);
    // Takes a shared pointer rather than an optional: null stands for none.
    static MediaItemProperty artwork(std::shared_ptr<platform::MPMediaItemArtwork> artwork);

    Kind kind() const { return kind_; }
    std::string getKey() const override;
    // Returns the stored optional by value, so the entry stays usable after it has been written.
    std::optional<foundation::Value> getValue() const override { return value_; }

private:
    MediaItemProperty(Kind kind, std::optional<foundation::Value> value) : kind_(kind), value_(std::move(value)) {}

    Kind kind_;
    std::optional<foundation::Value> value_;
};

// A now-playing key; like MediaItemProperty, it is built only through its factories.
class NowPlayingInfoProperty final : public NowPlayingInfoKeyValue {
public:
    // Seventeen kinds whose order indexes getKey's key table, so a new kind goes into both at the
    // same position.
    enum class Kind {
        collectionIdentifier,
        availableLanguageOptions,
        assetUrl,
        chapterCount,
        chapterNumber,
        currentLanguageOptions,
        defaultPlaybackRate,
        elapsedPlaybackTime,
        externalContentIdentifier,
        externalUserProfileIdentifier,
        isLiveStream,
        mediaType,
        playbackProgress,
        playbackQueueCount,
        playbackQueueIndex,
        playbackRate,
        serviceIdentifier,
    };

    using LanguageOptionGroups = std::vector<std::shared_ptr<platform::MPNowPlayingInfoLanguageOptionGroup>>;
    using LanguageOptions = std::vector<std::shared_ptr<platform::MPNowPlayingInfoLanguageOption>>;

    static NowPlayingInfoProperty collectionIdentifier(std::optional<std::string> identifier);
    // Each group becomes its own Value inside an Array; an empty vector sets an empty Array rather
    // than removing the key.
    static NowPlayingInfoProperty availableLanguageOptions(std::optional<LanguageOptionGroups> groups);
    // The URL travels boxed (foundation::Value::boxed<foundation::URL>).
    static NowPlayingInfoProperty assetUrl(std::optional<foundation::URL> url);
    static NowPlayingInfoProperty chapterCount(std::optional<uint64_t> count);
    static NowPlayingInfoProperty chapterNumber(std::optional<uint64_t> number);
    static NowPlayingInfoProperty currentLanguageOptions(std::optional<LanguageOptions> options);
    static NowPlayingInfoProperty defaultPlaybackRate(std::optional<double> rate);
    static NowPlayingInfoProperty elapsedPlaybackTime(std::optional<double> seconds);
    // Takes a ready Value; the factory stores it without converting it.
    static NowPlayingInfoProperty externalContentIdentifier(std::optional<foundation::Value> identifier);
    static NowPlayingInfoProperty externalUserProfileIdentifier(std::optional<foundation::Value> identifier);
    static NowPlayingInfoProperty isLiveStream(std::optional<bool> isLive);
    // Stored as the enum's unsigned integer value.
    static NowPlayingInfoProperty mediaType(std::optional<platform::MPNowPlayingInfoMediaType> type);
    static NowPlayingInfoProperty playbackProgress(std::optional<float> progress);
    static NowPlayingInfoProperty playbackQueueCount(std::optional<uint64_t> count);
    static NowPlayingInfoProperty playbackQueueIndex(std::optional<uint64_t> index);
    static NowPlayingInfoProperty playbackRate(std::optional<double> rate);
    static NowPlayingInfoProperty serviceIdentifier(std::optional<std::string> identifier);

    Kind kind() const { return kind_; }
    std::string getKey() const override;
    std::optional<foundation::Value> getValue() const override { return value_; }

private:
    NowPlayingInfoProperty(Kind kind, std::optional<foundation::Value> value) : kind_(kind), value_(std::move(value)) {}

    Kind kind_;
    std::optional<foundation::Value> value_;
};

// One entry of a list write.
using NowPlayingInfoEntry = std::variant<MediaItemProperty, NowPlayingInfoProperty>;
using NowPlayingInfoEntries = std::vector<NowPlayingInfoEntry>;

// Returns a reference into entry, so it is valid only while entry lives; the controller reads the
// key and the value right away.
inline const NowPlayingInfoKeyValue& asKeyValue(const NowPlayingInfoEntry& entry) {
    // The generic lambda works for either alternative because both derive from
    // NowPlayingInfoKeyValue.
    return std::visit([](const auto& e) -> const NowPlayingInfoKeyValue& { return e; }, entry);
}

}  // namespace engine
