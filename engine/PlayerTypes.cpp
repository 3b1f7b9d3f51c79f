/*
 * Maps player states and ending reasons to and from their names through two name tables. It also
 * provides the activity test, the repeat-mode range check and the tick intervals as media times.
 */
#include "engine/PlayerTypes.h"

#include <array>

namespace engine {

namespace {

// Indexed by the enum's value, so the names must follow AVPlayerWrapperState's declaration order:
// loading 0 through ended 8.
constexpr std::array<std::string_view, 9> kStateNames = {
    "loading", "ready", "buffering", "paused", "stopped", "playing", "idle", "failed", "ended",
};

constexpr std::array<std::string_view, 7> kReasonNames = {
    "playedUntilEnd", "playerStopped", "skippedToNext", "skippedToPrevious", "jumpedToIndex", "cleared", "failed",
};

template <typename Enum, size_t N>
std::optional<Enum> fromName(const std::array<std::string_view, N>& names, std::string_view raw) {
    for (size_t i = 0; i < N; ++i) {
        // Linear search for an exact match; the position found becomes the enum value, e.g.
        // "paused" at position 3 gives paused.
        if (names[i] == raw) return Enum(i);
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(AVPlayerWrapperState state) { return kStateNames[size_t(state)]; }

std::optional<AVPlayerWrapperState> playerStateFromRawValue(std::string_view raw) {
    return fromName<AVPlayerWrapperState>(kStateNames, raw);
}

bool isActive(AVPlayerWrapperState state) {
    switch (state) {
        case AVPlayerWrapperState::loading:
        case AVPlayerWrapperState::ready:
        case AVPlayerWrapperState::buffering:
        case AVPlayerWrapperState::paused:
        case AVPlayerWrapperState::playing: return true;
        case AVPlayerWrapperState::stopped:
        case AVPlayerWrapperState::idle:
        case AVPlayerWrapperState::failed:
        case AVPlayerWrapperState::ended: return false;
    }
    // Reached only for a value outside the nine cases, which counts as inactive.
    return false;
}

std::string_view rawValue(PlaybackEndedReason reason) { return kReasonNames[size_t(reason)]; }

std::optional<PlaybackEndedReason> playbackEndedReasonFromRawValue(std::string_view raw) {
    return fromName<PlaybackEndedReason>(kReasonNames, raw);
}

std::optional<RepeatMode> repeatModeFromRawValue(long long raw) {
    // Anything outside 0 to 2 is none, e.g. 3 or -1.
    if (raw < 0 || raw > 2) return std::nullopt;
    return RepeatMode(raw);
}

platform::CMTime TimeEventFrequency::getTime() const {
    switch (kind_) {
        case Kind::custom: return customTime_;
        case Kind::everySecond: return platform::CMTime::make(1, 1);
        case Kind::everyHalfSecond: return platform::CMTime::make(1, 2);
        case Kind::everyQuarterSecond: return platform::CMTime::make(1, 4);
    }
    // Falls back to the stored time for a kind outside the four cases.
    return customTime_;
}

}  // namespace engine
