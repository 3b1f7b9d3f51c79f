// Queue, transport and query methods, and the constants.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/AudioPlayerError.h"
#include "foundation/Log.h"
#include "host/NativeLog.h"
#include "queueplayer/JsNames.h"
#include "queueplayer/Metadata.h"
#include "queueplayer/NativeVerdimoImpl.h"
#include "queueplayer/Track.h"

namespace queueplayer {

namespace {

// Rejection code shared by every out-of-bounds rejection in this file, built once as a string
// because the reject callback takes a std::string code.
const std::string kIndexOutOfBounds(js::rejection::indexOutOfBounds);
constexpr const char* kTrackIndexOutOfBounds = "The track index is out of bounds";

// Used when Track::create or TrackList::makeTracks yields nothing. The third argument of the
// rejection is left empty.
void rejectInvalidTrack(const Reject& reject) {
    reject(std::string(js::rejection::invalidTrackObject), "Track is missing a required key", {});
}

// The sign is tested first, so the cast to unsigned can never turn a negative index into a huge
// one. For a queue of 3, index -1 is false, 2 is true and 3 is false.
bool inBounds(int64_t index, size_t count) { return index >= 0 && static_cast<uint64_t>(index) < count; }

// Read fresh at each call, so it reflects any edit made earlier in the same method.
size_t queueCount(engine::QueuedAudioPlayer& player) { return player.queue().count(); }

// A whole number that fits a signed 64-bit index, or none.
std::optional<int64_t> wholeIndex(const foundation::Value& value) {
    // An integer value is taken as it is. Only non-integers go through the double path below.
    if (auto integer = value.asInteger()) return integer;
    // A double counts only when it has no fractional part, so 2.0 gives 2 and 2.5 gives none. NaN
    // fails the test because it never equals itself. Whole numbers outside the signed 64-bit range
    // are left to truncatedInt64, which gives none for them.
    auto number = value.asDouble();
    if (!number || std::trunc(*number) != *number) return std::nullopt;
    return foundation::truncatedInt64(*number);
}

// The engine reports invalid queue operations by throwing; the module
// answers them with its own checks, so what the engine still refuses is a
// slip of those checks: logged with the engine's reason, not passed on.
template <typename F>
void ignoringQueueErrors(const char* method, F&& operation) {
    // Only engine::QueueError is caught. Any other exception still leaves the method. The callers
    // run this before resolving, so a refused change is logged and the promise still resolves.
    try {
        operation();
    } catch (const engine::QueueError& e) {
        host::logWarning(std::string(method) + ": the queue refused the change: " + e.what());
    }
}

// Whether value may reach the player; a warning names what is ignored.
bool finiteOrWarn(const char* method, float value) {
    // A NaN or infinite value is logged and dropped, and the caller then skips the player call
    // entirely.
    if (std::isfinite(value)) return true;
    host::logWarning(std::string(method) + ": ignoring the non-finite value " + std::to_string(value));
    return false;
}

foundation::Value originalObjectOf(const std::optional<engine::AudioItemPtr>& item) {
    // An empty slot, or an item that is not a Track, gives null. This keeps getQueue's array
    // aligned with queue positions.
    if (!item) return nullptr;
    // The dictionary the track was made from, including any keys merged in by later metadata
    // updates.
    if (auto track = std::dynamic_pointer_cast<Track>(*item)) return track->originalObject();
    return nullptr;
}

}  // namespace

const foundation::Dictionary& NativeVerdimoImpl::constantsToExport() {
    // Built once, on first use, and returned by reference on each later call. The REPEAT_* numbers
    // are the same ones that setRepeatMode switches on.
    static const foundation::Dictionary constants{
        {"STATE_NONE", js::state::none},
        {"STATE_READY", js::state::ready},
        {"STATE_PLAYING", js::state::playing},
        {"STATE_PAUSED", js::state::paused},
        {"STATE_STOPPED", js::state::stopped},
        {"STATE_BUFFERING", js::state::buffering},
        {"STATE_LOADING", js::state::loading},
        {"STATE_ERROR", js::state::error},
        {"TRACK_PLAYBACK_ENDED_REASON_END", js::endedReason::end},
        {"TRACK_PLAYBACK_ENDED_REASON_JUMPED", js::endedReason::jumped},
        {"TRACK_PLAYBACK_ENDED_REASON_NEXT", js::endedReason::next},
        {"TRACK_PLAYBACK_ENDED_REASON_PREVIOUS", js::endedReason::previous},
        {"TRACK_PLAYBACK_ENDED_REASON_STOPPED", js::endedReason::stopped},
        {"PITCH_ALGORITHM_LINEAR", js::pitch::linear},
        {"PITCH_ALGORITHM_MUSIC", js::pitch::music},
        {"PITCH_ALGORITHM_VOICE", js::pitch::voice},
        {"CAPABILITY_PLAY", rawValue(Capability::play)},
        {"CAPABILITY_PLAY_FROM_ID", js::kNoopCapability},
        {"CAPABILITY_PLAY_FROM_SEARCH", js::kNoopCapability},
        {"CAPABILITY_PAUSE", rawValue(Capability::pause)},
        {"CAPABILITY_STOP", rawValue(Capability::stop)},
        {"CAPABILITY_SEEK_TO", rawValue(Capability::seek)},
        {"CAPABILITY_SKIP", js::kNoopCapability},
        {"CAPABILITY_SKIP_TO_NEXT", rawValue(Capability::next)},
        {"CAPABILITY_SKIP_TO_PREVIOUS", rawValue(Capability::previous)},
        {"CAPABILITY_SET_RATING", js::kNoopCapability},
        {"CAPABILITY_JUMP_FORWARD", rawValue(Capability::jumpForward)},
        {"CAPABILITY_JUMP_BACKWARD", rawValue(Capability::jumpBackward)},
        {"CAPABILITY_LIKE", rawValue(Capability::like)},
        {"CAPABILITY_DISLIKE", rawValue(Capability::dislike)},
        {"CAPABILITY_BOOKMARK", rawValue(Capability::bookmark)},
        {"REPEAT_OFF", 0},
        {"REPEAT_TRACK", 1},
        {"REPEAT_QUEUE", 2},
    };
    return constants;
}

// ---- queue edits ----

void NativeVerdimoImpl::load(const foundation::Dictionary& trackDict, const Resolve& resolve, const Reject& reject) {
    // Initialization is checked before the dictionary is parsed, so an uninitialized module
    // rejects even when the track is invalid.
    if (!checkInitialized(reject)) return;
    auto track = Track::create(trackDict);
    if (!track) return rejectInvalidTrack(reject);
    // The promise resolves with the index the engine reports as current once the track is loaded.
    player_->load(std::move(track));
    resolve(player_->currentIndex());
}

void NativeVerdimoImpl::reset(const Resolve& resolve, const Reject& reject) {
    // Playback is stopped before the queue is cleared.
    act(resolve, reject, [](engine::QueuedAudioPlayer& player) {
        player.stop();
        player.clear();
    });
}

void NativeVerdimoImpl::add(TrackList trackList, const foundation::Value& before, const Resolve& resolve,
                            const Reject& reject) {
    // A missing or non-numeric position becomes 0, so new tracks go to the front. The value -1
    // means the end: with 3 tracks queued it becomes 3.
    int64_t index = before.numberAsInteger().value_or(0);
    if (index == -1) index = int64_t(queueCount(*player_));
    if (!checkInitialized(reject)) return;
    // The bound is inclusive of the count because inserting at the count appends. With 3 tracks, 3
    // is accepted and 4 is rejected.
    if (index < 0 || static_cast<uint64_t>(index) > queueCount(*player_)) {
        return reject(kIndexOutOfBounds, kTrackIndexOutOfBounds, {});
    }
    // The tracks are built only after the index checks pass. One invalid track rejects the whole
    // call and leaves the queue unchanged.
    auto tracks = trackList.makeTracks();
    if (!tracks) return rejectInvalidTrack(reject);
    ignoringQueueErrors("add", [&] { player_->addAt(std::move(*tracks), index); });
    // Resolves with the position of the first inserted track, which is not reported by the engine.
    resolve(index);
}

void NativeVerdimoImpl::move(int64_t fromIndex, int64_t toIndex, const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    if (!inBounds(fromIndex, queueCount(*player_))) {
        return reject(kIndexOutOfBounds, "The fromIndex is out of bounds", {});
    }
    // The two indexes follow different rules: fromIndex must name an existing track, while toIndex
    // only has to be non-negative.
    if (toIndex < 0) return reject(kIndexOutOfBounds, "The toIndex is out of bounds", {});
    // Past the end means at the end, however far: the engine refuses the
    // largest index, which is what 2^63 and more, and Infinity, become.
    const int64_t lastIndex = int64_t(queueCount(*player_)) - 1;
    // With 4 tracks, move(1, 10) gives destination 3, and move(3, 10) gives destination 3 as well,
    // so no move is made.
    const int64_t destination = std::min(toIndex, lastIndex);
    // A track that stays where it is needs no move: the engine takes the
    // only track of a queue out and puts it back as a new first item, which
    // restarts it and sets it playing.
    if (destination != fromIndex) {
        ignoringQueueErrors("move", [&] { player_->moveItem(fromIndex, destination); });
    }
    resolve(nullptr);
}

void NativeVerdimoImpl::remove(const foundation::Array& indexes, const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    // Every index is validated against the count taken before any removal. One bad entry rejects
    // the call, and nothing has been removed at that point.
    const size_t count = queueCount(*player_);
    std::vector<int64_t> positions;
    positions.reserve(indexes.size());
    for (const auto& value : indexes) {
        auto index = wholeIndex(value);
        if (!index || !inBounds(*index, count)) {
            return reject(kIndexOutOfBounds, "One or more of the indexes were out of bounds.", {});
        }
        positions.push_back(*index);
    }
    // From the last position to the first, so that no removal shifts a
    // position still to come; a position named twice is removed once.
    std::sort(positions.begin(), positions.end());
    // With 3 tracks and indexes [2, 0, 2], positions become [0, 2]. Position 2 is removed first,
    // then 0.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        ignoringQueueErrors("remove", [&] { player_->removeItem(*it); });
    }
    resolve(nullptr);
}

