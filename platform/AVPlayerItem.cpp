/*
 * Holds one item's status, timing, buffering and settings behind its own mutex, so any thread can
 * read them. The player drives it through attach, detach and the mark/set calls. Each of those
 * updates fields under mutex_, collects only the key-value changes that really differ, and reports
 * them with didChangeValueForKey after the lock is released, so observers can read the item back.
 * Setting changes travel the other way, to the attached player's core through itemSettingsChanged,
 * also outside the lock. currentTime asks the player for a live position while attached and falls
 * back to leftAt_ otherwise.
 */
#include "platform/AVPlayerItem.h"

#include <algorithm>

#include "platform/AVPlayer.h"
#include "platform/AVPlayerCore.h"

namespace platform {
namespace {

// Boxes each range into a foundation Array, the form used by the range key-value reports and
// valueForKey; an empty list gives an empty Array.
foundation::Value rangesValue(const std::vector<CMTimeRange>& ranges) {
    foundation::Array array;
    for (const auto& r : ranges) array.push_back(foundation::Value::boxed(r));
    return array;
}

}  // namespace

std::shared_ptr<AVPlayerItem> AVPlayerItem::create(std::shared_ptr<AVURLAsset> asset,
                                                   std::vector<std::string> automaticallyLoadedAssetKeys) {
    // Built with new because the constructor is private; the auto keys start loading on the asset
    // at once, with no completion handler, unless the list is empty.
    auto item =
        std::shared_ptr<AVPlayerItem>(new AVPlayerItem(std::move(asset), std::move(automaticallyLoadedAssetKeys)));
    if (!item->autoKeys_.empty()) item->asset_->loadValuesAsynchronouslyForKeys(item->autoKeys_, nullptr);
    return item;
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::create(const foundation::URL& url) {
    return create(AVURLAsset::create(url));
}

AVPlayerItem::AVPlayerItem(std::shared_ptr<AVURLAsset> asset, std::vector<std::string> autoKeys)
    : asset_(std::move(asset)), autoKeys_(std::move(autoKeys)) {}

AVPlayerItem::~AVPlayerItem() = default;

AVPlayerItemStatus AVPlayerItem::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<NSError> AVPlayerItem::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

CMTime AVPlayerItem::duration() const {
    std::lock_guard lock(mutex_);
    return duration_;
}

CMTime AVPlayerItem::currentTime() const {
    std::shared_ptr<AVPlayer> player;
    CMTime left;
    {
        std::lock_guard lock(mutex_);
        // The player reference and leftAt_ are read together, then the item's mutex is released
        // before calling into the player's core, which takes its own mutex.
        player = player_.lock();
        left = leftAt_;
    }
    if (player) {
        // When the core gives no time for this item, the stored leftAt_ is returned, which is zero
        // for an item that was never played.
        if (auto t = player->core().currentTimeOf(this)) return *t;
    }
    return left;
}

std::vector<CMTimeRange> AVPlayerItem::loadedTimeRanges() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

std::vector<CMTimeRange> AVPlayerItem::seekableTimeRanges() const {
    std::lock_guard lock(mutex_);
    return seekable_;
}

bool AVPlayerItem::isPlaybackLikelyToKeepUp() const {
    std::lock_guard lock(mutex_);
    return likelyToKeepUp_;
}

bool AVPlayerItem::isPlaybackBufferEmpty() const {
    std::lock_guard lock(mutex_);
    return bufferEmpty_;
}

bool AVPlayerItem::isPlaybackBufferFull() const {
    std::lock_guard lock(mutex_);
    return bufferFull_;
}

double AVPlayerItem::preferredForwardBufferDuration() const {
    std::lock_guard lock(mutex_);
    return preferredForwardBufferDuration_;
}

void AVPlayerItem::setPreferredForwardBufferDuration(double seconds) {
    {
        std::lock_guard lock(mutex_);
        // Negative requests clamp to 0, which lets the player choose: -5 stores 0.
        preferredForwardBufferDuration_ = std::max(0.0, seconds);
    }
    // The player is read through player() and its core is told outside the item lock; with no
    // player attached, only the stored value changes.
    if (auto p = player().lock()) p->core().itemSettingsChanged(this);
}

AVAudioTimePitchAlgorithm AVPlayerItem::audioTimePitchAlgorithm() const {
    std::lock_guard lock(mutex_);
    return pitchAlgorithm_;
}

void AVPlayerItem::setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) {
    {
        std::lock_guard lock(mutex_);
        pitchAlgorithm_ = algorithm;
    }
    if (auto p = player().lock()) p->core().itemSettingsChanged(this);
}

std::shared_ptr<AVAudioMix> AVPlayerItem::audioMix() const {
    std::lock_guard lock(mutex_);
    return audioMix_;
}

void AVPlayerItem::setAudioMix(std::shared_ptr<AVAudioMix> mix) {
    {
        std::lock_guard lock(mutex_);
        audioMix_ = std::move(mix);
    }
    if (auto p = player().lock()) p->core().itemSettingsChanged(this);
}

std::vector<std::shared_ptr<AVPlayerItemTrack>> AVPlayerItem::tracks() const {
    std::lock_guard lock(mutex_);
    return tracks_;
}

void AVPlayerItem::cancelPendingSeeks() {
    if (auto p = player().lock()) p->core().cancelPendingSeeks(this);
}

void AVPlayerItem::addOutput(std::shared_ptr<AVPlayerItemOutput> output) {
    // Null outputs are ignored and an output already present is not added twice, so each output
    // receives timed metadata once per delivery.
    if (!output) return;
    std::lock_guard lock(mutex_);
    if (std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end()) outputs_.push_back(std::move(output));
}

void AVPlayerItem::removeOutput(const std::shared_ptr<AVPlayerItemOutput>& output) {
    std::lock_guard lock(mutex_);
    // Removes every equal pointer; removing one that is not present does nothing.
    std::erase(outputs_, output);
}

std::vector<std::shared_ptr<AVPlayerItemOutput>> AVPlayerItem::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

foundation::Value AVPlayerItem::valueForKey(const std::string& keyPath) const {
    std::lock_guard lock(mutex_);
    // Status is returned as its integer (0, 1, 2), and any unknown key path yields an empty Value.
    if (keyPath == "status") return static_cast<int>(status_);
    if (keyPath == "duration") return foundation::Value::boxed(duration_);
    if (keyPath == "loadedTimeRanges") return rangesValue(loaded_);
    if (keyPath == "seekableTimeRanges") return rangesValue(seekable_);
    if (keyPath == "playbackLikelyToKeepUp") return likelyToKeepUp_;
    if (keyPath == "playbackBufferEmpty") return bufferEmpty_;
    if (keyPath == "playbackBufferFull") return bufferFull_;
    return {};
}

// ---- the player's side ----

std::weak_ptr<AVPlayer> AVPlayerItem::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

void AVPlayerItem::attach(const std::shared_ptr<AVPlayer>& player) {
    std::lock_guard lock(mutex_);
    // Stores only a weak reference, so the item never keeps its player alive.
    player_ = player;
}

void AVPlayerItem::detach(CMTime leftAt) {
    std::lock_guard lock(mutex_);
    player_.reset();
    // An invalid leftAt keeps the previous stop position, so detaching without a known time does
    // not lose where the item was left.
    if (leftAt.isValid()) leftAt_ = leftAt;
}

CMTime AVPlayerItem::leftAtTime() const {
    std::lock_guard lock(mutex_);
    return leftAt_;
}

void AVPlayerItem::emitChanges(const std::vector<std::pair<const char*, foundation::Value>>& changes) {
    for (const auto& [key, value] : changes) didChangeValueForKey(key, value);
}

void AVPlayerItem::markReady(CMTime duration, std::vector<CMTimeRange> seekable) {
    std::vector<std::pair<const char*, foundation::Value>> changes;
    {
        std::lock_guard lock(mutex_);
        // Only values that differ are reported, so a repeated ready report with the same duration
        // and ranges emits nothing for them.
        if (!(duration_ == duration)) {
            duration_ = duration;
            changes.emplace_back("duration", foundation::Value::boxed(duration));
        }
        if (seekable_ != seekable) {
            seekable_ = std::move(seekable);
            changes.emplace_back("seekableTimeRanges", rangesValue(seekable_));
        }
        // ReadyToPlay is announced at most once and never overrides Failed.
        if (status_ != AVPlayerItemStatus::ReadyToPlay && status_ != AVPlayerItemStatus::Failed) {
            status_ = AVPlayerItemStatus::ReadyToPlay;
            // The first ready state also gives the item one audio track if it has none, and
            // tracks() then returns it.
            if (tracks_.empty()) {
                tracks_.push_back(
                    std::make_shared<AVPlayerItemTrack>(std::make_shared<AVAssetTrack>(1, AVMediaTypeAudio)));
            }
            changes.emplace_back("status", static_cast<int>(status_));
        }
    }
    // Changes go out in the order duration, seekable ranges, status, so a status observer already
    // sees the new duration.
    emitChanges(changes);
}

void AVPlayerItem::markFailed(NSError error) {
    {
        std::lock_guard lock(mutex_);
        // The error is replaced on every call, but the status change is reported only on the first
        // failure.
        error_ = std::move(error);
        if (status_ == AVPlayerItemStatus::Failed) return;
        status_ = AVPlayerItemStatus::Failed;
    }
    didChangeValueForKey("status", static_cast<int>(AVPlayerItemStatus::Failed));
}

void AVPlayerItem::setDuration(CMTime duration) {
    {
        std::lock_guard lock(mutex_);
        if (duration_ == duration) return;
        duration_ = duration;
    }
    didChangeValueForKey("duration", foundation::Value::boxed(duration));
}

void AVPlayerItem::setSeekableTimeRanges(std::vector<CMTimeRange> ranges) {
    foundation::Value value;
    {
        std::lock_guard lock(mutex_);
        if (seekable_ == ranges) return;
        seekable_ = std::move(ranges);
        value = rangesValue(seekable_);
    }
    didChangeValueForKey("seekableTimeRanges", value);
}

void AVPlayerItem::setBuffer(bool likelyToKeepUp, bool empty, bool full, std::vector<CMTimeRange> loaded) {
    std::vector<std::pair<const char*, foundation::Value>> changes;
    {
        std::lock_guard lock(mutex_);
        if (loaded_ != loaded) {
            loaded_ = std::move(loaded);
            changes.emplace_back("loadedTimeRanges", rangesValue(loaded_));
        }
        // The assignment inside emplace_back stores the new flag and records it as the reported
        // value in one step; reports go in the order loaded ranges, empty, full,
        // likely-to-keep-up.
        if (bufferEmpty_ != empty) changes.emplace_back("playbackBufferEmpty", bufferEmpty_ = empty);
        if (bufferFull_ != full) changes.emplace_back("playbackBufferFull", bufferFull_ = full);
        if (likelyToKeepUp_ != likelyToKeepUp) {
            changes.emplace_back("playbackLikelyToKeepUp", likelyToKeepUp_ = likelyToKeepUp);
        }
    }
    emitChanges(changes);
}

void AVPlayerItem::deliverTimedMetadata(const std::vector<AVMetadataItem>& items, CMTime time) {
    // Iterates the copy returned by outputs(), so the item's lock is not held while outputs run,
    // and an output may add or remove outputs during delivery.
    for (const auto& output : outputs()) output->itemDidReachTimedMetadata(items, time);
}

}  // namespace platform
