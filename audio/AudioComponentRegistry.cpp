/*
 * Keeps the module's live component maps and its preloaded system players in one Contents block,
 * which is read and changed only inside blocks on registryQueue_. read runs a captureless function
 * synchronously and copies out its result, and write enqueues a barrier mutation. Each public add,
 * remove and listing is a thin wrapper over one of the two. Listings return copies of maps of
 * shared pointers, so callers keep the objects alive whatever later removals do.
 */
#include "audio/AudioComponentRegistry.h"

#include "audio/AudioPlayer.h"
#include "audio/AudioPlaylist.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioStream.h"

namespace audio {

AudioComponentRegistry::AudioComponentRegistry()
    : contents_(std::make_shared<Contents>()), registryQueue_(foundation::DispatchQueue::concurrent(kQueueLabel)) {}

template <typename R>
R AudioComponentRegistry::read(R (*f)(const Contents&)) const {
    R result{};
    // sync returns only after the block has run, so result is filled before it is returned.
    // Capturing contents_ by value keeps the Contents alive for the block.
    registryQueue_->sync([&, contents = contents_] { result = f(*contents); });
    return result;
}

void AudioComponentRegistry::write(std::function<void(Contents&)> f) {
    // f is moved into the block and the caller returns at once. The barrier keeps the mutation
    // from overlapping any read.
    registryQueue_->asyncBarrier([contents = contents_, f = std::move(f)] { f(*contents); });
}

void AudioComponentRegistry::add(std::shared_ptr<AudioPlayer> player) {
    // This assigns rather than inserts: a second object added under an existing id replaces the
    // first in the map.
    write([player = std::move(player)](Contents& c) { c.players[player->id()] = player; });
}
void AudioComponentRegistry::add(std::shared_ptr<AudioPlaylist> playlist) {
    write([playlist = std::move(playlist)](Contents& c) { c.playlists[playlist->id()] = playlist; });
}
void AudioComponentRegistry::add(std::shared_ptr<AudioRecorder> recorder) {
    write([recorder = std::move(recorder)](Contents& c) { c.recorders[recorder->componentId()] = recorder; });
}
void AudioComponentRegistry::add(std::shared_ptr<AudioStream> stream) {
    write([stream = std::move(stream)](Contents& c) { c.streams[stream->componentId()] = stream; });
}

void AudioComponentRegistry::remove(const AudioPlayer& player) {
    // Only the id is captured, so the queued block keeps no reference to the object being removed.
    write([id = player.componentId()](Contents& c) { c.players.erase(id); });
}
void AudioComponentRegistry::remove(const AudioPlaylist& playlist) {
    write([id = playlist.componentId()](Contents& c) { c.playlists.erase(id); });
}
void AudioComponentRegistry::remove(const AudioRecorder& recorder) {
    write([id = recorder.componentId()](Contents& c) { c.recorders.erase(id); });
}
void AudioComponentRegistry::remove(const AudioStream& stream) {
    write([id = stream.componentId()](Contents& c) { c.streams.erase(id); });
}

namespace {

template <typename Map>
void releaseAll(Map& objects) {
    // Each back reference is cleared first, so an object released later finds no registry in
    // sharedObjectWillRelease and queues no removal against this one.
    for (auto& [id, object] : objects) object->setOwningRegistry({});
    objects.clear();
}

}  // namespace

void AudioComponentRegistry::removeAll() {
    write([](Contents& c) {
        releaseAll(c.players);
        releaseAll(c.playlists);
        releaseAll(c.recorders);
        releaseAll(c.streams);
    });
}

std::map<std::string, std::shared_ptr<AudioPlayer>> AudioComponentRegistry::allPlayers() const {
    // The map is copied inside the block, and the caller owns that snapshot and its shared
    // pointers.
    return read<std::map<std::string, std::shared_ptr<AudioPlayer>>>([](const Contents& c) { return c.players; });
}

std::map<std::string, std::shared_ptr<AudioPlaylist>> AudioComponentRegistry::allPlaylists() const {
    return read<std::map<std::string, std::shared_ptr<AudioPlaylist>>>([](const Contents& c) { return c.playlists; });
}

std::vector<std::shared_ptr<Playable>> AudioComponentRegistry::allPlayables() const {
    return read<std::vector<std::shared_ptr<Playable>>>([](const Contents& c) {
        std::vector<std::shared_ptr<Playable>> out;
        // Reserving both sizes avoids reallocation while players and then playlists are appended.
        // Map order sorts each group by id.
        out.reserve(c.players.size() + c.playlists.size());
        for (const auto& [id, player] : c.players) out.push_back(player);
        for (const auto& [id, playlist] : c.playlists) out.push_back(playlist);
        return out;
    });
}

std::map<std::string, std::shared_ptr<AudioRecorder>> AudioComponentRegistry::allRecorders() const {
    return read<std::map<std::string, std::shared_ptr<AudioRecorder>>>([](const Contents& c) { return c.recorders; });
}

std::map<std::string, std::shared_ptr<AudioStream>> AudioComponentRegistry::allStreams() const {
    return read<std::map<std::string, std::shared_ptr<AudioStream>>>([](const Contents& c) { return c.streams; });
}

void AudioComponentRegistry::addPreloadedPlayer(std::shared_ptr<platform::AVQueuePlayer> player,
                                                const std::string& key) {
    // The same key overwrites, so an earlier preloaded player under that key is dropped from the
    // set.
    write([player = std::move(player), key](Contents& c) { c.preloadedPlayers[key] = player; });
}

bool AudioComponentRegistry::hasPreloadedPlayer(const std::string& key) const {
    bool has = false;
    // This is written inline instead of through read, because read's function pointer cannot
    // capture key.
    registryQueue_->sync([&, contents = contents_] { has = contents->preloadedPlayers.count(key) > 0; });
    return has;
}

std::shared_ptr<platform::AVQueuePlayer> AudioComponentRegistry::removePreloadedPlayer(const std::string& key) {
    std::shared_ptr<platform::AVQueuePlayer> removed;
    // A synchronous barrier: the lookup and the erase happen with no read in between, and removed
    // is filled before the return. Moving out of it->second before the erase hands ownership to
    // the caller.
    registryQueue_->syncBarrier([&, contents = contents_] {
        auto it = contents->preloadedPlayers.find(key);
        if (it == contents->preloadedPlayers.end()) return;
        removed = std::move(it->second);
        contents->preloadedPlayers.erase(it);
    });
    return removed;
}

void AudioComponentRegistry::removeAllPreloadedPlayers() {
    write([](Contents& c) {
        // Each player's item is cleared before the map drops the player, so the loaded item is let
        // go even if the player outlives its map entry.
        for (auto& [key, player] : c.preloadedPlayers) player->replaceCurrentItemWithPlayerItem(nullptr);
        c.preloadedPlayers.clear();
    });
}

std::vector<std::string> AudioComponentRegistry::preloadedPlayerKeys() const {
    // Keys come out in map order, sorted as strings.
    return read<std::vector<std::string>>([](const Contents& c) {
        std::vector<std::string> keys;
        for (const auto& [key, player] : c.preloadedPlayers) keys.push_back(key);
        return keys;
    });
}

}  // namespace audio
