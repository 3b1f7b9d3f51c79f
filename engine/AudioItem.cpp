/*
 * Constructors of the default items: each takes its text, optional and image arguments by value
 * and moves them into the public fields that the getters return. Each capability variant builds
 * the plain DefaultAudioItem base first and then stores its one extra value.
 */
#include "engine/AudioItem.h"

namespace engine {

// The image may be null; getArtwork then hands null to its handler, which shows no artwork.
DefaultAudioItem::DefaultAudioItem(std::string url, std::optional<std::string> artistName,
                                   std::optional<std::string> titleText, std::optional<std::string> album,
                                   SourceType type, std::shared_ptr<platform::UIImage> image)
    : audioUrl(std::move(url)),
      artist(std::move(artistName)),
      title(std::move(titleText)),
      albumTitle(std::move(album)),
      sourceType(type),
      artwork(std::move(image)) {}

// The given algorithm replaces the TimeDomain default that the inherited constructors leave in
// place.
DefaultAudioItemTimePitching::DefaultAudioItemTimePitching(std::string url, std::optional<std::string> artistName,
                                                           std::optional<std::string> titleText,
                                                           std::optional<std::string> album, SourceType type,
                                                           std::shared_ptr<platform::UIImage> image,
                                                           platform::AVAudioTimePitchAlgorithm audioTimePitchAlgorithm)
    : DefaultAudioItem(std::move(url), std::move(artistName), std::move(titleText), std::move(album), type,
                       std::move(image)),
      pitchAlgorithmType(audioTimePitchAlgorithm) {}

// The start time replaces the 0 default of the inherited constructors. getInitialTime returns it
// unchanged, and the player passes it to the wrapper as the time to seek to once loading starts.
DefaultAudioItemInitialTime::DefaultAudioItemInitialTime(std::string url, std::optional<std::string> artistName,
                                                         std::optional<std::string> titleText,
                                                         std::optional<std::string> album, SourceType type,
                                                         std::shared_ptr<platform::UIImage> image, double startTime)
    : DefaultAudioItem(std::move(url), std::move(artistName), std::move(titleText), std::move(album), type,
                       std::move(image)),
      initialTime(startTime) {}

// The dictionary is stored as given, and the player hands it on to the wrapper's load unchanged.
DefaultAudioItemAssetOptionsProviding::DefaultAudioItemAssetOptionsProviding(
    std::string url, std::optional<std::string> artistName, std::optional<std::string> titleText,
    std::optional<std::string> album, SourceType type, std::shared_ptr<platform::UIImage> image,
    foundation::Dictionary assetOptions)
    : DefaultAudioItem(std::move(url), std::move(artistName), std::move(titleText), std::move(album), type,
                       std::move(image)),
      options(std::move(assetOptions)) {}

}  // namespace engine
