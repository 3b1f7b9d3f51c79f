// What a queue item answers: the AudioItem protocol every item implements,
// and three optional capabilities (pitch algorithm, initial time, asset
// options) that an item may implement in any combination. The engine asks
// for an optional capability with dynamic_cast (see the as... helpers).
// Items are shared objects: the queue and the player keep references to
// the caller's items and never copy or modify them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "platform/MediaTypes.h"
#include "platform/app/UIImage.h"

namespace engine {

enum class SourceType { stream, file };

using ArtworkHandler = std::function<void(std::shared_ptr<platform::UIImage>)>;

class AudioItem {
public:
    virtual ~AudioItem() = default;

    // A file-system path when the source type is file, otherwise a URL string.
    virtual std::string getSourceUrl() = 0;
    virtual std::optional<std::string> getArtist() = 0;
    virtual std::optional<std::string> getTitle() = 0;
    virtual std::optional<std::string> getAlbumTitle() = 0;
    virtual SourceType getSourceType() = 0;
    // Delivers the artwork or none to the handler, at once or later, on any thread.
    virtual void getArtwork(ArtworkHandler handler) = 0;
    // Stops the artwork loads this item has under way; their handlers may
    // still run, with none. Items that answer at once have nothing to stop.
    virtual void cancelArtwork() {}
};

using AudioItemPtr = std::shared_ptr<AudioItem>;

class TimePitching {
public:
    virtual ~TimePitching() = default;
    virtual platform::AVAudioTimePitchAlgorithm getPitchAlgorithmType() = 0;
};

class InitialTiming {
public:
    virtual ~InitialTiming() = default;
    // Seconds to seek to right after the item starts loading.
    virtual double getInitialTime() = 0;
};

class AssetOptionsProviding {
public:
    virtual ~AssetOptionsProviding() = default;
    // Passed unchanged to the URL asset created for the item.
    virtual foundation::Dictionary getAssetOptions() = 0;
};

// The capability of an item, or null when it does not implement it.
template <typename Capability>
Capability* as(const AudioItemPtr& item) {
    return dynamic_cast<Capability*>(item.get());
}

// A plain item over stored, settable fields.
class DefaultAudioItem : public AudioItem {
public:
    DefaultAudioItem(std::string audioUrl, std::optional<std::string> artist, std::optional<std::string> title,
                     std::optional<std::string> albumTitle, SourceType sourceType,
                     std::shared_ptr<platform::UIImage> artwork = nullptr);

    std::string getSourceUrl() override { return audioUrl; }
    std::optional<std::string> getArtist() override { return artist; }
    std::optional<std::string> getTitle() override { return title; }
    std::optional<std::string> getAlbumTitle() override { return albumTitle; }
    SourceType getSourceType() override { return sourceType; }
    // Calls the handler at once, on the calling thread.
    void getArtwork(ArtworkHandler handler) override { handler(artwork); }

    std::string audioUrl;
    std::optional<std::string> artist;
    std::optional<std::string> title;
    std::optional<std::string> albumTitle;
    SourceType sourceType;
    std::shared_ptr<platform::UIImage> artwork;
};

class DefaultAudioItemTimePitching : public DefaultAudioItem, public TimePitching {
public:
    using DefaultAudioItem::DefaultAudioItem;
    DefaultAudioItemTimePitching(std::string audioUrl, std::optional<std::string> artist,
                                 std::optional<std::string> title, std::optional<std::string> albumTitle,
                                 SourceType sourceType, std::shared_ptr<platform::UIImage> artwork,
                                 platform::AVAudioTimePitchAlgorithm audioTimePitchAlgorithm);

    platform::AVAudioTimePitchAlgorithm getPitchAlgorithmType() override { return pitchAlgorithmType; }

    platform::AVAudioTimePitchAlgorithm pitchAlgorithmType = platform::AVAudioTimePitchAlgorithm::TimeDomain;
};

class DefaultAudioItemInitialTime : public DefaultAudioItem, public InitialTiming {
public:
    using DefaultAudioItem::DefaultAudioItem;
    DefaultAudioItemInitialTime(std::string audioUrl, std::optional<std::string> artist,
                                std::optional<std::string> title, std::optional<std::string> albumTitle,
                                SourceType sourceType, std::shared_ptr<platform::UIImage> artwork, double initialTime);

    double getInitialTime() override { return initialTime; }

    double initialTime = 0;
};

class DefaultAudioItemAssetOptionsProviding : public DefaultAudioItem, public AssetOptionsProviding {
public:
    using DefaultAudioItem::DefaultAudioItem;
    DefaultAudioItemAssetOptionsProviding(std::string audioUrl, std::optional<std::string> artist,
                                          std::optional<std::string> title, std::optional<std::string> albumTitle,
                                          SourceType sourceType, std::shared_ptr<platform::UIImage> artwork,
                                          foundation::Dictionary options);

    foundation::Dictionary getAssetOptions() override { return options; }

    foundation::Dictionary options;
};

}  // namespace engine
