/*
 * Implements the JavaScript-facing player on top of a system player, which make always creates as
 * a queue player or takes from the preloads. make prefers a preloaded player for the same URL,
 * starts key-value observation of the current item and registers the object. Playback goes through
 * playAt, which sets the end-of-item action, keeps one looping copy queued and re-registers the
 * end and periodic time observers before starting. Status reaches JavaScript through updateStatus
 * from the observers, from seek completions and from ended items. Replacing the source and
 * rebuilding after a media services reset both defer resuming to onReady, whose single pending
 * wait lives in readyWait_ and readyDone_ under mutex_.
 */
#include "audio/AudioPlayer.h"

#include <cmath>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioExceptions.h"
#include "audio/AudioModule.h"
#include "audio/AudioTapProcessor.h"
#include "audio/AudioUtils.h"
#include "audio/MediaController.h"
#include "platform/AVAudioSession.h"

namespace audio {

using foundation::Dictionary;
using foundation::Value;
using namespace platform;

namespace {

AVAudioTimePitchAlgorithm algorithmFor(std::optional<PitchCorrectionQuality> quality) {
    // An unset quality and any value other than low or high map to TimeDomain.
    if (quality == PitchCorrectionQuality::low) return AVAudioTimePitchAlgorithm::Varispeed;
    if (quality == PitchCorrectionQuality::high) return AVAudioTimePitchAlgorithm::Spectral;
    return AVAudioTimePitchAlgorithm::TimeDomain;
}
}  // namespace

double secondsOrZero(CMTime time) {
    const double seconds = time.seconds();
    // Indefinite or invalid CMTimes give NaN seconds, and reporting 0 instead keeps status values
    // numeric.
    return std::isnan(seconds) ? 0.0 : seconds;
}

bool isBuffering(const AVPlayer& player, bool isPlaying) {
    // The checks run in order: a playing player is not buffering, one waiting at a rate is, and
    // one with no item is. Otherwise likely-to-keep-up wins over an empty buffer. For example, a
    // paused player whose buffer is not empty and not yet likely to keep up gives false.
    if (isPlaying) return false;
    if (player.timeControlStatus() == AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate) return true;
    auto item = player.currentItem();
    if (!item) return true;
    if (item->isPlaybackLikelyToKeepUp()) return false;
    return item->isPlaybackBufferEmpty();
}

std::string reasonForWaitingToPlayString(const std::optional<std::string>& reason) {
    // An absent reason and an unrecognised reason both map to "unknown".
    if (!reason) return "unknown";
    if (*reason == AVPlayerWaitingWhileEvaluatingBufferingRateReason) return "evaluatingBufferingRate";
    if (*reason == AVPlayerWaitingWithNoItemToPlayReason) return "noItemToPlay";
    if (*reason == AVPlayerWaitingToMinimizeStallsReason) return "toMinimizeStalls";
    return "unknown";
}

AudioPlayer::AudioPlayer(std::shared_ptr<AVPlayer> player, std::string id)
    : PlayerComponent(std::move(player), std::move(id)) {}

AudioPlayer::~AudioPlayer() {
    std::shared_ptr<AudioTapProcessor> processor;
    {
        std::lock_guard lock(mutex_);
        // The processor is moved out under the lock and invalidated outside it.
        // sharedObjectWillRelease may already have taken it, which leaves null here.
        processor = std::move(audioProcessor_);
    }
    if (processor) processor->invalidate();
}

std::shared_ptr<AudioPlayer> AudioPlayer::make(std::optional<AudioSource> source, double interval,
                                               bool keepAudioSessionActive, double preferredForwardBufferDuration,
                                               const std::shared_ptr<AudioComponentRegistry>& registry,
                                               std::weak_ptr<AudioModule> module) {
    std::shared_ptr<AVPlayer> player;
    // A preloaded player for the same URL is taken out of the registry and reused, so each preload
    // is consumed once. Without a registry nothing is reused.
    if (source && source->uri && registry) player = registry->removePreloadedPlayer(source->uri->absoluteString());
    if (!player) {
        auto item = AudioUtils::createAVPlayerItem(source);
        std::vector<std::shared_ptr<AVPlayerItem>> items;
        if (item) items.push_back(item);
        player = AVQueuePlayer::create(std::move(items));
        // Only a positive duration is applied; 0 or less leaves the item's default.
        if (item && preferredForwardBufferDuration > 0)
            item->setPreferredForwardBufferDuration(preferredForwardBufferDuration);
    }
    auto audioPlayer = std::make_shared<AudioPlayer>(player);
    audioPlayer->interval_ = interval;
    audioPlayer->source_ = std::move(source);
    audioPlayer->module_ = std::move(module);
    // observePlayer calls self(), which needs shared_from_this, so it can run only after
    // make_shared has created the owning pointer.
    audioPlayer->observePlayer(player);
    audioPlayer->keepAudioSessionActive = keepAudioSessionActive;
    if (registry) {
        // The back reference is set before the add is queued, so a release that comes right after
        // registration still finds the registry.
        audioPlayer->setOwningRegistry(registry);
        registry->add(audioPlayer);
    }
    return audioPlayer;
}

// This works only once the object is owned by a shared_ptr; shared_from_this throws bad_weak_ptr
// otherwise.
std::shared_ptr<AudioPlayer> AudioPlayer::self() { return std::static_pointer_cast<AudioPlayer>(shared_from_this()); }

std::shared_ptr<AVQueuePlayer> AudioPlayer::queuePlayer() const {
    // The result is null when the system player is not a queue player, and the loop and item-end
    // code then does nothing.
    return std::dynamic_pointer_cast<AVQueuePlayer>(systemPlayer());
}

// ---- observation ----

void AudioPlayer::observePlayer(const std::shared_ptr<AVPlayer>& player) {
    // Subscriptions are created outside the lock and only appended under it. Repeated calls add to
    // the list rather than replace it.
    auto subscriptions = observeCurrentItem(player, self());
    std::lock_guard lock(mutex_);
    for (auto& subscription : subscriptions) cancellables_.push_back(std::move(subscription));
}

void AudioPlayer::onCurrentItemStatus(const Value& value) {
    auto status = value.asInteger();
    // Values that are not integers are ignored.
    if (!status) return;
    if (*status == int64_t(AVPlayerItemStatus::Failed)) {
        auto player = systemPlayer();
        auto item = player ? player->currentItem() : nullptr;
        auto error = item ? item->error() : std::nullopt;
        // The failure reaches JavaScript as an error status, falling back to "Unknown error" when
        // the item has no error.
        updateStatus({{"error", error ? error->localizedDescription : std::string("Unknown error")}});
    } else if (*status == int64_t(AVPlayerItemStatus::ReadyToPlay)) {
        updateStatus({{"isLoaded", true}});
        // A looping player copies the asset into a second queued item once the item reaches ready.
        if (isLooping_) enqueueNextLoopItem();
        if (shouldInstallAudioTap_ || samplingEnabled_) {
            installTap();
            // The flag is one-shot. A replacement or reset sets it again, and the tap is installed
            // at the next ready status.
            shouldInstallAudioTap_ = false;
        }
    }
}

void AudioPlayer::onCurrentItemChanged() {
    // A new current item means the previous loop copy has become current, so another copy is
    // queued and the end observer is registered again.
    if (isLooping_) {
        enqueueNextLoopItem();
        addPlaybackEndNotification();
    }
    auto player = systemPlayer();
    auto item = player ? player->currentItem() : nullptr;
    // With sampling on, the tap moves to the new item only if that item is already ready.
    // Otherwise onCurrentItemStatus installs it when the item becomes ready.
    if (samplingEnabled_ && item && item->status() == AVPlayerItemStatus::ReadyToPlay) {
        uninstallSamplingTap();
        installTap();
    }
}

// ---- looping and the end of an item ----

void AudioPlayer::enqueueNextLoopItem() {
    auto player = queuePlayer();
    auto current = player ? player->currentItem() : nullptr;
    // At most one copy is queued: with two items, the next loop is already in place. insertItem
    // after current places the copy right behind it.
    if (!current || player->items().size() >= 2) return;
    auto copy = AVPlayerItem::create(current->asset());
    // The copy shares the asset and keeps the current pitch algorithm, so a rate set with pitch
    // correction sounds the same across loops.
    copy->setAudioTimePitchAlgorithm(current->audioTimePitchAlgorithm());
    player->insertItem(copy, current);
}

void AudioPlayer::removeQueuedLoopItems() {
    auto player = queuePlayer();
    if (!player) return;
    auto current = player->currentItem();
    // Every queued item except the current one is removed, so playback continues while the loop
    // copies are dropped.
    for (const auto& item : player->items()) {
        if (item != current) player->removeItem(item);
    }
}

void AudioPlayer::setLooping(bool loop) {
    // exchange stores the new value and reports the old one. An unchanged value returns before the
    // player is touched or a status is sent.
    if (isLooping_.exchange(loop) == loop) return;
    auto player = systemPlayer();
    if (loop) {
        // Advance lets the queue move on to the copy at the item's end. Pause, set once looping is
        // off, stops at the end of the current item.
        if (player) player->setActionAtItemEnd(AVPlayerActionAtItemEnd::Advance);
        enqueueNextLoopItem();
    } else {
        removeQueuedLoopItems();
        if (player) player->setActionAtItemEnd(AVPlayerActionAtItemEnd::Pause);
    }
    updateStatus({});
}

void AudioPlayer::removeEndObserver() {
    std::optional<foundation::NotificationToken> token;
    {
        std::lock_guard lock(mutex_);
        // The token is taken out under the lock, and the observer is removed after the lock is
        // released.
        token = std::exchange(endObserver_, std::nullopt);
    }
    if (token) foundation::NotificationCenter::defaultCenter().removeObserver(*token);
}

void AudioPlayer::addPlaybackEndNotification() {
    removeEndObserver();
    std::weak_ptr<AudioPlayer> weak = self();
    // The observer listens for every item's end (the object is nullptr), holds only a weak player,
    // and onItemEnded filters for this player's items.
    auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, [weak](const foundation::Notification& n) {
            if (auto s = weak.lock()) s->onItemEnded(n);
        });
    std::optional<foundation::NotificationToken> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(endObserver_, token);
    }
    // Two callers raced: keep one registration.
    if (old) foundation::NotificationCenter::defaultCenter().removeObserver(*old);
}

