// AudioComponentRegistry: the module's one store of live players,
// playlists, recorders and streams (by id) and of preloaded system players
// (by the absolute string of their source's URL).
//
// Every access runs on the concurrent queue "ambrelo.registry". Reads are
// synchronous plain blocks answering a snapshot, so they run in parallel;
// writes are asynchronous barrier blocks, so the caller never waits but a
// read issued after a write from the same thread sees it.
// removePreloadedPlayer is a synchronous barrier, since it answers what it
// removed. Callers act on snapshots: an object may leave the registry just
// after a read handed it out.
//
// The registry holds its objects strongly; each holds a weak back reference
// (AudioComponent::owningRegistry) that removeAll clears.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Dispatch.h"
#include "platform/AVQueuePlayer.h"

namespace audio {

class AudioPlayer;
class AudioPlaylist;
class AudioRecorder;
class AudioStream;
class Playable;

class AudioComponentRegistry : public std::enable_shared_from_this<AudioComponentRegistry> {
public:
    static constexpr const char* kQueueLabel = "ambrelo.registry";

    AudioComponentRegistry();

    void add(std::shared_ptr<AudioPlayer> player);
    void add(std::shared_ptr<AudioPlaylist> playlist);
    void add(std::shared_ptr<AudioRecorder> recorder);
    void add(std::shared_ptr<AudioStream> stream);
    void remove(const AudioPlayer& player);
    void remove(const AudioPlaylist& playlist);
    void remove(const AudioRecorder& recorder);
    void remove(const AudioStream& stream);
    // Clears every object's back reference and empties players, playlists,
    // recorders and streams; the preloaded players stay.
    void removeAll();

    std::map<std::string, std::shared_ptr<AudioPlayer>> allPlayers() const;
    std::map<std::string, std::shared_ptr<AudioPlaylist>> allPlaylists() const;
    // Players first, then playlists.
    std::vector<std::shared_ptr<Playable>> allPlayables() const;
    std::map<std::string, std::shared_ptr<AudioRecorder>> allRecorders() const;
    std::map<std::string, std::shared_ptr<AudioStream>> allStreams() const;

    void addPreloadedPlayer(std::shared_ptr<platform::AVQueuePlayer> player, const std::string& key);
    bool hasPreloadedPlayer(const std::string& key) const;
    // The removed player, or null when the key has none.
    std::shared_ptr<platform::AVQueuePlayer> removePreloadedPlayer(const std::string& key);
    // Empties each preloaded player's current item, then the set.
    void removeAllPreloadedPlayers();
    std::vector<std::string> preloadedPlayerKeys() const;

private:
    struct Contents {
        std::map<std::string, std::shared_ptr<AudioPlayer>> players;
        std::map<std::string, std::shared_ptr<AudioPlaylist>> playlists;
        std::map<std::string, std::shared_ptr<platform::AVQueuePlayer>> preloadedPlayers;
        std::map<std::string, std::shared_ptr<AudioRecorder>> recorders;
        std::map<std::string, std::shared_ptr<AudioStream>> streams;
    };

    template <typename R>
    R read(R (*f)(const Contents&)) const;
    void write(std::function<void(Contents&)> f);

    // Shared with the queued blocks, which may run after the registry is gone.
    std::shared_ptr<Contents> contents_;
    std::shared_ptr<foundation::DispatchQueue> registryQueue_;
};

}  // namespace audio
