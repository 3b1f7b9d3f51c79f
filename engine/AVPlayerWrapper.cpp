#include "engine/AVPlayerWrapper.h"

#include <cmath>
#include <utility>

#include "platform/MediaBackend.h"

namespace engine {

using platform::AVPlayerTimeControlStatus;
using State = AVPlayerWrapperState;

namespace {

constexpr const char* kPlayableKey = platform::assetkeys::Playable;

// Releases a replaced system player off the caller's thread: its teardown
// waits for its backend's threads, which may be waiting for the caller.
void disposeOf(std::shared_ptr<platform::AVPlayer> player) {
    if (!player) return;
    foundation::DispatchQueue::global()->async([player = std::move(player)]() mutable { player.reset(); });
}

double zeroIfNaN(double seconds) { return std::isnan(seconds) ? 0 : seconds; }

}  // namespace

std::shared_ptr<AVPlayerWrapper> AVPlayerWrapper::create() {
    std::shared_ptr<AVPlayerWrapper> wrapper(new AVPlayerWrapper);
    wrapper->playerObserver_->setDelegate(wrapper);
    wrapper->playerTimeObserver_->setDelegate(wrapper);
    wrapper->playerItemNotificationObserver_->setDelegate(wrapper);
    wrapper->playerItemObserver_->setDelegate(wrapper);
    wrapper->setupAVPlayer();
    return wrapper;
}

AVPlayerWrapper::AVPlayerWrapper()
    : playerObserver_(AVPlayerObserver::create()),
      playerItemNotificationObserver_(AVPlayerItemNotificationObserver::create()),
      playerItemObserver_(AVPlayerItemObserver::create()),
      playerTimeObserver_(AVPlayerTimeObserver::create(platform::CMTime::make(1, 1))),
      stateQueue_(foundation::DispatchQueue::concurrent(kStateQueueLabel)),
      avPlayer_(platform::AVPlayer::create()) {}

AVPlayerWrapper::~AVPlayerWrapper() {
    playerTimeObserver_->setPlayer(nullptr);
    playerObserver_->setPlayer(nullptr);
    playerItemObserver_->stopObservingCurrentItem();
    playerItemNotificationObserver_->stopObservingCurrentItem();
    if (asset_) asset_->cancelLoading();
    disposeOf(std::move(avPlayer_));
}

// ---- fields ----

std::shared_ptr<AVPlayerWrapperDelegate> AVPlayerWrapper::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void AVPlayerWrapper::setDelegate(std::weak_ptr<AVPlayerWrapperDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<platform::AVPlayer> AVPlayerWrapper::avPlayer() const {
    std::lock_guard lock(mutex_);
    return avPlayer_;
}

AVPlayerWrapperState AVPlayerWrapper::state() const {
    return stateQueue_->syncResult([this] { return state_; });
}

void AVPlayerWrapper::setState(AVPlayerWrapperState state) {
    std::weak_ptr<AVPlayerWrapper> weak = weak_from_this();
    stateQueue_->asyncBarrier([weak, state] {
        auto self = weak.lock();
        if (!self || self->state_ == state) return;
        self->state_ = state;
        if (auto d = self->delegate()) d->AVWrapperDidChangeState(state);
    });
}

bool AVPlayerWrapper::playWhenReady() const {
    std::lock_guard lock(mutex_);
    return playWhenReady_;
}

void AVPlayerWrapper::setPlayWhenReady(bool playWhenReady) {
    bool old;
    {
        std::lock_guard lock(mutex_);
        old = playWhenReady_;
        playWhenReady_ = playWhenReady;
    }
    if (playWhenReady) {
        State current = state();
        bool hasUrl;
        {
            std::lock_guard lock(mutex_);
            hasUrl = url_.has_value();
        }
        if (current == State::failed && hasUrl) {
            reload(true);
        } else if (current == State::stopped) {
            load();
        }
    }
    applyRate();
    if (playWhenReady != old) reportPlayWhenReady();
}

// Reports the value the flag holds now, when it differs from the last one
// reported. Two threads setting it at once would otherwise report their own
// values in either order, and the last report could contradict the flag.
void AVPlayerWrapper::reportPlayWhenReady() {
    std::lock_guard report(reportMutex_);
    bool value;
    {
        std::lock_guard lock(mutex_);
        value = playWhenReady_;
        if (value == reportedPlayWhenReady_) return;
        reportedPlayWhenReady_ = value;
    }
    if (auto d = delegate()) d->AVWrapperDidChangePlayWhenReady(value);
}

void AVPlayerWrapper::applyRate() {
    std::shared_ptr<platform::AVPlayer> player;
    float rate;
    {
        std::lock_guard lock(mutex_);
        player = avPlayer_;
        rate = playWhenReady_ ? rate_ : 0.0f;
    }
    player->setRate(rate);
}

float AVPlayerWrapper::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void AVPlayerWrapper::setRate(float requested) {
    // The player's own rule: a refused rate leaves the rate as it was.
    std::optional<float> rate = platform::playableRate(requested);
    if (!rate) return;
    // Held until the state is written, so that a report of playback that
    // started before the rate changed cannot write playing after it.
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard lock(mutex_);
        rate_ = *rate;
    }
    applyRate();
    // A zero rate silences the player: the state says so instead of playing
    // on at a frozen position.
    if (*rate == 0.0f) {
        State current = state();
        if (current == State::playing || current == State::buffering) setState(State::paused);
    }
}

double AVPlayerWrapper::bufferDuration() const {
    std::lock_guard lock(mutex_);
    return bufferDuration_;
}

void AVPlayerWrapper::setBufferDuration(double seconds) {
    {
        std::lock_guard lock(mutex_);
        bufferDuration_ = seconds;
    }
    avPlayer()->setAutomaticallyWaitsToMinimizeStalling(seconds == 0);
}

bool AVPlayerWrapper::automaticallyWaitsToMinimizeStalling() const {
    return avPlayer()->automaticallyWaitsToMinimizeStalling();
}

void AVPlayerWrapper::setAutomaticallyWaitsToMinimizeStalling(bool wait) {
    if (wait) {
        std::lock_guard lock(mutex_);
        bufferDuration_ = 0;
    }
    avPlayer()->setAutomaticallyWaitsToMinimizeStalling(wait);
}

TimeEventFrequency AVPlayerWrapper::timeEventFrequency() const {
    std::lock_guard lock(mutex_);
    return timeEventFrequency_;
}

void AVPlayerWrapper::setTimeEventFrequency(TimeEventFrequency frequency) {
    {
        std::lock_guard lock(mutex_);
        timeEventFrequency_ = frequency;
    }
    platform::CMTime interval = frequency.getTime();
    if (interval == playerTimeObserver_->periodicObserverTimeInterval()) return;
    playerTimeObserver_->setPeriodicObserverTimeInterval(interval);
    playerTimeObserver_->registerForPeriodicTimeEvents();
}

float AVPlayerWrapper::volume() const { return avPlayer()->volume(); }
void AVPlayerWrapper::setVolume(float volume) { avPlayer()->setVolume(volume); }
bool AVPlayerWrapper::isMuted() const { return avPlayer()->isMuted(); }
void AVPlayerWrapper::setMuted(bool muted) { avPlayer()->setMuted(muted); }

double AVPlayerWrapper::currentTime() const { return zeroIfNaN(avPlayer()->currentTime().seconds()); }

double AVPlayerWrapper::duration() const {
    auto item = avPlayer()->currentItem();
    if (!item) return 0;
    double seconds = item->asset()->duration().seconds();
    if (!std::isnan(seconds)) return seconds;
    seconds = item->duration().seconds();
    if (!std::isnan(seconds)) return seconds;
    auto seekable = item->seekableTimeRanges();
    if (!seekable.empty()) {
        seconds = seekable.back().durationSeconds();
        if (!std::isnan(seconds)) return seconds;
    }
    return 0;
}

double AVPlayerWrapper::bufferedPosition() const {
    auto item = avPlayer()->currentItem();
    if (!item) return 0;
    auto loaded = item->loadedTimeRanges();
    return loaded.empty() ? 0 : loaded.back().endSeconds();
}

std::optional<PlaybackError> AVPlayerWrapper::playbackError() const {
    std::lock_guard lock(mutex_);
    return playbackError_;
}

std::shared_ptr<platform::AVPlayerItem> AVPlayerWrapper::currentItem() const { return avPlayer()->currentItem(); }

bool AVPlayerWrapper::playbackActive() const { return isActive(state()); }

std::optional<std::string> AVPlayerWrapper::reasonForWaitingToPlay() const {
    return avPlayer()->reasonForWaitingToPlay();
}

// ---- transport ----

void AVPlayerWrapper::togglePlaying() {
    switch (avPlayer()->timeControlStatus()) {
        case AVPlayerTimeControlStatus::Paused: setPlayWhenReady(true); break;
        case AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate:
        case AVPlayerTimeControlStatus::Playing: setPlayWhenReady(false); break;
    }
}

void AVPlayerWrapper::stop() {
    setState(State::stopped);
    clearCurrentItem();
    setPlayWhenReady(false);
}

void AVPlayerWrapper::unload() {
    clearCurrentItem();
    // The source and a seek waiting for its item go with it: a later play
    // after a stop, or a retry, must not bring back what was cleared, and
    // the seek belongs to no item that loads next.
    {
        std::lock_guard operation(operationMutex_);
        std::lock_guard lock(mutex_);
        url_.reset();
        urlOptions_.reset();
        timeToSeekToAfterLoading_.reset();
    }
    setState(State::idle);
}

void AVPlayerWrapper::seekTo(double seconds) {
    // Under the operation lock, so the item cannot appear between the test
    // and the store and leave the pending seek to the next item.
    std::lock_guard operation(operationMutex_);
    auto player = avPlayer();
    if (!player->currentItem()) {
        std::lock_guard lock(mutex_);
        timeToSeekToAfterLoading_ = seconds;
        return;
    }
    std::weak_ptr<AVPlayerWrapper> weak = weak_from_this();
    auto zero = platform::CMTime::zero();
    player->seekToTime(platform::CMTime::makeWithSeconds(seconds, 1000), zero, zero, [weak, seconds](bool finished) {
        if (auto self = weak.lock()) {
            if (auto d = self->delegate()) d->AVWrapperSeekTo(seconds, finished);
        }
    });
}

void AVPlayerWrapper::seekBy(double offset) {
    std::lock_guard operation(operationMutex_);
    auto player = avPlayer();
    auto item = player->currentItem();
    if (!item) {
        std::lock_guard lock(mutex_);
        timeToSeekToAfterLoading_ = timeToSeekToAfterLoading_ ? *timeToSeekToAfterLoading_ + offset : offset;
        return;
    }
    double target = item->currentTime().seconds() + offset;
    std::weak_ptr<AVPlayerWrapper> weak = weak_from_this();
    player->seekToTime(platform::CMTime::makeWithSeconds(target, 1000), [weak, target](bool finished) {
        if (auto self = weak.lock()) {
            if (auto d = self->delegate()) d->AVWrapperSeekTo(target, finished);
        }
    });
}

// ---- loading ----

void AVPlayerWrapper::load(const std::string& source, SourceType type, bool playWhenReady,
                           std::optional<double> initialTime, std::optional<foundation::Dictionary> options) {
    std::optional<foundation::URL> url =
        type == SourceType::file ? std::optional(foundation::URL::fileURL(source)) : foundation::URL::parse(source);
    if (!url) {
        clearCurrentItem();
        // Forget the previous source, so that a retry cannot play it in
        // place of the item that failed.
        {
            std::lock_guard lock(mutex_);
            url_.reset();
            urlOptions_.reset();
        }
        playbackFailed(PlaybackError::invalidSourceUrl(source));
        return;
    }
    load(*url, playWhenReady, initialTime, std::move(options));
}

void AVPlayerWrapper::load(const foundation::URL& url, bool playWhenReady, std::optional<double> initialTime,
                           std::optional<foundation::Dictionary> options) {
    load(url, playWhenReady, std::move(options));
    if (initialTime) seekTo(*initialTime);
}

void AVPlayerWrapper::load(const foundation::URL& url, bool playWhenReady,
                           std::optional<foundation::Dictionary> options) {
    // Setting the flag in the failed state reloads the failed source to
    // resume where it failed; that position is the old source's, so the
    // seek pending before the flag was set is the one this source gets.
    std::optional<double> pendingSeek;
    {
        std::lock_guard operation(operationMutex_);
        std::lock_guard lock(mutex_);
        pendingSeek = timeToSeekToAfterLoading_;
    }
    setPlayWhenReady(playWhenReady);
    {
        std::lock_guard operation(operationMutex_);
        std::lock_guard lock(mutex_);
        url_ = url;
        urlOptions_ = std::move(options);
        timeToSeekToAfterLoading_ = pendingSeek;
    }
    load();
}

void AVPlayerWrapper::load() {
    std::lock_guard operation(operationMutex_);
    if (state() == State::failed) {
        recreateAVPlayer();
    } else {
        clearCurrentItem();
        // The item just cleared may have failed before its report reached
        // the state (the report is then dropped as stale). Its system player
        // is replaced all the same: a failed one reports no further failure
        // until an item gets ready on it.
        if (avPlayer()->status() == platform::AVPlayerStatus::Failed) recreateAVPlayer();
    }
    std::shared_ptr<platform::AVURLAsset> asset;
    {
        std::lock_guard lock(mutex_);
        if (!url_) return;
        asset = platform::AVURLAsset::create(*url_, urlOptions_.value_or(foundation::Dictionary{}));
        asset_ = asset;
    }
    setState(State::loading);

    std::weak_ptr<AVPlayerWrapper> weak = weak_from_this();
    std::weak_ptr<platform::AVURLAsset> weakAsset = asset;
    // The duration spans the format-based metadata groups; assets answer
    // only keys that were loaded.
    asset->loadValuesAsynchronouslyForKeys(
        {platform::assetkeys::CommonMetadata, platform::assetkeys::AvailableChapterLocales,
         platform::assetkeys::AvailableMetadataFormats, platform::assetkeys::Duration},
        [weak, weakAsset] {
            auto self = weak.lock();
            auto loaded = weakAsset.lock();
            if (self && loaded) self->loadMetadata(loaded);
        });
    std::vector<std::string> keys = {kPlayableKey};
    asset->loadValuesAsynchronouslyForKeys(keys, [weak, weakAsset, keys] {
        foundation::DispatchQueue::main()->async([weak, weakAsset, keys] {
            auto self = weak.lock();
            auto loaded = weakAsset.lock();
            if (self && loaded) self->createItem(loaded, keys);
        });
    });
}

void AVPlayerWrapper::reload(bool startFromCurrentTime) {
    if (startFromCurrentTime) {
        auto item = avPlayer()->currentItem();
        if (item && !item->duration().isIndefinite()) {
            double time = item->currentTime().seconds();
            load();
            seekTo(time);
            return;
        }
    }
    load();
}

bool AVPlayerWrapper::isCurrentAsset(const std::shared_ptr<platform::AVURLAsset>& asset) const {
    std::lock_guard lock(mutex_);
    return asset_ && asset_ == asset;
}

bool AVPlayerWrapper::isCurrentItem(const std::shared_ptr<platform::AVPlayerItem>& item) const {
    std::lock_guard lock(mutex_);
    return item_ && item_ == item;
}

void AVPlayerWrapper::loadMetadata(const std::shared_ptr<platform::AVURLAsset>& asset) {
    if (!isCurrentAsset(asset)) return;
    auto d = delegate();
    if (!d) return;
    // The asset is checked again before each report: a load may replace it
    // while they are made, and its metadata must not reach the next item.
    auto common = asset->commonMetadata();
    if (!common.empty() && isCurrentAsset(asset)) d->AVWrapperDidReceiveCommonMetadata(common);
    auto locales = asset->availableChapterLocales();
    if (!locales.empty()) {
        for (const auto& locale : locales) {
            auto groups = asset->chapterMetadataGroupsWithTitleLocale(locale, {});
            if (!isCurrentAsset(asset)) return;
            d->AVWrapperDidReceiveChapterMetadata(groups);
        }
        return;
    }
    platform::CMTimeRange range{platform::CMTime::makeWithSeconds(0, 1000), asset->duration()};
    for (const auto& format : asset->availableMetadataFormats()) {
        platform::AVTimedMetadataGroup group{asset->metadataForFormat(format), range};
        if (!isCurrentAsset(asset)) return;
        d->AVWrapperDidReceiveTimedMetadata({std::move(group)});
    }
}

void AVPlayerWrapper::createItem(const std::shared_ptr<platform::AVURLAsset>& asset,
                                 const std::vector<std::string>& keys) {
    std::lock_guard operation(operationMutex_);
    if (!isCurrentAsset(asset)) return;
    for (const auto& key : keys) {
        switch (asset->statusOfValueForKey(key)) {
            case platform::AVKeyValueStatus::Unknown:
            case platform::AVKeyValueStatus::Loading:
            case platform::AVKeyValueStatus::Cancelled: return;
            case platform::AVKeyValueStatus::Failed: playbackFailed(PlaybackError::failedToLoadKeyValue()); return;
            case platform::AVKeyValueStatus::Loaded: break;
        }
    }
    if (!asset->isPlayable()) {
        playbackFailed(PlaybackError::itemWasUnplayable());
        return;
    }
    auto item = platform::AVPlayerItem::create(asset, {kPlayableKey});
    std::shared_ptr<platform::AVPlayer> player;
    double bufferDuration;
    {
        std::lock_guard lock(mutex_);
        item_ = item;
        player = avPlayer_;
        bufferDuration = bufferDuration_;
    }
    item->setPreferredForwardBufferDuration(bufferDuration);
    // Watched before it is handed over: the renderer may report the item
    // ready on its own thread before replaceCurrentItemWithPlayerItem
    // returns (a prerolled pipeline is ready at once).
    playerItemObserver_->startObserving(item);
    playerItemNotificationObserver_->startObserving(item);
    player->replaceCurrentItemWithPlayerItem(item);
    applyRate();
    std::optional<double> pendingSeek;
    {
        std::lock_guard lock(mutex_);
        pendingSeek = std::exchange(timeToSeekToAfterLoading_, std::nullopt);
    }
    if (pendingSeek) seekTo(*pendingSeek);
}

void AVPlayerWrapper::clearCurrentItem() {
    std::lock_guard operation(operationMutex_);
    std::shared_ptr<platform::AVURLAsset> asset;
    std::shared_ptr<platform::AVPlayer> player;
    {
        std::lock_guard lock(mutex_);
        if (!asset_) return;
        asset = asset_;
        player = avPlayer_;
    }
    playerItemObserver_->stopObservingCurrentItem();
    playerItemNotificationObserver_->stopObservingCurrentItem();
    asset->cancelLoading();
    {
        std::lock_guard lock(mutex_);
        asset_ = nullptr;
        item_ = nullptr;
    }
    player->replaceCurrentItemWithPlayerItem(nullptr);
}

void AVPlayerWrapper::recreateAVPlayer() {
    std::lock_guard operation(operationMutex_);
    {
        std::lock_guard lock(mutex_);
        playbackError_.reset();
    }
    playerTimeObserver_->unregisterForBoundaryTimeEvents();
    playerTimeObserver_->unregisterForPeriodicEvents();
    playerObserver_->stopObserving();
    playerItemObserver_->stopObservingCurrentItem();
    playerItemNotificationObserver_->stopObservingCurrentItem();
    clearCurrentItem();
    auto fresh = platform::AVPlayer::create();
    // What the app set on the system player goes over to its replacement:
    // a track that failed must not reset the volume, the mute or the
    // waiting to minimise stalls.
    const auto failed = avPlayer();
    fresh->setVolume(failed->volume());
    fresh->setMuted(failed->isMuted());
    fresh->setAutomaticallyWaitsToMinimizeStalling(failed->automaticallyWaitsToMinimizeStalling());
    std::shared_ptr<platform::AVPlayer> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(avPlayer_, fresh);
    }
    setupAVPlayer();
    disposeOf(std::move(old));
    if (auto d = delegate()) d->AVWrapperDidRecreateAVPlayer();
}