void AudioPlayer::onItemEnded(const foundation::Notification& notification) {
    auto player = queuePlayer();
    if (!player || !notification.object) return;
    std::shared_ptr<AVPlayerItem> ended;
    for (const auto& item : player->items()) {
        // Items are matched by address, since the notification carries only the object.
        if (item.get() == notification.object.get()) ended = item;
    }
    // A looping player keeps going, so the ends of its items are not reported.
    if (!ended || isLooping_) return;
    // currentTime is reported as the item's full duration, for example 183.5 for a 183.5 s item.
    updateStatus({{"playing", false}, {"currentTime", secondsOrZero(ended->duration())}, {"didJustFinish", true}});
    if (!keepAudioSessionActive) scheduleSessionDeactivation();
}

void AudioPlayer::scheduleSessionDeactivation() {
    // The module is held weakly, so once it is gone no deactivation is scheduled.
    if (auto module = module_.lock()) module->deactivateSession();
}

// ---- periodic updates ----

void AudioPlayer::removeTimeObserver() {
    AVTimeObserverToken token;
    std::shared_ptr<AVPlayer> owner;
    {
        std::lock_guard lock(mutex_);
        token = std::move(timeToken_);
        // The owner is kept with the token because a time observer must be removed from the player
        // that issued it, and handleMediaServicesReset swaps the system player.
        owner = std::move(timeTokenPlayer_);
    }
    if (token && owner) owner->removeTimeObserver(token);
}

