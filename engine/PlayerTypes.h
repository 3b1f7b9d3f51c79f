// Plain value types of the playback engine: the nine playback states, the
// reasons why playback of an item ended, the queue repeat mode and the
// interval of the periodic progress ticks.
#pragma once

#include <optional>
#include <string_view>

#include "platform/CMTime.h"

namespace engine {

// The playback state machine's states, in declaration order. The raw value
// of each case is its name.
enum class AVPlayerWrapperState {
    loading,
    ready,
    buffering,
    paused,
    stopped,
    playing,
    idle,
    failed,
    ended,
};

std::string_view rawValue(AVPlayerWrapperState state);
// None for anything but one of the nine names (case-sensitive).
std::optional<AVPlayerWrapperState> playerStateFromRawValue(std::string_view raw);

// True for the states in which an item is in use: loading, ready,
// buffering, paused and playing. Stop, clear, skip and replay test it.
bool isActive(AVPlayerWrapperState state);

// Why playback of an item ended; carried by the playbackEnd event.
enum class PlaybackEndedReason {
    playedUntilEnd,
    playerStopped,
    skippedToNext,
    skippedToPrevious,
    jumpedToIndex,
    cleared,
    failed,
};

std::string_view rawValue(PlaybackEndedReason reason);
std::optional<PlaybackEndedReason> playbackEndedReasonFromRawValue(std::string_view raw);

// What the queue does at the end of an item.
enum class RepeatMode : int { off = 0, track = 1, queue = 2 };

// None for any integer but 0, 1 and 2.
std::optional<RepeatMode> repeatModeFromRawValue(long long raw);

// Interval of the periodic progress ticks. Two frequencies are the same
// interval when their media times compare equal (everyHalfSecond equals
// custom 1/2).
class TimeEventFrequency {
public:
    enum class Kind { custom, everySecond, everyHalfSecond, everyQuarterSecond };

    static TimeEventFrequency custom(platform::CMTime time) { return TimeEventFrequency(Kind::custom, time); }
    static TimeEventFrequency everySecond() { return TimeEventFrequency(Kind::everySecond, {}); }
    static TimeEventFrequency everyHalfSecond() { return TimeEventFrequency(Kind::everyHalfSecond, {}); }
    static TimeEventFrequency everyQuarterSecond() { return TimeEventFrequency(Kind::everyQuarterSecond, {}); }

    Kind kind() const { return kind_; }
    // The interval as a media time: 1/1, 1/2, 1/4, or the custom time as given.
    platform::CMTime getTime() const;

    friend bool operator==(const TimeEventFrequency& a, const TimeEventFrequency& b) {
        return a.getTime() == b.getTime();
    }

private:
    TimeEventFrequency(Kind kind, platform::CMTime time) : kind_(kind), customTime_(time) {}

    Kind kind_;
    platform::CMTime customTime_;
};

}  // namespace engine
