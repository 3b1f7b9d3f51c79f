/*
 * Runs the multi-source player over one system queue player and keeps the sources beside an array
 * of player items at the same indexes. An entry in that array is null for a source that gives no
 * item, or for a source before the point where the queue was last built. Moves backwards, jumps,
 * and edits at or before the current track rebuild that array and the queue from the new current
 * index and then resume through resumeAfterRebuild, while an append or a removal after the current
 * track edits the queue in place. The current index comes from matching the queue's current item
 * against the array, with previousTrackIndex_ as the fallback and as the base that decides whether
 * trackChanged fires. Key-value observation, the end-of-item notification and the periodic time
 * observer all report through updateStatus.
 */
#include "audio/AudioPlaylist.h"

#include <cmath>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioExceptions.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioUtils.h"
#include "platform/AVAudioSession.h"

namespace audio {

using foundation::Dictionary;
using foundation::Value;
using namespace platform;

namespace {

AVPlayerActionAtItemEnd actionFor(LoopMode mode) {
    // Single pauses at an item's end so onItemEnded can seek back and replay the same item; the
    // other modes let the queue advance on its own.
    return mode == LoopMode::single ? AVPlayerActionAtItemEnd::Pause : AVPlayerActionAtItemEnd::Advance;
}
}  // namespace

AudioPlaylist::AudioPlaylist(std::shared_ptr<AVQueuePlayer> player, std::string id)
    : PlayerComponent(std::move(player), std::move(id)) {}

AudioPlaylist::~AudioPlaylist() {
    // The end-of-item observer is also removed here, in case the release hook has not already
    // taken the token.
    if (endObserver_) foundation::NotificationCenter::defaultCenter().removeObserver(*endObserver_);
}

std::shared_ptr<AudioPlaylist> AudioPlaylist::make(std::vector<AudioSource> sources, double interval, LoopMode loopMode,
                                                   const std::shared_ptr<AudioComponentRegistry>& registry) {
    // items keeps a null entry for each source that gives no player item, so indexes match
    // sources_, while queued holds only real items for the system queue. For example, three
    // sources where the second fails give items {a, null, c} and the queue {a, c}.
    std::vector<std::shared_ptr<AVPlayerItem>> items;
    std::vector<std::shared_ptr<AVPlayerItem>> queued;
    for (const auto& source : sources) {
        auto item = AudioUtils::createAVPlayerItem(source);
        if (item) queued.push_back(item);
        items.push_back(std::move(item));
    }
    auto player = AVQueuePlayer::create(std::move(queued));
    auto playlist = std::make_shared<AudioPlaylist>(player);
    playlist->interval_ = interval;
    playlist->loopMode_ = loopMode;
    playlist->sources_ = std::move(sources);
    playlist->playerItems_ = std::move(items);
    // Set before observation starts, so the first item's end already follows the loop mode.
    player->setActionAtItemEnd(actionFor(loopMode));
    // Both observers call self(), so they are set up only after make_shared has produced the
    // owning pointer.
    playlist->setupPublisher();
    playlist->addPlaybackEndNotification();
    // A null registry leaves the playlist unregistered.
    if (registry) {
        playlist->setOwningRegistry(registry);
        registry->add(playlist);
    }
    return playlist;
}

std::shared_ptr<AudioPlaylist> AudioPlaylist::self() {
    return std::static_pointer_cast<AudioPlaylist>(shared_from_this());
}

std::shared_ptr<AVQueuePlayer> AudioPlaylist::queuePlayer() const {
    // The static cast relies on the playlist having been built over a queue player, as make and
    // the constructor's type ensure.
    return std::static_pointer_cast<AVQueuePlayer>(systemPlayer());
}

// ---- state ----

int64_t AudioPlaylist::indexOfItem(const void* item) const {
    std::lock_guard lock(mutex_);
    // A null item matches nothing and gives -1, so a missing current item never matches the null
    // entries in playerItems_.
    for (size_t i = 0; item && i < playerItems_.size(); ++i) {
        if (playerItems_[i].get() == item) return int64_t(i);
    }
    return -1;
}

int64_t AudioPlaylist::lastPlayableBefore(int64_t end) const {
    std::lock_guard lock(mutex_);
    // The search starts just below the lower of end and the source count. For example, end 3 over
    // sources where index 2 gives no item but index 1 does returns 1.
    for (int64_t i = std::min(end, int64_t(sources_.size())) - 1; i >= 0; --i) {
        if (AudioUtils::givesPlayerItem(sources_[size_t(i)])) return i;
    }
    return -1;
}

int64_t AudioPlaylist::currentTrackIndex() const {
    auto player = queuePlayer();
    auto item = player ? player->currentItem() : nullptr;
    const int64_t found = indexOfItem(item.get());
    // With no current item, because the queue ran out or is empty, the last known index is used,
    // clamped into the list: a stored 5 over 3 sources gives 2, and an empty list gives 0.
    if (found >= 0) return found;
    std::lock_guard lock(mutex_);
    const int64_t last = sources_.empty() ? 0 : int64_t(sources_.size()) - 1;
    return std::min(std::max<int64_t>(previousTrackIndex_, 0), last);
}

int64_t AudioPlaylist::trackCount() const {
    std::lock_guard lock(mutex_);
    return int64_t(sources_.size());
}

std::vector<AudioSource> AudioPlaylist::sources() const {
    std::lock_guard lock(mutex_);
    return sources_;
}

float AudioPlaylist::playbackRate() const { return rateWhilePlayingOr(currentRate_.load()); }

Dictionary AudioPlaylist::currentStatus() const {
    const bool playing = isPlaying();
    return Dictionary{
        {"id", id()},
        {"currentIndex", currentTrackIndex()},
        {"trackCount", trackCount()},
        {"currentTime", currentTime()},
        {"duration", duration()},
        {"playing", playing},
        {"isBuffering", isBufferingNow()},
        {"isLoaded", isLoaded()},
        {"playbackRate", playbackRate()},
        {"muted", isMuted()},
        {"volume", volume()},
        {"loop", std::string(sdk::enumToString(loopMode_.load()))},
        {"didJustFinish", false},
    };
}

void AudioPlaylist::updateStatus(const Dictionary& partial) {
    Dictionary status = currentStatus();
    // onItemEnded uses this overlay to report {"didJustFinish": true} in place of the default
    // false.
    for (const auto& [key, value] : partial) status[key] = value;
    emit("playlistStatusUpdate", Value(std::move(status)));
}

void AudioPlaylist::emitTrackChanged(int64_t previousIndex, int64_t currentIndex) {
    emit("trackChanged", Value(Dictionary{{"previousIndex", previousIndex}, {"currentIndex", currentIndex}}));
    // The status update follows the event, so the new currentIndex is also sent in a
    // playlistStatusUpdate.
    updateStatus({});
}

// ---- observation ----

void AudioPlaylist::setupPublisher() {
    auto player = queuePlayer();
    if (!player) return;
    auto subscriptions = observeCurrentItem(player, self());
    std::lock_guard lock(mutex_);
    // The subscriptions are kept in cancellables_ until the release hook clears them.
    for (auto& subscription : subscriptions) cancellables_.push_back(std::move(subscription));
}

void AudioPlaylist::onCurrentItemStatus(const Value& value) {
    // Only the ReadyToPlay status produces an update, and that update carries isLoaded true.
    if (value.asInteger() == int64_t(AVPlayerItemStatus::ReadyToPlay)) updateStatus({{"isLoaded", true}});
}

void AudioPlaylist::onCurrentItemChanged() {
    // The index is read before mutex_ is taken, because currentTrackIndex takes that lock itself.
    const int64_t index = currentTrackIndex();
    int64_t previous;
    {
        std::lock_guard lock(mutex_);
        previous = previousTrackIndex_;
        previousTrackIndex_ = index;
    }
    // When the index has not changed, for example because the queue reported the same track again,
    // only the status is sent and trackChanged does not fire.
    if (index == previous) return updateStatus({});
    emitTrackChanged(previous, index);
}

// ---- moving ----

void AudioPlaylist::rebuildPlaylist(int64_t startIndex) {
    const auto list = sources();
    std::vector<std::shared_ptr<AVPlayerItem>> items(list.size());
    // Entries before startIndex stay null, so earlier tracks drop out of the queue and indexOfItem
    // places the new first item at startIndex. A negative start counts as 0.
    for (size_t i = size_t(std::max<int64_t>(startIndex, 0)); i < list.size(); ++i) {
        items[i] = AudioUtils::createAVPlayerItem(list[i]);
    }
    {
        std::lock_guard lock(mutex_);
        // playerItems_ is replaced before the queue is refilled, so the current-item change caused
        // by the refill already resolves against the new array.
        playerItems_ = items;
    }
    auto player = queuePlayer();
    if (!player) return;
    player->removeAllItems();
    for (const auto& item : items) {
        // Only real items are appended, in source order.
        if (item) player->insertItem(item, nullptr);
    }
}

void AudioPlaylist::playAtCurrentRate() {
    // The stored rate is used, so a rate set while paused takes effect on resume.
    if (auto player = queuePlayer()) player->playImmediatelyAtRate(currentRate_.load());
}

void AudioPlaylist::resumeIf(bool wasPlaying) {
    if (!wasPlaying) return;
    // The time observer is registered again on each resume, replacing the earlier one.
    registerTimeObserver();
    playAtCurrentRate();
}

void AudioPlaylist::resumeAfterRebuild(bool wasPlaying) {
    auto player = queuePlayer();
    // As at the end of the list: a queue player left without items keeps its
    // rate and would play whatever is added next.
    if (player && !player->currentItem()) return player->pause();
    resumeIf(wasPlaying);
}

void AudioPlaylist::resumePlayback() { resumeIf(true); }

void AudioPlaylist::play() {
    // A session that cannot be activated throws before anything about the playlist changes.
    if (auto error = AVAudioSession::sharedInstance()->setActive(true, 0)) {
        throw AudioSessionErrorException(error->localizedDescription);
    }
    noteAppPlayOrPause();
    resumeIf(true);
}

// As for a player: the app's own pause wins over a resume on the return to
// the foreground or at the end of an interruption.
void AudioPlaylist::jsPause() {
    noteAppPlayOrPause();
    PlayerComponent::pause();
}

void AudioPlaylist::next() {
    auto player = queuePlayer();
    if (!player) return;
    const int64_t index = currentTrackIndex();
    // The list ends at the last source that has an item.
    int64_t lastWithItem = -1;
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < playerItems_.size(); ++i) {
            if (playerItems_[i]) lastWithItem = int64_t(i);
        }
    }
    // The queue can advance only when a later source has an item. At the last item, or with
    // nothing queued, only loop mode all wraps to track 0; otherwise nothing happens.
    if (player->currentItem() && index < lastWithItem) return player->advanceToNextItem();
    if (loopMode_ == LoopMode::all && trackCount() > 0) skipTo(0);
}