void NativeVerdimoImpl::removeUpcomingTracks(const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [](engine::QueuedAudioPlayer& player) { player.removeUpcomingItems(); });
}

void NativeVerdimoImpl::setQueue(TrackList trackList, const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    // The tracks are built before the clear, so an invalid track rejects with the old queue still
    // in place.
    auto tracks = trackList.makeTracks();
    if (!tracks) return rejectInvalidTrack(reject);
    player_->clear();
    // Added without an index after the clear, so the new tracks fill the emptied queue.
    player_->add(std::move(*tracks));
    resolve(nullptr);
}

void NativeVerdimoImpl::updateMetadataForTrack(int64_t index, const foundation::Dictionary& metadata,
                                               const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    // An index outside the queue gives no item and is rejected here. getTrack answers the same
    // case with null instead.
    auto item = player_->queue().itemAt(index);
    if (!item) return reject(kIndexOutOfBounds, kTrackIndexOutOfBounds, {});
    // An item that is not a Track is skipped here, but it can still update the now-playing
    // metadata below when it is current.
    if (auto track = std::dynamic_pointer_cast<Track>(*item)) track->updateMetadata(metadata);
    // The now-playing metadata is updated only when the edited track is the current one.
    if (index == player_->currentIndex()) Metadata::update(player_, metadata);
    resolve(nullptr);
}