void AVPlayerWrapper::setupAVPlayer() {
    auto player = avPlayer();
    player->setAllowsExternalPlayback(false);
    playerObserver_->setPlayer(player);
    playerObserver_->startObserving();
    playerTimeObserver_->setPlayer(player);
    playerTimeObserver_->registerForBoundaryTimeEvents();
    playerTimeObserver_->registerForPeriodicTimeEvents();
    applyRate();
}

void AVPlayerWrapper::playbackFailed(PlaybackError error) {
    markFailed(error);
    if (auto d = delegate()) d->AVWrapperFailedWithError(std::move(error));
}

void AVPlayerWrapper::markFailed(const PlaybackError& error) {
    // The error is stored first: listeners of the failed state read it.
    {
        std::lock_guard lock(mutex_);
        playbackError_ = error;
    }
    setState(State::failed);
}

// ---- observer reports ----

void AVPlayerWrapper::playerStatusDidChange(platform::AVPlayerStatus status) {
    if (status != platform::AVPlayerStatus::Failed) return;
    PlaybackError error = PlaybackError::playbackFailed();
    {
        std::lock_guard operation(operationMutex_);
        // The player names no item, but it marks the item failed before it
        // reports: while the current item has not failed, the failure was
        // of an item that a load or clear has replaced since.
        std::shared_ptr<platform::AVPlayerItem> item;
        {
            std::lock_guard lock(mutex_);
            item = item_;
        }
        if (!item || item->status() != platform::AVPlayerItemStatus::Failed) return;
        auto itemError = item->error();
        if (itemError && itemError->code == platform::NSURLErrorNotConnectedToInternet) {
            error = PlaybackError::notConnectedToInternet();
        }
        markFailed(error);
    }
    if (auto d = delegate()) d->AVWrapperFailedWithError(std::move(error));
}

