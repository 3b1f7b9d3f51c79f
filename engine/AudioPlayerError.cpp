/*
 * Builds the engine's two exception types: a PlaybackError's message is derived from its kind
 * (plus the source string for an invalid URL), and the QueueError factories compose messages from
 * an index and an item count, all passing through invalidIndex or the private constructor.
 */
#include "engine/AudioPlayerError.h"

namespace engine {

namespace {

// Maps each kind to its name; only invalidSourceUrl embeds the source, e.g. source "abc" gives
// "invalidSourceUrl(abc)".
std::string describe(PlaybackError::Kind kind, const std::string& source) {
    switch (kind) {
        case PlaybackError::Kind::invalidSourceUrl: return "invalidSourceUrl(" + source + ")";
        case PlaybackError::Kind::failedToLoadKeyValue: return "failedToLoadKeyValue";
        case PlaybackError::Kind::notConnectedToInternet: return "notConnectedToInternet";
        case PlaybackError::Kind::playbackFailed: return "playbackFailed";
        case PlaybackError::Kind::itemWasUnplayable: return "itemWasUnplayable";
    }
    // Reached only when kind holds a value outside the enumerators, e.g. one produced by a cast;
    // the generic name is used then.
    return "playbackFailed";
}

}  // namespace

// The base is initialized first, so describe reads sourceUrl before the member initializer moves
// it out; reordering these would give an empty source in the message.
PlaybackError::PlaybackError(Kind kind, std::string sourceUrl)
    : std::runtime_error(describe(kind, sourceUrl)), kind_(kind), sourceUrl_(std::move(sourceUrl)) {}

PlaybackError PlaybackError::invalidSourceUrl(std::string source) {
    return PlaybackError(Kind::invalidSourceUrl, std::move(source));
}

QueueError::QueueError(Kind kind, std::optional<int64_t> index, const std::string& message)
    : std::runtime_error(message), kind_(kind), index_(index) {}

QueueError QueueError::invalidIndex(int64_t index, std::string message) {
    return QueueError(Kind::invalidIndex, index, message);
}

QueueError QueueError::noCurrentItem() {
    return QueueError(Kind::noCurrentItem, std::nullopt, "The queue has no current item");
}

QueueError QueueError::empty() { return QueueError(Kind::empty, std::nullopt, "The queue is empty"); }

// For example, index 5 with 3 items gives a message ending "number of items: (3)", and index()
// returns 5.
QueueError QueueError::invalidInsertionIndex(int64_t index, size_t count) {
    return invalidIndex(
        index, "Index to insert at has to be non-negative and equal to or smaller than the number of items: (" +
                   std::to_string(count) + ")");
}

// For example, parameter "FromIndex" with 4 items gives "FromIndex has to be positive and smaller
// than the count of current items (4)".
QueueError QueueError::indexOutOfRange(const char* parameter, int64_t index, size_t count) {
    return invalidIndex(index, std::string(parameter) +
                                   " has to be positive and smaller than the count of current items (" +
                                   std::to_string(count) + ")");
}

}  // namespace engine