void NativeVerdimoImpl::updateNowPlayingMetadata(const foundation::Dictionary& metadata, const Resolve& resolve,
                                                 const Reject& reject) {
    // Goes straight to the now-playing metadata and does not change any queued track.
    act(resolve, reject, [&](engine::QueuedAudioPlayer&) { Metadata::update(player_, metadata); });
}

// ---- transport ----

void NativeVerdimoImpl::play(const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [](engine::QueuedAudioPlayer& player) { player.play(); });
}

void NativeVerdimoImpl::pause(const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [](engine::QueuedAudioPlayer& player) { player.pause(); });
}

void NativeVerdimoImpl::stop(const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [](engine::QueuedAudioPlayer& player) { player.stop(); });
}

void NativeVerdimoImpl::setPlayWhenReady(bool playWhenReady, const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [&](engine::QueuedAudioPlayer& player) { player.setPlayWhenReady(playWhenReady); });
}

void NativeVerdimoImpl::seekTo(double time, const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [&](engine::QueuedAudioPlayer& player) { player.seekTo(time); });
}

void NativeVerdimoImpl::seekBy(double offset, const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [&](engine::QueuedAudioPlayer& player) { player.seekBy(offset); });
}

void NativeVerdimoImpl::setVolume(float level, const Resolve& resolve, const Reject& reject) {
    // For example, 1.5 is set as 1.0, and -0.2 is set as 0.
    act(resolve, reject, [&](engine::QueuedAudioPlayer& player) {
        // A volume is a gain from silence to full.
        if (finiteOrWarn("setVolume", level)) player.setVolume(std::clamp(level, 0.0f, 1.0f));
    });
}

void NativeVerdimoImpl::setRate(float rate, const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [&](engine::QueuedAudioPlayer& player) {
        // Unlike volume, a finite rate is passed on without clamping.
        if (finiteOrWarn("setRate", rate)) player.setRate(rate);
    });
}

void NativeVerdimoImpl::retry(const Resolve& resolve, const Reject& reject) {
    act(resolve, reject, [](engine::QueuedAudioPlayer& player) { player.reload(true); });
}

