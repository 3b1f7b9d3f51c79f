/*
 * Turns track dictionaries into Track objects in queue order. Entries arrive either from a native
 * array, one plain value per element, or from the host's record reader as a key list with values
 * in key order. makeTracks consumes entries front to back and builds each track from whichever
 * form the entry holds. It stops at the first entry that gives no track.
 */
#include "queueplayer/TrackList.h"

#include "host/JsRecordList.h"

namespace queueplayer {

TrackList::TrackList(foundation::Array dictionaries) {
    entries_.reserve(dictionaries.size());
    // Each element is stored as it is; whether it is a dictionary is only checked in makeTracks.
    for (auto& value : dictionaries) add(std::move(value));
}

void TrackList::add(TrackKeysPtr keys, std::vector<foundation::Value> values) {
    entries_.push_back(Entry{std::move(keys), std::move(values), {}});
}

void TrackList::add(foundation::Value value) { entries_.push_back(Entry{nullptr, {}, std::move(value)}); }

std::optional<std::vector<engine::AudioItemPtr>> TrackList::makeTracks() {
    std::vector<engine::AudioItemPtr> tracks;
    tracks.reserve(entries_.size());
    // The key list of the plain-value dictionaries built so far; Track::create reuses it for a
    // dictionary with the same keys or replaces it, so a run of same-shaped dictionaries shares
    // one list.
    TrackKeysPtr keys;
    for (auto& entry : entries_) {
        std::shared_ptr<Track> track;
        if (entry.keys) {
            track = Track::create(std::move(entry.keys), std::move(entry.values));
        } else if (auto* dictionary = entry.value.asDictionary()) {
            track = Track::create(std::move(*dictionary), &keys);
        }
        // Emptying the entry frees its values as soon as its track exists, so the dictionaries and
        // the tracks are never both held in full.
        entry = Entry{};
        // A value that is no dictionary also leaves track null; the tracks built so far are then
        // dropped.
        if (!track) return std::nullopt;
        tracks.push_back(std::move(track));
    }
    return tracks;
}

foundation::Value TrackList::read(host::JsRuntime& runtime, JSObjectRef array, host::ValueConversion& conversion) {
    class Sink final : public host::RecordSink {
    public:
        explicit Sink(TrackList& list) : list_(list) {}
        void reserve(size_t count) override { list_.reserve(count); }
        void record(host::RecordKeys keys, std::vector<foundation::Value> values) override {
            list_.add(std::move(keys), std::move(values));
        }
        void value(foundation::Value value) override { list_.add(std::move(value)); }

    private:
        TrackList& list_;
    };
    // The sink passes the reader's count, keyed records and plain values straight into the list,
    // which is returned wrapped as a single Value.
    auto list = std::make_shared<TrackList>();
    Sink sink(*list);
    host::readRecordList(runtime, array, conversion, sink);
    return foundation::Value(std::move(list));
}

}  // namespace queueplayer
