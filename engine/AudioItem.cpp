#include "engine/AudioItem.h"

namespace engine {

DefaultAudioItem::DefaultAudioItem(std::string audioUrl, std::optional<std::string> artist,
                                   std::optional<std::string> title, std::optional<std::string> albumTitle,
                                   SourceType sourceType, std::shared_ptr<platform::UIImage> artwork)
    : audioUrl(std::move(audioUrl)),
      artist(std::move(artist)),
      title(std::move(title)),
      albumTitle(std::move(albumTitle)),
      sourceType(sourceType),
      artwork(std::move(artwork)) {}

DefaultAudioItemTimePitching::DefaultAudioItemTimePitching(
    std::string audioUrl, std::optional<std::string> artist, std::optional<std::string> title,
    std::optional<std::string> albumTitle, SourceType sourceType, std::shared_ptr<platform::UIImage> artwork,
    platform::AVAudioTimePitchAlgorithm audioTimePitchAlgorithm)
    : DefaultAudioItem(std::move(audioUrl), std::move(artist), std::move(title), std::move(albumTitle), sourceType,
                       std::move(artwork)),
      pitchAlgorithmType(audioTimePitchAlgorithm) {}

DefaultAudioItemInitialTime::DefaultAudioItemInitialTime(std::string audioUrl, std::optional<std::string> artist,
                                                         std::optional<std::string> title,
                                                         std::optional<std::string> albumTitle, SourceType sourceType,
                                                         std::shared_ptr<platform::UIImage> artwork, double initialTime)
    : DefaultAudioItem(std::move(audioUrl), std::move(artist), std::move(title), std::move(albumTitle), sourceType,
                       std::move(artwork)),
      initialTime(initialTime) {}

DefaultAudioItemAssetOptionsProviding::DefaultAudioItemAssetOptionsProviding(
    std::string audioUrl, std::optional<std::string> artist, std::optional<std::string> title,
    std::optional<std::string> albumTitle, SourceType sourceType, std::shared_ptr<platform::UIImage> artwork,
    foundation::Dictionary options)
    : DefaultAudioItem(std::move(audioUrl), std::move(artist), std::move(title), std::move(albumTitle), sourceType,
                       std::move(artwork)),
      options(std::move(options)) {}

}  // namespace engine
