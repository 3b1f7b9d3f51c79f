// What the desktop's media controls show, read from the now-playing
// dictionary. Each dictionary the centre publishes becomes a snapshot
// stamped with the clock's time, so the position can be extrapolated by the
// playback rate without asking anyone, and numbered by track, so the
// controls can tell a new track from new values for the same one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Clock.h"
#include "foundation/Value.h"
#include "platform/MPMediaItemArtwork.h"

namespace platform::mpris {

struct NowPlayingSnapshot {
    // Whether a dictionary is set (none after the centre was cleared).
    bool present = false;
    // The track's number, 1 and up, new whenever the track changes; 0
    // while no dictionary is set.
    uint64_t track = 0;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    // Seconds; only a finite duration above zero.
    std::optional<double> duration;
    // Seconds, at stampedAt.
    std::optional<double> elapsed;
    // The playback rate key; 0 when absent.
    double rate = 0;
    std::optional<double> defaultRate;
    std::shared_ptr<MPMediaItemArtwork> artwork;
    foundation::TimePoint stampedAt{};

    // "Playing" when the rate is above zero, "Paused" for any other
    // dictionary, "Stopped" without one.
    const char* playbackStatus() const;
    // The elapsed time moved on by the rate since stampedAt, in seconds,
    // kept within [0, duration].
    double position(foundation::TimePoint now) const;
    // The rate to show: the media controls have no rate 0 (paused is a
    // status), so a paused track shows its default rate, else 1.
    double displayRate() const;
};

// Thread-safe: updates come on whichever thread set the dictionary, reads
// on the bus thread.
class NowPlayingTracker {
public:
    // An elapsed time further than this from where the previous snapshot
    // extrapolates to counts as a jump (a seek, or a correction after a
    // stall), which listeners are told about.
    static constexpr double kJumpTolerance = 0.5;  // seconds
    // Longer texts are cut to this many bytes (at a character's start): a
    // message on the bus holds at most 128 MiB, and the bus drops a
    // connection that sends a longer one.
    static constexpr size_t kMaxTextBytes = size_t(64) << 10;

    // Takes the centre's new dictionary (none: cleared) published at now.
    void update(const std::optional<foundation::Dictionary>& info, foundation::TimePoint now);
    NowPlayingSnapshot snapshot() const;
    // The position, in seconds, that the elapsed time last jumped to within
    // one track; cleared by the call and by a track change.
    std::optional<double> takeJump();

private:
    mutable std::mutex mutex_;
    NowPlayingSnapshot current_;
    // Identity of the track beyond its texts: the asset URL when given.
    std::optional<std::string> assetUrl_;
    std::optional<double> jump_;
    uint64_t lastTrack_ = 0;
};

}  // namespace platform::mpris
