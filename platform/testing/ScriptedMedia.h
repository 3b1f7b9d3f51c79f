// ScriptedMedia: what a test says a media source does, for the scripted
// backend. All times are virtual; media times are seconds of the item's
// timeline.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "platform/MediaTypes.h"

namespace platform::testing {

// Data runs out at media time `at` and comes back after `length` of
// virtual time (the item waits meanwhile).
struct ScriptedStall {
    double at = 0;
    foundation::Duration length{0};
};

// Timed metadata that playback reaches at media time `at`.
struct ScriptedTimedMetadata {
    double at = 0;
    std::vector<AVMetadataItem> items;
};

struct ScriptedMedia {
    // Time to probe the source (asset keys) and to open an item.
    foundation::Duration loadDelay{0};
    bool playable = true;
    // Seconds; none for a live stream (indefinite duration, never ends).
    std::optional<double> duration = 180.0;

    // Failures: the probe (all asset keys fail), opening an item (the item
    // and player fail), or playback breaking off at media time failAt.
    std::optional<NSError> probeError;
    std::optional<NSError> openError;
    std::optional<double> failAt;
    NSError failError{NSURLErrorDomain, NSURLErrorNetworkConnectionLost, "The network connection was lost."};

    // Buffering: after opening, starting and seeking, the item waits this
    // long before it plays. Loaded ranges (loadedTimeRanges) reach
    // bufferAhead seconds past the position; none loads a file whole (a live
    // stream then keeps 10 seconds ahead).
    foundation::Duration startupBuffering{0};
    std::optional<double> bufferAhead;
    std::vector<ScriptedStall> stalls;
    // Virtual time a seek takes.
    foundation::Duration seekDelay{0};

    // Metadata.
    std::vector<AVMetadataItem> commonMetadata;
    std::vector<std::string> chapterLocales;
    std::map<std::string, std::vector<AVTimedMetadataGroup>> chaptersByLocale;
    std::vector<std::string> metadataFormats;
    std::map<std::string, std::vector<AVMetadataItem>> metadataByFormat;
    std::vector<ScriptedTimedMetadata> timedMetadata;
};

}  // namespace platform::testing