// A source without an item has no place in the queue, so previous moves to
// the nearest earlier source that has one; a rebuild from a source without
// one would start the queue at the current track again.
void AudioPlaylist::previous() {
    // The current index is passed as the end, so the search starts one track before it.
    const int64_t target = lastPlayableBefore(currentTrackIndex());
    if (target >= 0) {
        const bool wasPlaying = isPlaying();
        rebuildPlaylist(target);
        // resumeIf is enough here because the target gives an item, so the rebuilt queue is never
        // empty.
        return resumeIf(wasPlaying);
    }
    // From the first playable track, loop mode all wraps to the last playable source. With none,
    // the search returns -1, which skipTo ignores.
    if (loopMode_ == LoopMode::all) skipTo(lastPlayableBefore(trackCount()));
}

void AudioPlaylist::skipTo(int64_t index) {
    // An index outside the list is ignored.
    if (index < 0 || index >= trackCount()) return;
    const bool wasPlaying = isPlaying();
    rebuildPlaylist(index);
    resumeAfterRebuild(wasPlaying);
}

void AudioPlaylist::seekTo(double seconds, std::function<void()> done) {
    auto player = queuePlayer();
    // A time that is not a finite number has nowhere to go.
    if (!player || !std::isfinite(seconds)) return done();
    std::weak_ptr<AudioPlaylist> weak = self();
    // The finished flag is ignored, so the status is sent after every seek, unless the playlist is
    // gone, while done runs in every case.
    player->seekToTime(CMTime::makeWithSeconds(seconds, kNanoTimescale), [weak, done = std::move(done)](bool) {
        if (auto s = weak.lock()) s->updateStatus({{"currentTime", s->currentTime()}});
        done();
    });
}