void AudioPlayer::registerTimeObserver() {
    removeTimeObserver();
    // An interval that is not a positive, finite number of ticks registers
    // nothing rather than an observer that fires without pause.
    const auto interval = periodicInterval(interval_);
    auto player = systemPlayer();
    if (!player || !interval) return;
    std::weak_ptr<AudioPlayer> weak = self();
    auto token = player->addPeriodicTimeObserverForInterval(*interval, nullptr, [weak](CMTime time) {
        // Each tick reports its own time, passed through secondsOrZero.
        if (auto s = weak.lock()) s->updateStatus({{"currentTime", secondsOrZero(time)}});
    });
    AVTimeObserverToken old;
    std::shared_ptr<AVPlayer> oldOwner;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(timeToken_, std::move(token));
        oldOwner = std::exchange(timeTokenPlayer_, std::move(player));
    }
    // Two callers raced: keep one registration.
    if (old && oldOwner) oldOwner->removeTimeObserver(old);
}

// ---- playing ----

void AudioPlayer::playAt(float rate) {
    auto player = systemPlayer();
    if (!player) return;
    // The action is set on every play so it matches isLooping_ even on a player rebuilt by
    // handleMediaServicesReset.
    player->setActionAtItemEnd(isLooping_ ? AVPlayerActionAtItemEnd::Advance : AVPlayerActionAtItemEnd::Pause);
    if (isLooping_) enqueueNextLoopItem();
    // Both observers are re-registered on every play, and each replaces its previous registration.
    addPlaybackEndNotification();
    registerTimeObserver();
    // playImmediatelyAtRate starts at once instead of waiting to reduce stalls.
    player->playImmediatelyAtRate(rate);
    if (activeForLockScreen_) MediaController::shared()->updateNowPlayingInfo(self());
}

