#include "queueplayer/Track.h"

#include "platform/AVURLAsset.h"
#include "queueplayer/JsNames.h"
#include "platform/image/UIImageDecoding.h"
#include "platform/net/URLSession.h"

namespace queueplayer {

namespace {

std::optional<std::string> optionalString(const foundation::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end()) return std::nullopt;
    if (const auto* text = it->second.asString()) return *text;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<Track> Track::create(foundation::Dictionary dictionary) {
    auto url = MediaURL::create(foundation::valueAt(dictionary, "url"));
    if (!url) return nullptr;
    std::optional<foundation::Dictionary> headers;
    if (const auto* given = foundation::valueAt(dictionary, "headers").asDictionary()) headers = *given;
    std::shared_ptr<Track> track(new Track(std::move(*url), std::move(headers), optionalString(dictionary, "userAgent"),
                                           optionalString(dictionary, "pitchAlgorithm")));
    std::lock_guard lock(track->mutex_);
    track->readMetadataLocked(dictionary);
    track->originalObject_ = std::move(dictionary);
    return track;
}

void Track::updateMetadata(const foundation::Dictionary& dictionary) {
    std::lock_guard lock(mutex_);
    readMetadataLocked(dictionary);
    for (const auto& [key, value] : dictionary) originalObject_.insert_or_assign(key, value);
}

void Track::readMetadataLocked(const foundation::Dictionary& dictionary) {
    auto title = optionalString(dictionary, "title");
    auto artist = optionalString(dictionary, "artist");
    auto duration = foundation::valueAt(dictionary, "duration").numberAsDouble();
    auto artworkURL = MediaURL::create(foundation::valueAt(dictionary, "artwork"));
    auto isLiveStream = foundation::valueAt(dictionary, "isLiveStream").asBool();

    if (title) title_ = std::move(title);
    if (artist) artist_ = std::move(artist);
    date_ = optionalString(dictionary, "date");
    album_ = optionalString(dictionary, "album");
    genre_ = optionalString(dictionary, "genre");
    desc_ = optionalString(dictionary, "description");
    duration_ = duration;
    artworkURL_ = std::move(artworkURL);
    isLiveStream_ = isLiveStream;
}

std::string Track::getSourceUrl() {
    return url_.isLocal ? url_.value.path() : url_.value.absoluteString();
}

engine::SourceType Track::getSourceType() {
    return url_.isLocal ? engine::SourceType::file : engine::SourceType::stream;
}

void Track::getArtwork(engine::ArtworkHandler handler) {
    auto location = artworkURL();
    if (!location) {
        handler(nullptr);
        return;
    }
    if (location->isLocal) {
        handler(platform::imageWithContentsOfFile(location->value.path()));
        return;
    }
    auto task = platform::URLSession::sharedSession()->dataTaskWithURL(
        location->value, [handler = std::move(handler)](std::optional<foundation::Data> data,
                                                        std::optional<platform::URLResponse>,
                                                        std::optional<platform::NSError> error) {
            handler(data && !error ? platform::imageWithData(*data) : nullptr);
        });
    task->resume();
}

platform::AVAudioTimePitchAlgorithm Track::getPitchAlgorithmType() {
    if (pitchAlgorithm_ == js::pitch::linear) return platform::AVAudioTimePitchAlgorithm::Varispeed;
    if (pitchAlgorithm_ == js::pitch::music) return platform::AVAudioTimePitchAlgorithm::Spectral;
    return platform::AVAudioTimePitchAlgorithm::TimeDomain;
}

foundation::Dictionary Track::getAssetOptions() {
    foundation::Dictionary options;
    if (headers_) options[platform::AVURLAssetHTTPHeaderFieldsKey] = *headers_;
    if (userAgent_) options[platform::AVURLAssetHTTPUserAgentKey] = *userAgent_;
    return options;
}

#define TRACK_GETTER(type, name)            \
    type Track::name() const {              \
        std::lock_guard lock(mutex_);       \
        return name##_;                     \
    }
TRACK_GETTER(std::optional<std::string>, title)
TRACK_GETTER(std::optional<std::string>, artist)
TRACK_GETTER(std::optional<std::string>, album)
TRACK_GETTER(std::optional<std::string>, date)
TRACK_GETTER(std::optional<std::string>, desc)
TRACK_GETTER(std::optional<std::string>, genre)
TRACK_GETTER(std::optional<double>, duration)
TRACK_GETTER(std::optional<MediaURL>, artworkURL)
TRACK_GETTER(std::optional<bool>, isLiveStream)
TRACK_GETTER(std::shared_ptr<platform::MPMediaItemArtwork>, artwork)
TRACK_GETTER(foundation::Dictionary, originalObject)
#undef TRACK_GETTER

void Track::setTitle(std::optional<std::string> title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

void Track::setArtist(std::optional<std::string> artist) {
    std::lock_guard lock(mutex_);
    artist_ = std::move(artist);
}

}  // namespace queueplayer