// ---- editing ----

void AudioPlaylist::add(const AudioSource& source) {
    // The item is created before the lock is taken. A null item still gets its slot, so indexes
    // stay aligned.
    auto item = AudioUtils::createAVPlayerItem(source);
    int64_t count;
    {
        std::lock_guard lock(mutex_);
        sources_.push_back(source);
        playerItems_.push_back(item);
        count = int64_t(sources_.size());
    }
    if (item) {
        // An append comes after the current track, so the real item can go on the end of the queue
        // without a rebuild.
        if (auto player = queuePlayer()) player->insertItem(item, nullptr);
    }
    updateStatus({{"trackCount", count}});
}

void AudioPlaylist::insert(const AudioSource& source, int64_t index) {
    // An index equal to the count appends, and anything beyond it is ignored.
    if (index < 0 || index > trackCount()) return;
    auto player = queuePlayer();
    const bool wasPlaying = isPlaying();
    const bool hasItem = player && player->currentItem();
    const int64_t current = currentTrackIndex();
    // With current 2, inserting at 1 gives newCurrent 3, while inserting at 3 leaves it at 2. With
    // no current item, the inserted source becomes current.
    const int64_t newCurrent = hasItem ? current + (current >= index ? 1 : 0) : index;
    {
        std::lock_guard lock(mutex_);
        sources_.insert(sources_.begin() + index, source);
        // previousTrackIndex_ is moved first, so the current-item change caused by the rebuild
        // compares equal and does not fire trackChanged for the same track.
        previousTrackIndex_ = newCurrent;
    }
    // playerItems_ is not edited here because the rebuild replaces the whole array.
    rebuildPlaylist(newCurrent);
    resumeAfterRebuild(wasPlaying);
    updateStatus({{"trackCount", trackCount()}});
}