void AVPlayerWrapper::playerDidChangeTimeControlStatus(AVPlayerTimeControlStatus status) {
    bool hasAsset;
    bool playWhenReady;
    {
        std::lock_guard lock(mutex_);
        hasAsset = asset_ != nullptr;
        playWhenReady = playWhenReady_;
    }
    switch (status) {
        case AVPlayerTimeControlStatus::Playing: {
            // setRate writes a zero rate and its state under this lock.
            std::lock_guard operation(operationMutex_);
            if (!silenced()) setState(State::playing);
            return;
        }
        case AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate:
            if (hasAsset) setState(State::buffering);
            return;
        case AVPlayerTimeControlStatus::Paused: {
            State current = state();
            if (!hasAsset) {
                if (current != State::stopped) setState(State::idle);
                return;
            }
            if (current == State::failed || current == State::stopped) return;
            if (!playWhenReady) {
                setState(State::paused);
                return;
            }
            // Paused from outside while it should play: follow the system
            // player, unless it sits at the start or at the end.
            double time = avPlayer()->currentTime().seconds();
            if (!std::isnan(time) && time > 0 && currentTime() < duration()) setPlayWhenReady(false);
            return;
        }
    }
}

void AVPlayerWrapper::itemDidUpdatePlaybackLikelyToKeepUp(const std::shared_ptr<platform::AVPlayerItem>& item,
                                                          bool likelyToKeepUp) {
    if (!likelyToKeepUp) return;
    std::lock_guard operation(operationMutex_);
    if (isCurrentItem(item) && state() != State::playing) setState(State::ready);
}

