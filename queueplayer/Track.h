// Track: the queue item made from a JavaScript track dictionary. It answers
// the engine's item protocols (location, source type, metadata, artwork,
// pitch algorithm, asset options) and keeps the dictionary itself, with
// every later metadata update merged in, to hand back to JavaScript.
//
// The location, headers, user agent and pitch algorithm are fixed at
// construction; the metadata changes through updateMetadata. The engine
// reads a track on its own threads while the module updates it, so every
// field is guarded by the track's lock.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/AudioItem.h"
#include "foundation/Value.h"
#include "platform/MPMediaItemArtwork.h"
#include "queueplayer/MediaURL.h"

namespace queueplayer {

class Track final : public engine::AudioItem, public engine::TimePitching, public engine::AssetOptionsProviding {
public:
    // A track, or null when "url" does not give a MediaURL.
    // The dictionary moves into the track.
    static std::shared_ptr<Track> create(foundation::Dictionary dictionary);

    // Reads the metadata keys (title and artist only replace when given as
    // strings; the other keys clear their field when absent or of the wrong
    // kind) and merges the dictionary into originalObject.
    void updateMetadata(const foundation::Dictionary& dictionary);

    // ---- engine::AudioItem ----
    // The file path for local tracks, else the URL's absolute string.
    std::string getSourceUrl() override;
    std::optional<std::string> getArtist() override { return artist(); }
    std::optional<std::string> getTitle() override { return title(); }
    std::optional<std::string> getAlbumTitle() override { return album(); }
    engine::SourceType getSourceType() override;
    // No artwork: none at once. A local file: its image (or none) at once.
    // A remote URL: a new download; the handler runs on the URL session's
    // callback queue with the decoded image, or none after any failure.
    void getArtwork(engine::ArtworkHandler handler) override;

    // ---- engine::TimePitching ----
    platform::AVAudioTimePitchAlgorithm getPitchAlgorithmType() override;

    // ---- engine::AssetOptionsProviding ----
    // The headers (unchanged) and the user agent under the asset's keys.
    foundation::Dictionary getAssetOptions() override;

    const MediaURL& url() const { return url_; }
    const std::optional<foundation::Dictionary>& headers() const { return headers_; }
    const std::optional<std::string>& userAgent() const { return userAgent_; }
    const std::optional<std::string>& pitchAlgorithm() const { return pitchAlgorithm_; }

    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> title);
    std::optional<std::string> artist() const;
    void setArtist(std::optional<std::string> artist);
    std::optional<std::string> album() const;
    std::optional<std::string> date() const;
    std::optional<std::string> desc() const;
    std::optional<std::string> genre() const;
    std::optional<double> duration() const;
    std::optional<MediaURL> artworkURL() const;
    std::optional<bool> isLiveStream() const;
    std::shared_ptr<platform::MPMediaItemArtwork> artwork() const;
    // The track dictionary with the updates merged in.
    foundation::Dictionary originalObject() const;

private:
    // Sets the metadata fields from dictionary.
    void readMetadataLocked(const foundation::Dictionary& dictionary);

    Track(MediaURL url, std::optional<foundation::Dictionary> headers, std::optional<std::string> userAgent,
          std::optional<std::string> pitchAlgorithm)
        : url_(std::move(url)),
          headers_(std::move(headers)),
          userAgent_(std::move(userAgent)),
          pitchAlgorithm_(std::move(pitchAlgorithm)) {}

    const MediaURL url_;
    const std::optional<foundation::Dictionary> headers_;
    const std::optional<std::string> userAgent_;
    const std::optional<std::string> pitchAlgorithm_;

    mutable std::mutex mutex_;
    std::optional<std::string> title_;
    std::optional<std::string> artist_;
    std::optional<std::string> date_;
    std::optional<std::string> desc_;
    std::optional<std::string> genre_;
    std::optional<double> duration_;
    std::optional<MediaURL> artworkURL_;
    std::optional<bool> isLiveStream_;
    std::optional<std::string> album_;
    std::shared_ptr<platform::MPMediaItemArtwork> artwork_;  // nothing sets it yet
    foundation::Dictionary originalObject_;
};

using TrackPtr = std::shared_ptr<Track>;

}  // namespace queueplayer
