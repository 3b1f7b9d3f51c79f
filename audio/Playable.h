// Playable: the common face of players and playlists that the session
// handling uses to pause, duck and resume them. Implementations are
// reference types; every member may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

class Playable {
public:
    virtual ~Playable() = default;

    virtual const std::string& id() const = 0;
    // The system player's time-control status is playing.
    virtual bool isPlaying() const = 0;
    // Asked to play and waiting for its media (loading or stalled): it
    // sounds as soon as the media comes.
    virtual bool isWaitingToPlay() const { return false; }
    // Set when the module paused it for the background or a lost output,
    // cleared when it resumes it.
    virtual bool wasPlaying() const = 0;
    virtual void setWasPlaying(bool wasPlaying) = 0;
    // Counts the app's own plays and pauses: the module resumes a playable
    // it paused only while the app has not decided for it since.
    virtual uint64_t appPlayOrPauseCount() const { return 0; }
    // The system player's volume.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual void pause() = 0;
    virtual void resumePlayback() = 0;
};

}  // namespace audio
