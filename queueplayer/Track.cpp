/*
 * Keeps one queued track as the JavaScript dictionary it was made from: a sorted key list,
 * possibly shared with other tracks of the same list, plus a parallel vector of values, all
 * guarded by one mutex. A bitmask records which metadata fields currently come from the
 * dictionary, and a lazily made Kept record holds names and construction-time values that later
 * updates would otherwise overwrite. Metadata updates first record what must be kept, then merge
 * the new keys and values. Playback settings such as url and headers read the kept construction
 * values first. Remote artwork is fetched through the shared URL session, and the tasks in flight
 * are held so they can be cancelled.
 */
#include "queueplayer/Track.h"

#include <algorithm>

#include "platform/AVURLAsset.h"
#include "platform/image/UIImageDecoding.h"
#include "platform/net/URLSession.h"
#include "queueplayer/JsNames.h"

namespace queueplayer {

namespace {

// Metadata fields that the last update set from their key: the field is
// that key's value in the dictionary. Title and artist: the field is the
// dictionary's string, not one kept beside it.
enum Field : uint32_t {
    kTitle = 1u << 0,
    kArtist = 1u << 1,
    kDate = 1u << 2,
    kAlbum = 1u << 3,
    kGenre = 1u << 4,
    kDesc = 1u << 5,
    kDuration = 1u << 6,
    kArtwork = 1u << 7,
    kLiveStream = 1u << 8,
};

// Keys whose fields are fixed at construction although updates may
// replace them in the dictionary.
constexpr std::string_view kConstructionKeys[] = {"url", "headers", "userAgent", "pitchAlgorithm"};

// Returns null when the key is absent, which callers treat the same as a value that was never
// given.
const foundation::Value* find(const foundation::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

std::optional<std::string> stringOf(const foundation::Value* value) {
    // Returns none both for a null pointer and for a value that is not a string.
    if (const auto* text = value ? value->asString() : nullptr) return *text;
    return std::nullopt;
}

}  // namespace

// Allocated only when first needed by keptLocked, so a track that is never updated or renamed
// carries just a null pointer.
struct Track::Kept {
    std::optional<std::string> title;   // when kTitle is clear
    std::optional<std::string> artist;  // when kArtist is clear
    // Construction values of kConstructionKeys that an update replaced
    // (null for a key the track was made without).
    foundation::Dictionary construction;
    std::shared_ptr<platform::MPMediaItemArtwork> artwork;  // nothing sets it yet
};

// The Private argument keeps construction to create, which validates the url before a Track
// exists.
Track::Track(Private, TrackKeysPtr keys, bool isLocal) : keys_(std::move(keys)), isLocal_(isLocal) {}

std::shared_ptr<Track> Track::create(foundation::Dictionary dictionary, TrackKeysPtr* keys) {
    TrackKeysPtr shared = keys ? *keys : nullptr;
    // Dictionary keys iterate in sorted order, so equal size plus equal keys in sequence means the
    // same list. For three tracks {title,url}, {title,url} and {artist,url}, the second reuses the
    // first's list and the third makes a new one that replaces it in *keys.
    const bool sameKeys = shared && shared->size() == dictionary.size() &&
                          std::equal(shared->begin(), shared->end(), dictionary.begin(),
                                     [](const std::string& key, const auto& entry) { return key == entry.first; });
    if (!sameKeys) {
        TrackKeys list;
        list.reserve(dictionary.size());
        for (const auto& entry : dictionary) list.push_back(entry.first);
        shared = std::make_shared<const TrackKeys>(std::move(list));
        if (keys) *keys = shared;
    }
    std::vector<foundation::Value> values;
    values.reserve(dictionary.size());
    // Values are moved in key order, so values[i] belongs to keys[i].
    for (auto& entry : dictionary) values.push_back(std::move(entry.second));
    return create(std::move(shared), std::move(values));
}

std::shared_ptr<Track> Track::create(TrackKeysPtr keys, std::vector<foundation::Value> values) {
    // Returns null unless there is exactly one value per key.
    if (!keys || keys->size() != values.size()) return nullptr;
    auto it = std::lower_bound(keys->begin(), keys->end(), std::string_view("url"),
                               [](const std::string& a, std::string_view b) { return a < b; });
    const bool hasURL = it != keys->end() && *it == "url";
    // A track without a url passes a null value to the check. An empty answer means the track is
    // refused.
    auto isLocal = MediaURL::isLocalIfValid(hasURL ? values[size_t(it - keys->begin())] : foundation::nullValue());
    if (!isLocal) return nullptr;
    auto track = std::make_shared<Track>(Private{}, std::move(keys), *isLocal);
    // The Locked helpers expect the mutex held, so it is taken even though the new track is not
    // yet shared.
    std::lock_guard lock(track->mutex_);
    track->values_ = std::move(values);
    // update is false, so nothing is recorded as a construction value at creation.
    track->readMetadataLocked([&](std::string_view key) { return track->findLocked(key); }, false);
    return track;
}

void Track::updateMetadata(const foundation::Dictionary& dictionary) {
    std::lock_guard lock(mutex_);
    // Must run before the merge, because it reads the title, artist and construction values that
    // the merge is about to replace.
    readMetadataLocked([&](std::string_view key) { return find(dictionary, key); }, true);
    mergeLocked(dictionary);
}

// Creates the Kept record on first use. Callers must already hold the mutex.
Track::Kept& Track::keptLocked() {
    if (!kept_) kept_ = std::make_unique<Kept>();
    return *kept_;
}

template <typename Find>
void Track::readMetadataLocked(const Find& find, bool update) {
    // Title and artist keep their value when the key is absent or not a
    // string; when the merge is about to overwrite the string they are,
    // the string moves beside the dictionary.
    auto readName = [&](std::string_view key, uint32_t bit, std::optional<std::string> Kept::*kept) {
        const foundation::Value* given = find(key);
        if (!given) return;
        if (given->isString()) {
            fields_ |= bit;
            if (kept_) (kept_.get()->*kept).reset();
        } else if (fields_ & bit) {
            auto current = stringOf(findLocked(key));
            keptLocked().*kept = std::move(current);
            fields_ &= ~bit;
        }
    };
    readName("title", kTitle, &Kept::title);
    readName("artist", kArtist, &Kept::artist);

    // The other fields are what this dictionary gives, of the right kind.
    uint32_t fields = fields_ & (kTitle | kArtist);
    auto given = [&](std::string_view key, uint32_t bit, bool (foundation::Value::*kind)() const) {
        const foundation::Value* value = find(key);
        if (value && (value->*kind)()) fields |= bit;
    };
    given("date", kDate, &foundation::Value::isString);
    given("album", kAlbum, &foundation::Value::isString);
    given("genre", kGenre, &foundation::Value::isString);
    given("description", kDesc, &foundation::Value::isString);
    given("duration", kDuration, &foundation::Value::isNumber);
    // Whether an artwork value reads as a location is asked when needed.
    if (const foundation::Value* artwork = find("artwork"); artwork && !artwork->isNull()) fields |= kArtwork;
    given("isLiveStream", kLiveStream, &foundation::Value::isBool);
    fields_ = fields;

    // An update that names a construction-only key keeps the value the
    // track was made with.
    if (!update) return;
    for (auto key : kConstructionKeys) {
        // Only the first update naming a key saves the original. Later updates find it already
        // saved and skip it.
        if (!find(key)) continue;
        auto& construction = keptLocked().construction;
        if (construction.find(key) != construction.end()) continue;
        const auto* current = findLocked(key);
        construction.emplace(std::string(key), current ? *current : foundation::Value());
    }
}

void Track::mergeLocked(const foundation::Dictionary& dictionary) {
    const TrackKeys& keys = *keys_;
    bool newKeys = false;
    for (const auto& [key, value] : dictionary) {
        // Keys already known are overwritten in place. Any unknown key forces a rebuild of the key
        // list below.
        auto it = std::lower_bound(keys.begin(), keys.end(), key);
        if (it != keys.end() && *it == key) {
            values_[size_t(it - keys.begin())] = value;
        } else {
            newKeys = true;
        }
    }
    if (!newKeys) return;
    // A key list of this track's own: both lists are sorted, so merge them
    // (the values of keys both name are already updated in place).
    TrackKeys merged;
    std::vector<foundation::Value> values;
    merged.reserve(keys.size() + dictionary.size());
    values.reserve(keys.size() + dictionary.size());
    size_t i = 0;
    auto given = dictionary.begin();
    while (i < keys.size() || given != dictionary.end()) {
        // With keys [title, url] and an update {album, title}: album comes first, then title is
        // taken from keys with its dictionary entry skipped, then url. The result is [album,
        // title, url].
        if (given == dictionary.end() || (i < keys.size() && keys[i] <= given->first)) {
            if (given != dictionary.end() && keys[i] == given->first) ++given;
            merged.push_back(keys[i]);
            values.push_back(std::move(values_[i++]));
        } else {
            merged.push_back(given->first);
            values.push_back(given->second);
            ++given;
        }
    }
    // A fresh list, so other tracks still sharing the old one are untouched.
    keys_ = std::make_shared<const TrackKeys>(std::move(merged));
    values_ = std::move(values);
}

const foundation::Value* Track::findLocked(std::string_view key) const {
    const TrackKeys& keys = *keys_;
    // Binary search, relying on the keys being kept sorted by create and mergeLocked.
    auto it =
        std::lower_bound(keys.begin(), keys.end(), key, [](const std::string& a, std::string_view b) { return a < b; });
    if (it == keys.end() || *it != key) return nullptr;
    return &values_[size_t(it - keys.begin())];
}

const foundation::Value* Track::constructionValueLocked(std::string_view key) const {
    // A saved original takes precedence, so the url, headers, user agent and pitch used for
    // playback stay the ones the track was made with.
    if (kept_) {
        if (const auto* kept = find(kept_->construction, key)) return kept;
    }
    return findLocked(key);
}

std::optional<std::string> Track::stringFieldLocked(uint32_t bit, std::string_view key) const {
    // A clear bit means the last read found no string, even if the key is still in the dictionary.
    if (!(fields_ & bit)) return std::nullopt;
    return stringOf(findLocked(key));
}

std::optional<std::string> Track::nameLocked(uint32_t fromDictionaryBit, std::string_view key,
                                             std::optional<std::string> Kept::*kept) const {
    // While the bit is set the dictionary's string is used. Otherwise the kept value is used,
    // which may itself be none.
    if (fields_ & fromDictionaryBit) return stringOf(findLocked(key));
    if (kept_) return kept_.get()->*kept;
    return std::nullopt;
}

MediaURL Track::url() const {
    foundation::Value location;
    {
        std::lock_guard lock(mutex_);
        // Only a copy is made under the lock. The conversion runs after the lock is released.
        if (const auto* value = constructionValueLocked("url")) location = *value;
    }
    // The same value made this track, so it converts again.
    if (auto url = MediaURL::create(location)) return std::move(*url);
    // If conversion fails, the result is an empty URL that keeps the local flag and the raw value.
    return MediaURL{foundation::URL(), isLocal_, std::move(location)};
}

std::optional<foundation::Dictionary> Track::headers() const {
    std::lock_guard lock(mutex_);
    const auto* value = constructionValueLocked("headers");
    if (const auto* headers = value ? value->asDictionary() : nullptr) return *headers;
    return std::nullopt;
}

std::optional<std::string> Track::userAgent() const {
    std::lock_guard lock(mutex_);
    return stringOf(constructionValueLocked("userAgent"));
}

std::optional<std::string> Track::pitchAlgorithm() const {
    std::lock_guard lock(mutex_);
    return stringOf(constructionValueLocked("pitchAlgorithm"));
}

std::string Track::getSourceUrl() {
    auto location = url();
    // A local file is given by its path and a stream by its full address.
    return isLocal_ ? location.value.path() : location.value.absoluteString();
}

engine::SourceType Track::getSourceType() { return isLocal_ ? engine::SourceType::file : engine::SourceType::stream; }

void Track::getArtwork(engine::ArtworkHandler handler) {
    auto location = artworkURL();
    if (!location) {
        // The handler is always called, with null when there is no artwork.
        handler(nullptr);
        return;
    }
    if (location->isLocal) {
        // A local file is decoded synchronously on the calling thread.
        handler(platform::imageWithContentsOfFile(location->value.path()));
        return;
    }
    auto task = platform::URLSession::sharedSession()->dataTaskWithURL(
        location->value,
        [handler = std::move(handler)](std::optional<foundation::Data> data, std::optional<platform::URLResponse>,
                                       std::optional<platform::NSError> error) {
            // The handler gets null when data is missing or the request reported an error.
            handler(data && !error ? platform::imageWithData(*data) : nullptr);
        });
    {
        std::lock_guard lock(mutex_);
        // Completed tasks are pruned on each new fetch, so the list holds only tasks that may
        // still be running.
        std::erase_if(artworkTasks_, [](const platform::URLSessionDataTaskPtr& t) {
            return t->state() == platform::URLSessionDataTask::State::Completed;
        });
        artworkTasks_.push_back(task);
    }
    // Started only after the lock is released.
    task->resume();
}

void Track::cancelArtwork() {
    std::vector<platform::URLSessionDataTaskPtr> tasks;
    {
        std::lock_guard lock(mutex_);
        // Swapped out under the lock and cancelled outside it, so a cancel cannot run while the
        // mutex is held.
        tasks.swap(artworkTasks_);
    }
    for (const auto& task : tasks) task->cancel();
}

platform::AVAudioTimePitchAlgorithm Track::getPitchAlgorithmType() {
    auto algorithm = pitchAlgorithm();
    // linear maps to Varispeed and music to Spectral. voice, any other string or no value falls
    // through to TimeDomain.
    if (algorithm == js::pitch::linear) return platform::AVAudioTimePitchAlgorithm::Varispeed;
    if (algorithm == js::pitch::music) return platform::AVAudioTimePitchAlgorithm::Spectral;
    return platform::AVAudioTimePitchAlgorithm::TimeDomain;
}

foundation::Dictionary Track::getAssetOptions() {
    foundation::Dictionary options;
    // Only options the track actually has are set, so a track without headers or a user agent
    // gives an empty dictionary.
    if (auto headers = this->headers()) options[platform::AVURLAssetHTTPHeaderFieldsKey] = std::move(*headers);
    if (auto userAgent = this->userAgent()) options[platform::AVURLAssetHTTPUserAgentKey] = std::move(*userAgent);
    return options;
}

std::optional<std::string> Track::title() const {
    std::lock_guard lock(mutex_);
    return nameLocked(kTitle, "title", &Kept::title);
}

std::optional<std::string> Track::artist() const {
    std::lock_guard lock(mutex_);
    return nameLocked(kArtist, "artist", &Kept::artist);
}

void Track::setTitle(std::optional<std::string> title) {
    std::lock_guard lock(mutex_);
    // Clearing the bit makes title() return the kept value. A later update with a string title
    // takes over again.
    fields_ &= ~kTitle;
    keptLocked().title = std::move(title);
}

void Track::setArtist(std::optional<std::string> artist) {
    std::lock_guard lock(mutex_);
    fields_ &= ~kArtist;
    keptLocked().artist = std::move(artist);
}

std::optional<std::string> Track::album() const {
    std::lock_guard lock(mutex_);
    return stringFieldLocked(kAlbum, "album");
}

std::optional<std::string> Track::date() const {
    std::lock_guard lock(mutex_);
    return stringFieldLocked(kDate, "date");
}

std::optional<std::string> Track::desc() const {
    std::lock_guard lock(mutex_);
    return stringFieldLocked(kDesc, "description");
}

std::optional<std::string> Track::genre() const {
    std::lock_guard lock(mutex_);
    return stringFieldLocked(kGenre, "genre");
}

std::optional<double> Track::duration() const {
    std::lock_guard lock(mutex_);
    if (!(fields_ & kDuration)) return std::nullopt;
    const auto* value = findLocked("duration");
    // kDuration was set only for a number, so a value here converts unless an update changed it
    // since.
    return value ? value->numberAsDouble() : std::nullopt;
}

std::optional<MediaURL> Track::artworkURL() const {
    foundation::Value location;
    {
        std::lock_guard lock(mutex_);
        // Returns none as soon as the bit is clear, without copying the value.
        if (!(fields_ & kArtwork)) return std::nullopt;
        if (const auto* value = findLocked("artwork")) location = *value;
    }
    return MediaURL::create(location);
}

std::optional<bool> Track::isLiveStream() const {
    std::lock_guard lock(mutex_);
    if (!(fields_ & kLiveStream)) return std::nullopt;
    const auto* value = findLocked("isLiveStream");
    return value ? value->asBool() : std::nullopt;
}

std::shared_ptr<platform::MPMediaItemArtwork> Track::artwork() const {
    std::lock_guard lock(mutex_);
    return kept_ ? kept_->artwork : nullptr;
}

foundation::Dictionary Track::originalObject() const {
    std::lock_guard lock(mutex_);
    foundation::Dictionary dictionary;
    const TrackKeys& keys = *keys_;
    // The keys are already sorted, so hinting at the end places each entry where it belongs.
    for (size_t i = 0; i < keys.size(); ++i) dictionary.emplace_hint(dictionary.end(), keys[i], values_[i]);
    return dictionary;
}

TrackKeysPtr Track::keys() const {
    std::lock_guard lock(mutex_);
    // The shared list itself, which create can reuse for the next track with the same keys.
    return keys_;
}

}  // namespace queueplayer
