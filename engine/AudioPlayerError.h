// The engine's two error kinds. Both are thrown as exceptions where an
// operation fails, and a PlaybackError is also the payload of the failure
// event.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace engine {

// Why loading or playing an item failed.
class PlaybackError : public std::runtime_error {
public:
    enum class Kind {
        invalidSourceUrl,  // carries the source string
        failedToLoadKeyValue,
        notConnectedToInternet,
        playbackFailed,
        itemWasUnplayable,
    };

    static PlaybackError invalidSourceUrl(std::string source);
    static PlaybackError failedToLoadKeyValue() { return PlaybackError(Kind::failedToLoadKeyValue, {}); }
    static PlaybackError notConnectedToInternet() { return PlaybackError(Kind::notConnectedToInternet, {}); }
    static PlaybackError playbackFailed() { return PlaybackError(Kind::playbackFailed, {}); }
    static PlaybackError itemWasUnplayable() { return PlaybackError(Kind::itemWasUnplayable, {}); }

    Kind kind() const { return kind_; }
    // The source string of invalidSourceUrl; empty for the other kinds.
    const std::string& sourceUrl() const { return sourceUrl_; }

    friend bool operator==(const PlaybackError& a, const PlaybackError& b) {
        return a.kind_ == b.kind_ && a.sourceUrl_ == b.sourceUrl_;
    }

private:
    PlaybackError(Kind kind, std::string sourceUrl);

    Kind kind_;
    std::string sourceUrl_;
};

// A queue operation was given an index out of range or an empty queue.
class QueueError : public std::runtime_error {
public:
    enum class Kind { invalidIndex, noCurrentItem, empty };

    static QueueError invalidIndex(int64_t index, std::string message);
    static QueueError noCurrentItem();
    static QueueError empty();

    // The insertion error: "Index to insert at has to be non-negative and
    // equal to or smaller than the number of items: (<count>)".
    static QueueError invalidInsertionIndex(int64_t index, size_t count);
    // The error of jump, removal and move: names the parameter that failed
    // ("Index", "FromIndex", "ToIndex") and the item count.
    static QueueError indexOutOfRange(const char* parameter, int64_t index, size_t count);

    Kind kind() const { return kind_; }
    // The offending index of invalidIndex.
    std::optional<int64_t> index() const { return index_; }
    // The message of invalidIndex; a short description for the other kinds.
    std::string message() const { return what(); }

private:
    QueueError(Kind kind, std::optional<int64_t> index, const std::string& message);

    Kind kind_;
    std::optional<int64_t> index_;
};

// The platform's grouping of the two kinds.
namespace AudioPlayerError {
using PlaybackError = engine::PlaybackError;
using QueueError = engine::QueueError;
}  // namespace AudioPlayerError

}  // namespace engine