void AudioPlayer::playCurrentRate() {
    const float rate = currentRate_.load();
    // A stored rate of 0 or less plays at 1.0.
    playAt(rate > 0 ? rate : 1.0f);
}

void AudioPlayer::jsPlay() {
    // The session is activated first. A failure throws and leaves the ready wait and the play
    // state untouched.
    if (auto error = AVAudioSession::sharedInstance()->setActive(true, 0)) {
        throw AudioSessionErrorException(error->localizedDescription);
    }
    cancelReadyWaitForApp();
    noteAppPlayOrPause();
    playCurrentRate();
}

// The app's own play or pause decides from then on: a player that the
// session paused (a lost output, the background, an interruption) and the
// app then paused does not start again by itself.
void AudioPlayer::jsPause() {
    cancelReadyWaitForApp();
    noteAppPlayOrPause();
    PlayerComponent::pause();
    // Unless the player was asked to keep the session active, deactivation is queued, and it takes
    // effect only if nothing else is playing by then.
    if (!keepAudioSessionActive) scheduleSessionDeactivation();
}

bool AudioPlayer::isWaitingToPlay() const {
    if (PlayerComponent::isWaitingToPlay()) return true;
    // The player also counts as waiting while a replacement's play-when-ready wait is pending,
    // that is, while readyDone_ exists and has not been set.
    if (!playWhenReady_.load()) return false;
    std::lock_guard lock(mutex_);
    return readyDone_ && !readyDone_->load();
}

void AudioPlayer::pause() {
    // Clearing playWhenReady_ makes a pending ready callback skip its play. This applies to both
    // the replaceItem wait and the reset wait.
    playWhenReady_ = false;
    PlayerComponent::pause();
}

void AudioPlayer::resumePlayback() {
    // Playback resumes at the stored rate, not at the system player's own rate.
    if (systemPlayer()) playCurrentRate();
}

