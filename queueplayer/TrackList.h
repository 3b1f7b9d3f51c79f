// The track dictionaries of one add or setQueue call. The host reads a
// JavaScript array of them straight into track storage (a key list shared
// by the dictionaries of one shape, and their values in key order); they
// become tracks on the method queue, each entry freed once its track is
// made.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/AudioItem.h"
#include "foundation/Value.h"
#include "queueplayer/Track.h"

namespace host {
class JsRuntime;
class ValueConversion;
}  // namespace host

namespace queueplayer {

class TrackList final : public foundation::Object {
public:
    TrackList() = default;
    // One entry per value (native callers).
    TrackList(foundation::Array dictionaries);  // NOLINT(google-explicit-constructor)

    void add(TrackKeysPtr keys, std::vector<foundation::Value> values);
    void add(foundation::Value value);
    size_t size() const { return entries_.size(); }
    void reserve(size_t count) { entries_.reserve(count); }

    // Tracks for every entry, or none when one of them makes no track
    // (a value that is no dictionary, or no "url" that gives a MediaURL).
    // Entries with the same keys share one key list.
    std::optional<std::vector<engine::AudioItemPtr>> makeTracks();

    // Reads a track-list argument (the host's ArrayReader).
    static foundation::Value read(host::JsRuntime& runtime, JSObjectRef array, host::ValueConversion& conversion);

private:
    struct Entry {
        TrackKeysPtr keys;  // null: the entry is value
        std::vector<foundation::Value> values;
        foundation::Value value;
    };
    std::vector<Entry> entries_;
};

}  // namespace queueplayer