void AudioPlaylist::remove(int64_t index) {
    // An index outside the list is ignored.
    if (index < 0 || index >= trackCount()) return;
    const bool wasPlaying = isPlaying();
    const int64_t current = currentTrackIndex();
    int64_t count;
    std::shared_ptr<AVPlayerItem> removedItem;
    {
        std::lock_guard lock(mutex_);
        sources_.erase(sources_.begin() + index);
        count = int64_t(sources_.size());
        // Only a removal after the current track edits playerItems_ and the queue in place. The
        // size check keeps the erase inside the array.
        if (index > current && size_t(index) < playerItems_.size()) {
            removedItem = playerItems_[size_t(index)];
            playerItems_.erase(playerItems_.begin() + index);
        }
    }
    if (index == current) {
        // Removing the current track plays the one that slid into its place, or the new last track
        // when it was last. For example, removing index 2 of 3 gives min(2, 1) = 1, and an empty
        // list gives 0.
        const int64_t next = std::min(index, std::max<int64_t>(count - 1, 0));
        {
            std::lock_guard lock(mutex_);
            previousTrackIndex_ = next;
        }
        rebuildPlaylist(next);
        resumeAfterRebuild(wasPlaying);
    } else if (index < current) {
        {
            std::lock_guard lock(mutex_);
            // A removal before the current track shifts it down by one, and the queue is rebuilt
            // from that shifted index.
            previousTrackIndex_ = current - 1;
        }
        rebuildPlaylist(current - 1);
        resumeAfterRebuild(wasPlaying);
    } else if (removedItem) {
        if (auto player = queuePlayer()) player->removeItem(removedItem);
    }
    updateStatus({{"trackCount", count}});
}

void AudioPlaylist::clear() {
    if (auto player = queuePlayer()) {
        // The player is paused before the items are removed, so its rate does not carry over to
        // sources added later.
        player->pause();
        player->removeAllItems();
    }
    {
        std::lock_guard lock(mutex_);
        sources_.clear();
        playerItems_.clear();
        previousTrackIndex_ = 0;
    }
    updateStatus({{"trackCount", 0}, {"currentIndex", 0}, {"playing", false}});
}

void AudioPlaylist::destroy() {
    setWasPlaying(false);
    // Only a playlist that was made with a registry has one to leave.
    if (auto registry = owningRegistry()) registry->remove(*this);
}

void AudioPlaylist::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

void AudioPlaylist::setLoopMode(LoopMode mode) {
    loopMode_ = mode;
    // Applied to the live player, so the current item's end already follows the new mode.
    if (auto player = queuePlayer()) player->setActionAtItemEnd(actionFor(mode));
    updateStatus({{"loop", std::string(sdk::enumToString(mode))}});
}