void AudioPlayer::setPlaybackRate(double rate, std::optional<PitchCorrectionQuality> quality) {
    // NaN or a negative rate becomes 0, and anything above 2 becomes 2. For example, 3.5 gives 2.0
    // and -1 gives 0.
    const float clamped = std::isnan(rate) || rate < 0 ? 0.0f : rate > 2 ? 2.0f : static_cast<float>(rate);
    currentRate_ = clamped;
    auto player = systemPlayer();
    if (!player) return;
    // A player waiting to play (its item loading or buffering) has started
    // already: it takes the rate now, or would go on at the old one.
    if (player->timeControlStatus() != AVPlayerTimeControlStatus::Paused) player->setRate(clamped);
    auto item = player->currentItem();
    // Without pitch correction Varispeed is forced, and pitchAlgorithm_ keeps the last corrected
    // choice for a rebuild after a reset.
    if (shouldCorrectPitch_) {
        const auto algorithm = algorithmFor(quality);
        pitchAlgorithm_ = algorithm;
        if (item) item->setAudioTimePitchAlgorithm(algorithm);
    } else if (item) {
        item->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm::Varispeed);
    }
}

// ---- seeking ----

void AudioPlayer::seekTo(double seconds, std::optional<double> toleranceMillisBefore,
                         std::optional<double> toleranceMillisAfter, std::function<void()> done) {
    auto player = systemPlayer();
    // A time that is not a finite number has nowhere to go.
    if (!player || !std::isfinite(seconds)) return done();
    auto tolerance = [](std::optional<double> millis) {
        // A missing, NaN or +infinite tolerance means positive infinity, and 0 or less, -infinity
        // included, means an exact seek. For example, 250 becomes 0.25 s.
        if (!millis || std::isnan(*millis) || *millis == INFINITY) return CMTime::positiveInfinity();
        return *millis <= 0 ? CMTime::zero() : CMTime::makeWithSeconds(*millis / 1000.0, kNanoTimescale);
    };
    std::weak_ptr<AudioPlayer> weak = self();
    player->seekToTime(CMTime::makeWithSeconds(seconds, kNanoTimescale), tolerance(toleranceMillisBefore),
                       tolerance(toleranceMillisAfter), [weak, done = std::move(done)](bool) {
                           // The status is refreshed from the item's time whether or not the seek
                           // finished. A released player skips the refresh, but done still runs.
                           if (auto s = weak.lock()) s->updateStatus({{"currentTime", s->currentTime()}});
                           done();
                       });
}

// ---- replacing ----

void AudioPlayer::replace(const AudioSource& source) {
    // Any pending ready wait belongs to the old item, so it is cancelled before the source
    // changes.
    cancelReadyWaitForApp();
    setWasPlaying(false);
    auto registry = owningRegistry();
    std::shared_ptr<AVQueuePlayer> preloaded;
    // A preloaded player for the new URL gives up its already loaded item, which moves into this
    // player and can play without waiting for readiness.
    if (source.uri && registry) preloaded = registry->removePreloadedPlayer(source.uri->absoluteString());
    {
        std::lock_guard lock(mutex_);
        source_ = source;
    }
    if (preloaded) {
        auto item = preloaded->currentItem();
        // The item is detached from the preload player first, since an item can belong to only one
        // player at a time.
        preloaded->replaceCurrentItemWithPlayerItem(nullptr);
        replaceItem(item, false);
    } else {
        // A fresh item must load first, so resuming waits for it to become ready.
        replaceItem(AudioUtils::createAVPlayerItem(source), true);
    }
}