// The boundary block holds its observer while it runs, and removing the
// observer (under the operation lock) waits for it, so it takes only the
// state's lock.
void AVPlayerWrapper::audioDidStart() {
    if (!silenced()) setState(State::playing);
}

// A report that playback started can arrive after the rate was set to 0
// (it was on its way, or its timer had fired): at a zero rate the player
// plays nothing, and the state stays what the rate made it.
bool AVPlayerWrapper::silenced() const {
    std::lock_guard lock(mutex_);
    return rate_ == 0.0f;
}

void AVPlayerWrapper::timeEvent(platform::CMTime time) {
    if (auto d = delegate()) d->AVWrapperSecondsElapsed(time.seconds());
}

void AVPlayerWrapper::itemDidUpdateDuration(const std::shared_ptr<platform::AVPlayerItem>& item, double seconds) {
    if (!isCurrentItem(item)) return;
    if (auto d = delegate()) d->AVWrapperDidUpdateDuration(seconds);
}

void AVPlayerWrapper::itemDidReceiveTimedMetadata(const std::shared_ptr<platform::AVPlayerItem>& item,
                                                  const std::vector<platform::AVTimedMetadataGroup>& groups) {
    if (!isCurrentItem(item)) return;
    if (auto d = delegate()) d->AVWrapperDidReceiveTimedMetadata(groups);
}

void AVPlayerWrapper::itemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) {
    if (auto d = delegate()) d->AVWrapperItemDidPlayToEndTime(item);
}

void AVPlayerWrapper::itemFailedToPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>& item) {
    const auto error = PlaybackError::playbackFailed();
    {
        std::lock_guard operation(operationMutex_);
        if (!isCurrentItem(item)) return;
        markFailed(error);
    }
    if (auto d = delegate()) {
        d->AVWrapperFailedWithError(error);
        d->AVWrapperItemFailedToPlayToEndTime();
    }
}

void AVPlayerWrapper::itemPlaybackStalled(const std::shared_ptr<platform::AVPlayerItem>& item) {
    if (!isCurrentItem(item)) return;
    if (auto d = delegate()) d->AVWrapperItemPlaybackStalled();
}

}  // namespace engine
