// Track: the queue item made from a JavaScript track dictionary. It answers
// the engine's item protocols (location, source type, metadata, artwork,
// pitch algorithm, asset options) and keeps the dictionary itself, with
// every later metadata update merged in, to hand back to JavaScript.
//
// The location, headers, user agent and pitch algorithm are fixed at
// construction; the metadata changes through updateMetadata. The engine
// reads a track on its own threads while the module updates it, so every
// field is guarded by the track's lock.
//
// Storage: a queue holds many tracks, so a track keeps the dictionary and
// little else. The dictionary is a sorted key list, shared by the tracks
// built with the same keys, and one value per key. Every field is read
// from it: a metadata field that the last update set from its key is that
// key's value (a bit says which), so only what the dictionary no longer
// holds is kept beside it (a title given by setTitle, or a construction
// value that an update replaced).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/AudioItem.h"
#include "foundation/Value.h"
#include "platform/MPMediaItemArtwork.h"
#include "queueplayer/MediaURL.h"

namespace platform {
class URLSessionDataTask;
}  // namespace platform

namespace queueplayer {

// A sorted key list that tracks share.
using TrackKeys = std::vector<std::string>;
using TrackKeysPtr = std::shared_ptr<const TrackKeys>;

class Track final : public engine::AudioItem, public engine::TimePitching, public engine::AssetOptionsProviding {
public:
    // A track, or null when "url" does not give a MediaURL.
    // The dictionary's values move into the track. keys, when given, is
    // the key list of the tracks built so far: reused when this
    // dictionary has the same keys, replaced by this track's list when not.
    static std::shared_ptr<Track> create(foundation::Dictionary dictionary, TrackKeysPtr* keys = nullptr);
    // The same for a dictionary given as its sorted keys and their values
    // (null also when the counts differ).
    static std::shared_ptr<Track> create(TrackKeysPtr keys, std::vector<foundation::Value> values);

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
    // Cancels the downloads under way: their handlers run with none.
    void cancelArtwork() override;

    // ---- engine::TimePitching ----
    platform::AVAudioTimePitchAlgorithm getPitchAlgorithmType() override;

    // ---- engine::AssetOptionsProviding ----
    // The headers (unchanged) and the user agent under the asset's keys.
    foundation::Dictionary getAssetOptions() override;

    MediaURL url() const;
    std::optional<foundation::Dictionary> headers() const;
    std::optional<std::string> userAgent() const;
    std::optional<std::string> pitchAlgorithm() const;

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

    // The key list this track's dictionary uses (shared with other tracks).
    TrackKeysPtr keys() const;

private:
    struct Private {
        explicit Private() = default;
    };

public:
    // Use create(); public only for std::make_shared.
    Track(Private, TrackKeysPtr keys, bool isLocal);

private:
    // What the dictionary no longer holds; made on first need.
    struct Kept;

    const foundation::Value* findLocked(std::string_view key) const;
    // The value a construction-only key had when the track was made.
    const foundation::Value* constructionValueLocked(std::string_view key) const;
    std::optional<std::string> stringFieldLocked(uint32_t bit, std::string_view key) const;
    std::optional<std::string> nameLocked(uint32_t fromDictionaryBit, std::string_view key,
                                          std::optional<std::string> Kept::*kept) const;
    // Sets the metadata bits from the values that find(key) gives (a
    // dictionary's); for an update, keeps what the merge that follows
    // would overwrite.
    template <typename Find>
    void readMetadataLocked(const Find& find, bool update);
    void mergeLocked(const foundation::Dictionary& dictionary);
    Kept& keptLocked();

    mutable std::mutex mutex_;
    TrackKeysPtr keys_;
    std::vector<foundation::Value> values_;  // one per key
    std::unique_ptr<Kept> kept_;
    uint32_t fields_ = 0;  // which metadata fields the dictionary holds
    std::vector<std::shared_ptr<platform::URLSessionDataTask>> artworkTasks_;  // not yet known to be done
    const bool isLocal_;
};

using TrackPtr = std::shared_ptr<Track>;

}  // namespace queueplayer