void AudioPlayer::replaceItem(const std::shared_ptr<AVPlayerItem>& item, bool waitForReady) {
    auto player = systemPlayer();
    if (!player) return;
    // wasPlaying and sampling are captured before the pause below changes the state.
    const bool wasPlaying = isPlaying();
    const bool sampling = samplingEnabled_;
    removeQueuedLoopItems();
    player->pause();
    if (sampling) uninstallSamplingTap();
    // A queue player is emptied and refilled, so no stray loop copy follows the new item. A null
    // item leaves the queue empty.
    if (auto queue = std::dynamic_pointer_cast<AVQueuePlayer>(player)) {
        queue->removeAllItems();
        if (item) queue->insertItem(item, nullptr);
    } else {
        player->replaceCurrentItemWithPlayerItem(item);
    }
    // onCurrentItemStatus reinstalls the tap once the new item becomes ready.
    if (sampling) shouldInstallAudioTap_ = true;
    // A player that was paused stays paused on the new item.
    if (!wasPlaying) return;
    if (!waitForReady) return playCurrentRate();
    if (!item) return;
    std::weak_ptr<AudioPlayer> weak = self();
    // playWhenReady_ is set before onReady, so a pause() in between cancels the resume.
    playWhenReady_ = true;
    onReady(item, [weak] {
        auto s = weak.lock();
        if (s && s->playWhenReady_.exchange(false)) s->playCurrentRate();
    });
}

void AudioPlayer::onReady(const std::shared_ptr<AVPlayerItem>& item, std::function<void()> action) {
    // Only one wait exists at a time; a new one cancels the previous one and marks it done.
    cancelReadyWait();
    auto player = systemPlayer();
    if (!player) return;
    // The callback and readyDone_ share done, and whichever sets it first wins, so the action runs
    // at most once.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<AVPlayerItem> weakItem = item;
    std::weak_ptr<AVPlayer> weakPlayer = player;
    KeyValueSubscription wait(
        player, "currentItem.status", [done, weakItem, weakPlayer, action = std::move(action)](const Value&) {
            if (done->load()) return;
            auto waited = weakItem.lock();
            auto owner = weakPlayer.lock();
            // The wait belongs to this item: another current item or its
            // failure ends it without acting.
            if (!waited || !owner || owner->currentItem() != waited || waited->status() == AVPlayerItemStatus::Failed) {
                done->store(true);
                return;
            }
            if (waited->status() == AVPlayerItemStatus::ReadyToPlay && !done->exchange(true)) action();
        });
    // A wait that already finished while it was being set up is not stored.
    if (done->load()) return;
    std::lock_guard lock(mutex_);
    readyWait_ = std::move(wait);
    readyDone_ = std::move(done);
}

bool AudioPlayer::cancelReadyWait() {
    std::optional<KeyValueSubscription> wait;
    bool live = false;
    {
        std::lock_guard lock(mutex_);
        wait = std::exchange(readyWait_, std::nullopt);
        // live is true only when this call, not the callback, ended the wait.
        if (readyDone_) live = !readyDone_->exchange(true);
        readyDone_.reset();
    }
    return live;
}

void AudioPlayer::cancelReadyWaitForApp() {
    const bool live = cancelReadyWait();
    // A rebuilt item that failed ended the wait without a report, as it
    // would have without the app's call.
    if (resetPending_.exchange(false) && live) updateStatus({{"mediaServicesDidReset", true}});
}

void AudioPlayer::remove() {
    cancelReadyWaitForApp();
    setWasPlaying(false);
    // Removal is queued on the registry. An object whose back reference removeAll cleared is not
    // removed again.
    if (auto registry = owningRegistry()) registry->remove(*this);
}

// Overload resolution picks the AudioPlayer remove, which matches the map the object was added to.
void AudioPlayer::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

// ---- media services reset ----

