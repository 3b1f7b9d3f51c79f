/*
 * Reads the now-playing dictionary into snapshots, numbers the tracks and notices jumps in elapsed
 * time. update turns a dictionary into a NowPlayingSnapshot stamped with the given time. It
 * decides whether the snapshot continues the current track or starts a new one, and records a jump
 * when the new elapsed time disagrees with the old one extrapolated to now. snapshot and takeJump
 * read the same state under the one mutex as update. takeJump clears the jump it returns, so each
 * jump is handed out once.
 */
#include "platform/mpris/NowPlayingTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/Url.h"
#include "platform/MPNowPlayingInfoCenter.h"

namespace platform::mpris {
namespace {

using foundation::Dictionary;
using foundation::Value;

std::optional<std::string> text(const Dictionary& info, const char* key) {
    auto it = info.find(key);
    // A missing key or a value that is not a string gives none.
    if (it == info.end() || !it->second.asString()) return std::nullopt;
    const std::string& value = *it->second.asString();
    if (value.size() <= NowPlayingTracker::kMaxTextBytes) return value;
    // Back over at most three continuation bytes to the character's start.
    size_t end = NowPlayingTracker::kMaxTextBytes;
    while (end > NowPlayingTracker::kMaxTextBytes - 3 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    return value.substr(0, end);
}

// A finite number under key, or none.
std::optional<double> number(const Dictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    auto value = it->second.numberAsDouble();
    // NaN and infinities count as missing.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<std::string> assetUrl(const Dictionary& info) {
    auto it = info.find(MPNowPlayingInfoPropertyAssetURL);
    if (it == info.end()) return std::nullopt;
    // The asset URL is accepted either as a boxed URL or as a plain string.
    if (auto url = it->second.unboxed<foundation::URL>()) return url->absoluteString();
    if (auto* string = it->second.asString()) return *string;
    return std::nullopt;
}

NowPlayingSnapshot read(const Dictionary& info, foundation::TimePoint now) {
    NowPlayingSnapshot s;
    s.present = true;
    s.title = text(info, MPMediaItemPropertyTitle);
    s.artist = text(info, MPMediaItemPropertyArtist);
    s.album = text(info, MPMediaItemPropertyAlbumTitle);
    // A duration of 0 or less is left unknown.
    if (auto duration = number(info, MPMediaItemPropertyPlaybackDuration); duration && *duration > 0) {
        s.duration = duration;
    }
    if (auto elapsed = number(info, MPNowPlayingInfoPropertyElapsedPlaybackTime)) s.elapsed = std::max(0.0, *elapsed);
    // A missing rate reads as 0, which shows as Paused.
    s.rate = number(info, MPNowPlayingInfoPropertyPlaybackRate).value_or(0.0);
    s.defaultRate = number(info, MPNowPlayingInfoPropertyDefaultPlaybackRate);
    if (auto it = info.find(MPMediaItemPropertyArtwork); it != info.end()) {
        s.artwork = it->second.object<MPMediaItemArtwork>();
    }
    s.stampedAt = now;
    return s;
}

}  // namespace

const char* NowPlayingSnapshot::playbackStatus() const {
    // No dictionary gives Stopped; a dictionary with rate 0 gives Paused.
    if (!present) return "Stopped";
    return rate > 0 ? "Playing" : "Paused";
}

double NowPlayingSnapshot::position(foundation::TimePoint now) const {
    if (!elapsed) return 0;
    double seconds = *elapsed;
    // Example: elapsed 30, rate 2 and 5 s since the stamp give 40, then capped at the duration.
    if (rate > 0 && now > stampedAt) seconds += rate * foundation::toSeconds(now - stampedAt);
    if (duration) seconds = std::min(seconds, *duration);
    return std::max(0.0, seconds);
}

double NowPlayingSnapshot::displayRate() const {
    if (rate > 0) return rate;
    // While paused the controls show the default rate, or 1.0 when none above 0 is given.
    return defaultRate && *defaultRate > 0 ? *defaultRate : 1.0;
}

void NowPlayingTracker::update(const std::optional<Dictionary>& info, foundation::TimePoint now) {
    std::lock_guard lock(mutex_);
    // Clearing sets track 0, the no-track path; lastTrack_ is kept, so later tracks still get new
    // numbers.
    if (!info) {
        current_ = NowPlayingSnapshot{};
        current_.stampedAt = now;
        assetUrl_.reset();
        jump_.reset();
        return;
    }
    NowPlayingSnapshot next = read(*info, now);
    auto url = assetUrl(*info);
    // A new track: the first dictionary, other texts or asset, or an elapsed
    // time that went away (a player loading its next item drops it, even
    // when that item has the same texts).
    const bool newTrack = !current_.present || next.title != current_.title || next.artist != current_.artist ||
                          next.album != current_.album || url != assetUrl_ || (current_.elapsed && !next.elapsed);
    if (newTrack) {
        // Pre-increment makes the first track 1, leaving 0 for no track.
        next.track = ++lastTrack_;
        jump_.reset();
    } else {
        next.track = current_.track;
        // Example: elapsed 30 at rate 1, then 10 s later elapsed 60 against an expected 40; a
        // difference of 20 beyond kJumpTolerance records a jump to 60.
        if (current_.elapsed && next.elapsed && std::abs(*next.elapsed - current_.position(now)) > kJumpTolerance) {
            jump_ = next.position(now);
        }
    }
    current_ = std::move(next);
    assetUrl_ = std::move(url);
}

NowPlayingSnapshot NowPlayingTracker::snapshot() const {
    std::lock_guard lock(mutex_);
    return current_;
}

std::optional<double> NowPlayingTracker::takeJump() {
    std::lock_guard lock(mutex_);
    // Hands out the pending jump and clears it.
    return std::exchange(jump_, std::nullopt);
}

}  // namespace platform::mpris