void AudioPlaylist::setPlaybackRate(double rate) {
    float value = static_cast<float>(rate);
    // The rate is clamped to 0.1 through 2: 3.0 becomes 2, 0.05 becomes 0.1, and NaN, which fails
    // the first test, becomes 0.1.
    if (value > 2) value = 2;
    if (std::isnan(value) || value < 0.1f) value = 0.1f;
    currentRate_ = value;
    // While paused, the rate is only stored, and playAtCurrentRate applies it on the next resume.
    auto player = queuePlayer();
    // Waiting to play counts as started (see AudioPlayer::setPlaybackRate).
    if (player && player->timeControlStatus() != AVPlayerTimeControlStatus::Paused) player->setRate(value);
}

// ---- end of an item, periodic updates, release ----

void AudioPlaylist::addPlaybackEndNotification() {
    std::weak_ptr<AudioPlaylist> weak = self();
    // A null object means every item's end is observed, and onItemEnded keeps only items found in
    // playerItems_.
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, [weak](const foundation::Notification& n) {
            if (auto s = weak.lock()) s->onItemEnded(n);
        });
    std::lock_guard lock(mutex_);
    endObserver_ = token;
}

void AudioPlaylist::onItemEnded(const foundation::Notification& notification) {
    const int64_t ended = indexOfItem(notification.object.get());
    if (ended < 0) return;
    int64_t lastWithItem = -1;
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < playerItems_.size(); ++i) {
            if (playerItems_[i]) lastWithItem = int64_t(i);
        }
    }
    switch (loopMode_.load()) {
        case LoopMode::none:
            // In loop mode none, only the end of the last source that has an item finishes the
            // list; earlier ends let the queue advance by itself.
            if (ended != lastWithItem) break;
            // The queue player keeps its rate once it runs out of items and
            // would play whatever is added next; a finished list stays still.
            if (auto player = queuePlayer()) player->pause();
            updateStatus({{"playing", false}, {"didJustFinish", true}});
            break;
        case LoopMode::single:
            // In loop mode single, the ended item stays current because the end action is Pause,
            // so it is rewound and played again.
            if (auto player = queuePlayer()) player->seekToTime(CMTime::zero());
            resumeIf(true);
            break;
        case LoopMode::all:
            if (ended != lastWithItem) break;
            // skipTo resumes only if the player was playing, and after the list's end it usually
            // is not, so playback is forced here.
            skipTo(0);
            resumeIf(true);
            break;
    }
}

void AudioPlaylist::registerTimeObserver() {
    auto player = queuePlayer();
    if (!player) return;
    AVTimeObserverToken old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(timeToken_);
    }
    // The old observer is removed before the new one is added, with the token taken under the lock
    // and the player called outside it.
    if (old) player->removeTimeObserver(old);
    // An interval that is not a positive, finite number of ticks registers
    // nothing rather than an observer that fires without pause.
    const auto interval = periodicInterval(interval_);
    if (!interval) return;
    std::weak_ptr<AudioPlaylist> weak = self();
    auto token = player->addPeriodicTimeObserverForInterval(*interval, nullptr, [weak](CMTime time) {
        if (auto s = weak.lock()) s->updateStatus({{"currentTime", secondsOrZero(time)}});
    });
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(timeToken_, std::move(token));
    }
    // Two callers raced: keep one registration.
    if (old) player->removeTimeObserver(old);
}

void AudioPlaylist::sharedObjectWillRelease() {
    auto player = queuePlayer();
    if (player) {
        if (auto item = player->currentItem()) item->cancelPendingSeeks();
    }
    AudioComponent::sharedObjectWillRelease();
    std::vector<KeyValueSubscription> subscriptions;
    AVTimeObserverToken token;
    std::optional<foundation::NotificationToken> endObserver;
    {
        std::lock_guard lock(mutex_);
        // The subscriptions, time token and end observer are moved out under the lock and torn
        // down after it, so the system calls run without mutex_ held. Emptying endObserver_ also
        // keeps the destructor from removing the observer a second time.
        subscriptions.swap(cancellables_);
        token = std::move(timeToken_);
        endObserver = std::exchange(endObserver_, std::nullopt);
    }
    subscriptions.clear();
    if (token && player) player->removeTimeObserver(token);
    if (endObserver) foundation::NotificationCenter::defaultCenter().removeObserver(*endObserver);
    if (player) {
        // The player is paused before it is emptied, so no rate is left to start items added
        // later.
        player->pause();
        player->removeAllItems();
    }
}

}  // namespace audio
