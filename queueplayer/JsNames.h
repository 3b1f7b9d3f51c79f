// The strings JavaScript sees from the queue player module, each spelled
// once: event names, playback-state names, capability names, the
// pitch-algorithm and ended-reason constants, and the error codes of
// rejections and of the state's error body. The rest of the module names
// them through this header; tests spell them out, to pin the texts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/PlayerTypes.h"
#include "queueplayer/Capability.h"
#include "queueplayer/EventType.h"

namespace queueplayer {

namespace js {

// ---- events ----

// Indexed by EventType.
inline constexpr std::array<std::string_view, 23> kEventNames{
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
// Listed among the supported events after the 23, never sent.
inline constexpr std::string_view kRemotePlayPauseEvent = "remote-play-pause";

// ---- playback states ----

namespace state {
inline constexpr std::string_view none = "none";
inline constexpr std::string_view ready = "ready";
inline constexpr std::string_view playing = "playing";
inline constexpr std::string_view paused = "paused";
inline constexpr std::string_view stopped = "stopped";
inline constexpr std::string_view buffering = "buffering";
inline constexpr std::string_view loading = "loading";
inline constexpr std::string_view error = "error";
inline constexpr std::string_view ended = "ended";
}  // namespace state

// ---- capabilities ----

// Indexed by Capability.
inline constexpr std::array<std::pair<std::string_view, Capability>, 12> kCapabilities{{
    {"play", Capability::play},
    {"pause", Capability::pause},
    {"togglePlayPause", Capability::togglePlayPause},
    {"stop", Capability::stop},
    {"next", Capability::next},
    {"previous", Capability::previous},
    {"jumpForward", Capability::jumpForward},
    {"jumpBackward", Capability::jumpBackward},
    {"seek", Capability::seek},
    {"like", Capability::like},
    {"dislike", Capability::dislike},
    {"bookmark", Capability::bookmark},
}};
// The value of the capability constants that no platform command backs.
inline constexpr std::string_view kNoopCapability = "NOOP";

// ---- constants: pitch algorithms and ended reasons ----

namespace pitch {
inline constexpr std::string_view linear = "linear";
inline constexpr std::string_view music = "music";
inline constexpr std::string_view voice = "voice";
}  // namespace pitch

namespace endedReason {
inline constexpr std::string_view end = "playedUntilEnd";
inline constexpr std::string_view jumped = "jumpedToIndex";
inline constexpr std::string_view next = "skippedToNext";
inline constexpr std::string_view previous = "skippedToPrevious";
inline constexpr std::string_view stopped = "playerStopped";
}  // namespace endedReason

// ---- rejection codes ----

namespace rejection {
inline constexpr std::string_view playerNotInitialized = "player_not_initialized";
inline constexpr std::string_view playerAlreadyInitialized = "player_already_initialized";
inline constexpr std::string_view indexOutOfBounds = "index_out_of_bounds";
inline constexpr std::string_view invalidTrackObject = "invalid_track_object";
}  // namespace rejection

// ---- error codes of the state's error body ----

namespace errorCode {
inline constexpr std::string_view playbackError = "ios_playback_error";
inline constexpr std::string_view failedToLoadResource = "ios_failed_to_load_resource";
inline constexpr std::string_view notConnectedToInternet = "ios_not_connected_to_internet";
inline constexpr std::string_view playbackFailed = "ios_playback_failed";
inline constexpr std::string_view trackUnplayable = "ios_track_unplayable";
inline constexpr std::string_view invalidSourceUrl = "ios_invalid_source_url";
}  // namespace errorCode

}  // namespace js

// "remote-duck", "playback-state", ...
std::string_view rawValue(EventType type);
// The 23 event names, in declaration order.
const std::vector<std::string>& allRawValues();

// The state name JavaScript sees: idle is "none", failed is "error", the
// others their own names.
std::string_view stateName(engine::AVPlayerWrapperState state);

// Matched exactly (case-sensitive); unknown names give none.
std::optional<Capability> capabilityFromRawValue(std::string_view raw);
std::string_view rawValue(Capability capability);

}  // namespace queueplayer
