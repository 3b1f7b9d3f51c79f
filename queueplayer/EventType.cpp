/*
 * Maps each EventType to its JavaScript event name through a table indexed by the enum's
 * underlying value, and keeps a copy of all the names as strings. The table's order must match the
 * enum's declaration order.
 */
#include "queueplayer/EventType.h"

#include <array>

namespace queueplayer {

namespace {

constexpr std::array<std::string_view, 23> kNames{
    "remote-duck",
    "remote-seek",
    "remote-next",
    "remote-previous",
    "remote-stop",
    "remote-pause",
    "remote-play",
    "remote-jump-forward",
    "remote-jump-backward",
    "remote-like",
    "remote-dislike",
    "remote-bookmark",
    "playback-error",
    "playback-queue-ended",
    "playback-active-track-changed",
    "playback-state",
    "playback-progress-updated",
    "playback-play-when-ready-changed",
    "sleep-timer-changed",
    "sleep-timer-complete",
    "metadata-chapter-received",
    "metadata-timed-received",
    "metadata-common-received",
};

}  // namespace

// No bounds check: type must be one of the 23 enumerators.
std::string_view rawValue(EventType type) { return kNames[size_t(type)]; }

const std::vector<std::string>& allRawValues() {
    // Built on the first call only, then the same vector is returned each time.
    static const std::vector<std::string> names(kNames.begin(), kNames.end());
    return names;
}

}  // namespace queueplayer