void NativeVerdimoImpl::skip(int64_t index, double initialTime, const Resolve& resolve, const Reject& reject) {
    // The index is checked against the queue before initialization is checked.
    if (!inBounds(index, queueCount(*player_))) return reject(kIndexOutOfBounds, kTrackIndexOutOfBounds, {});
    if (!checkInitialized(reject)) return;
    foundation::printLine("Skipping to track: " + std::to_string(index));
    // The chosen track plays when the current one plays or is starting.
    const bool playing = playsOrStarts();
    ignoringQueueErrors("skip", [&] { player_->jumpToItem(index, playing); });
    // A negative initialTime means no seek. The seek runs after the jump, so it applies to the
    // newly chosen track.
    if (initialTime >= 0) player_->seekTo(initialTime);
    resolve(nullptr);
}

void NativeVerdimoImpl::skipToNext(double initialTime, const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    // Unlike skip, next and previous are not wrapped in ignoringQueueErrors.
    player_->next();
    if (initialTime >= 0) player_->seekTo(initialTime);
    resolve(nullptr);
}

void NativeVerdimoImpl::skipToPrevious(double initialTime, const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    player_->previous();
    if (initialTime >= 0) player_->seekTo(initialTime);
    resolve(nullptr);
}

void NativeVerdimoImpl::setRepeatMode(const foundation::Value& repeatMode, const Resolve& resolve,
                                      const Reject& reject) {
    if (!checkInitialized(reject)) return;
    // 1 gives track repeat and 2 gives queue repeat. Any other number, or a missing or non-numeric
    // value, turns repeat off.
    switch (repeatMode.numberAsInteger().value_or(0)) {
        case 1: player_->setRepeatMode(engine::RepeatMode::track); break;
        case 2: player_->setRepeatMode(engine::RepeatMode::queue); break;
        default: player_->setRepeatMode(engine::RepeatMode::off); break;
    }
    resolve(nullptr);
}

// ---- queries ----

void NativeVerdimoImpl::getPlayWhenReady(const Resolve& resolve, const Reject& reject) {
    answer(resolve, reject, [](engine::QueuedAudioPlayer& player) { return player.playWhenReady(); });
}

void NativeVerdimoImpl::getVolume(const Resolve& resolve, const Reject& reject) {
    answer(resolve, reject, [](engine::QueuedAudioPlayer& player) { return player.volume(); });
}

void NativeVerdimoImpl::getRate(const Resolve& resolve, const Reject& reject) {
    answer(resolve, reject, [](engine::QueuedAudioPlayer& player) { return player.rate(); });
}

void NativeVerdimoImpl::getProgress(const Resolve& resolve, const Reject& reject) {
    answer(resolve, reject, [](engine::QueuedAudioPlayer& player) {
        // Position, duration and buffered position come from separate player reads taken one after
        // another.
        return foundation::Dictionary{
            {"position", player.currentTime()},
            {"duration", player.duration()},
            {"buffered", player.bufferedPosition()},
        };
    });
}

void NativeVerdimoImpl::getPlaybackState(const Resolve& resolve, const Reject& reject) {
    // Captures this because the state is converted to the JavaScript payload by a member of the
    // module.
    answer(resolve, reject,
           [this](engine::QueuedAudioPlayer& player) { return getPlaybackStateBodyKeyValues(player.playerState()); });
}

void NativeVerdimoImpl::getQueue(const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    auto items = player_->items();
    foundation::Array queue;
    queue.reserve(items.size());
    // Each queue item adds exactly one entry, null for items that are not Tracks, so array index
    // equals queue index.
    for (const auto& item : items) queue.push_back(originalObjectOf(item));
    resolve(std::move(queue));
}

void NativeVerdimoImpl::getRepeatMode(const Resolve& resolve, const Reject& reject) {
    answer(resolve, reject, [](engine::QueuedAudioPlayer& player) { return static_cast<int>(player.repeatMode()); });
}

void NativeVerdimoImpl::getTrack(double index, const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    // Beyond the signed 64-bit range, and NaN, address no track.
    auto whole = foundation::truncatedInt64(index);
    // NaN and values beyond the signed 64-bit range resolve null instead of rejecting.
    if (!whole) return resolve(nullptr);
    // A whole number that names no item also resolves null, through originalObjectOf's empty case.
    resolve(originalObjectOf(player_->queue().itemAt(*whole)));
}

void NativeVerdimoImpl::getActiveTrackIndex(const Resolve& resolve, const Reject& reject) {
    if (!checkInitialized(reject)) return;
    int64_t index = player_->currentIndex();
    // A current index outside the queue, for instance a negative one, resolves null rather than a
    // number.
    if (!inBounds(index, queueCount(*player_))) return resolve(nullptr);
    resolve(index);
}

void NativeVerdimoImpl::getActiveTrack(const Resolve& resolve, const Reject& reject) {
    // Resolves null when there is no item at the current index or when that item is not a Track.
    answer(resolve, reject,
           [](engine::QueuedAudioPlayer& player) { return originalObjectOf(player.queue().itemAtCurrentIndex()); });
}

}  // namespace queueplayer