void AudioPlayer::handleMediaServicesReset() {
    // A playing player is flagged so the resume below can read wasPlaying. One already flagged,
    // for example by an interruption, keeps its flag.
    if (isPlaying()) setWasPlaying(true);
    std::optional<AudioSource> source;
    {
        std::lock_guard lock(mutex_);
        source = source_;
    }
    auto oldPlayer = systemPlayer();
    // A source without uri is no source: there is no item to rebuild.
    if (!source || !source->uri || !oldPlayer) return updateStatus({{"mediaServicesDidReset", true}});

    const bool resume = wasPlaying();
    auto oldItem = oldPlayer->currentItem();
    // Position, rate, mute, volume and pitch are read before teardown, which pauses the old
    // player.
    const double time = oldItem ? secondsOrZero(oldItem->currentTime()) : 0.0;
    const float rate = currentRate_ > 0 ? currentRate_.load() : 1.0f;
    const bool sampling = samplingEnabled_;
    // What the app set on the old player carries over.
    const bool muted = oldPlayer->isMuted();
    const float volume = oldPlayer->volume();
    const auto algorithm = oldItem ? oldItem->audioTimePitchAlgorithm() : pitchAlgorithm_.load();

    // Teardown drops the observers, loop copies, tap and ready wait tied to the old player before
    // the player is replaced.
    teardownPlayer();
    auto item = AudioUtils::createAVPlayerItem(source);
    std::vector<std::shared_ptr<AVPlayerItem>> items;
    if (item) {
        item->setAudioTimePitchAlgorithm(algorithm);
        items.push_back(item);
    }
    // A new queue player is built even when the item is null, so the component still has a player
    // afterwards.
    auto player = AVQueuePlayer::create(std::move(items));
    player->setMuted(muted);
    player->setVolume(volume);
    setSystemPlayer(player);
    observePlayer(player);
    if (sampling) shouldInstallAudioTap_ = true;
    if (!item) return;
    std::weak_ptr<AudioPlayer> weak = self();
    // resetPending_ marks the reset as not yet reported. The ready callback or
    // cancelReadyWaitForApp reports it, whichever claims the flag first.
    resetPending_ = true;
    playWhenReady_ = resume;
    onReady(item, [weak, time, rate] {
        auto s = weak.lock();
        if (!s || !s->resetPending_.exchange(false)) return;
        // The player seeks back to the old position and resumes only if resuming is still wanted;
        // a pause() in the meantime clears playWhenReady_.
        s->restorePlaybackState(time, s->playWhenReady_.exchange(false), rate);
        s->setWasPlaying(false);
        s->updateStatus({{"mediaServicesDidReset", true}});
    });
}

void AudioPlayer::restorePlaybackState(double time, bool shouldResume, float rate) {
    auto player = systemPlayer();
    if (!player) return;
    std::weak_ptr<AudioPlayer> weak = self();
    // Play waits for the seek's completion, so it starts from the restored position.
    player->seekToTime(CMTime::makeWithSeconds(time, kNanoTimescale), [weak, shouldResume, rate](bool) {
        auto s = weak.lock();
        if (s && shouldResume) s->playAt(rate);
    });
}

void AudioPlayer::teardownPlayer() {
    removeQueuedLoopItems();
    if (samplingEnabled_) uninstallSamplingTap();
    removeTimeObserver();
    removeEndObserver();
    cancelReadyWait();
    std::vector<KeyValueSubscription> subscriptions;
    {
        std::lock_guard lock(mutex_);
        // The list is swapped out under the lock, so the subscriptions are destroyed outside
        // mutex_.
        subscriptions.swap(cancellables_);
    }
    subscriptions.clear();
    // The old player is paused last, once nothing observes it.
    if (auto player = systemPlayer()) player->pause();
}

void AudioPlayer::sharedObjectWillRelease() {
    std::shared_ptr<AudioTapProcessor> processor;
    {
        std::lock_guard lock(mutex_);
        processor = std::move(audioProcessor_);
    }
    // First, so the audio thread stops calling back.
    if (processor) processor->invalidate();
    if (auto player = systemPlayer()) {
        if (auto item = player->currentItem()) item->cancelPendingSeeks();
    }
    // The registry removal is queued through removeFrom before teardown.
    AudioComponent::sharedObjectWillRelease();
    // If this player drives the lock screen, the controller's active player is cleared.
    if (activeForLockScreen_) MediaController::shared()->setActivePlayer(nullptr, std::nullopt);
    teardownPlayer();
}

}  // namespace audio
