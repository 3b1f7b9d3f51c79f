/*
 * Drives one AVPlayerWrapper for the current queue item and turns the wrapper's callbacks into the
 * player's events and now-playing values. A load stores the item, resets the now-playing values,
 * enables the item's remote commands, reads the item's optional capabilities and hands the source
 * to the wrapper. Stop and clear emit a playback end only when the wrapper was active before the
 * call. Artwork results are checked against a generation counter under artworkMutex_, so a result
 * for a replaced item is dropped. mutex_ guards only the current item and the command list, and it
 * is released before anything is called out.
 */
#include "engine/AudioPlayer.h"

#include <cmath>

#include "engine/AVPlayerWrapper.h"
#include "platform/MPMediaItemArtwork.h"

namespace engine {

using State = AVPlayerWrapperState;

// The setup runs in two steps because weak_from_this yields a usable pointer only once the object
// is owned by a shared_ptr, which is not yet the case inside the constructor.
std::shared_ptr<AudioPlayer> AudioPlayer::create(
    std::shared_ptr<NowPlayingInfoControllerProtocol> nowPlayingInfoController,
    std::shared_ptr<RemoteCommandController> remoteCommandController) {
    std::shared_ptr<AudioPlayer> player(
        new AudioPlayer(std::move(nowPlayingInfoController), std::move(remoteCommandController)));
    player->didCreate();
    return player;
}

AudioPlayer::AudioPlayer(std::shared_ptr<NowPlayingInfoControllerProtocol> nowPlayingInfoController,
                         std::shared_ptr<RemoteCommandController> remoteCommandController)
    : wrapper_(AVPlayerWrapper::create()),
      nowPlayingInfoController_(std::move(nowPlayingInfoController)),
      remoteCommandController_(std::move(remoteCommandController)) {}

// Both the wrapper and the controller get weak references, so neither keeps the player alive.
void AudioPlayer::didCreate() {
    wrapper_->setDelegate(weak_from_this());
    remoteCommandController_->setAudioPlayer(weak_from_this());
}

AudioItemPtr AudioPlayer::currentItem() const {
    std::lock_guard lock(mutex_);
    return currentItem_;
}

std::vector<RemoteCommand> AudioPlayer::remoteCommands() const {
    std::lock_guard lock(mutex_);
    return remoteCommands_;
}

// The lock is released before enableRemoteCommands, because that call reads remoteCommands() and
// takes mutex_ again. An item that supplies its own commands keeps them.
void AudioPlayer::setRemoteCommands(std::vector<RemoteCommand> commands) {
    {
        std::lock_guard lock(mutex_);
        remoteCommands_ = std::move(commands);
    }
    if (auto item = currentItem()) enableRemoteCommands(item);
}

// The order matters. With false, the flag is cleared before the action, so the load passes false
// and the new item does not start. With true, the flag is set after the load, which applies the
// wrapper's play-when-ready rules to the new item. With none, the wrapper keeps its flag.
void AudioPlayer::handlePlayWhenReady(std::optional<bool> playWhenReady, const std::function<void()>& action) {
    noteCommand();
    if (playWhenReady == false) wrapper_->setPlayWhenReady(false);
    action();
    if (playWhenReady == true) wrapper_->setPlayWhenReady(true);
}

double AudioPlayer::currentTime() const { return wrapper_->currentTime(); }

void AudioPlayer::setRate(float rate) {
    wrapper_->setRate(rate);
    // With nothing loaded there is nothing to show: the values would bring
    // back a cleared now-playing entry as a track without metadata.
    if (automaticallyUpdateNowPlayingInfo() && currentItem()) updateNowPlayingPlaybackValues();
}

// ---- loading and transport ----

void AudioPlayer::load(AudioItemPtr item, std::optional<bool> playWhenReady) {
    handlePlayWhenReady(playWhenReady, [&] { loadItem(item); });
}

// The previous item's artwork is cancelled before currentItem_ changes. Its handler then fails the
// generation check and cannot land on the new item.
void AudioPlayer::loadItem(const AudioItemPtr& item) {
    noteCommand();
    cancelItemArtwork();
    {
        std::lock_guard lock(mutex_);
        currentItem_ = item;
    }
    if (automaticallyUpdateNowPlayingInfo()) {
        // The previous item's duration, rate and elapsed time are cleared without a push, so they
        // are not shown beside the new title. The metadata set next pushes the change.
        nowPlayingInfoController_->setWithoutUpdate({MediaItemProperty::duration(std::nullopt),
                                                     NowPlayingInfoProperty::playbackRate(std::nullopt),
                                                     NowPlayingInfoProperty::elapsedPlaybackTime(std::nullopt)});
        loadNowPlayingMetaValues();
    }
    enableRemoteCommands(item);

    std::string source = item->getSourceUrl();
    SourceType type = item->getSourceType();
    std::optional<double> initialTime;
    // Only items that implement InitialTiming get a start time; for any other item none is passed
    // and no seek follows the load.
    if (auto* timing = as<InitialTiming>(item)) initialTime = timing->getInitialTime();
    std::optional<foundation::Dictionary> options;
    if (auto* provider = as<AssetOptionsProviding>(item)) options = provider->getAssetOptions();
    // This passes the wrapper's current flag, which handlePlayWhenReady has already cleared when
    // the caller asked for false.
    wrapper_->load(source, type, wrapper_->playWhenReady(), initialTime, std::move(options));
}

void AudioPlayer::stop() {
    noteCommand();
    // The state is read before stopping, because afterwards the wrapper is no longer active and an
    // end event could not be decided.
    State before = wrapper_->state();
    wrapper_->stop();
    if (!isActive(before)) return;
    updateNowPlayingHalted();
    event.playbackEnd->emit(PlaybackEndedReason::playerStopped);
}

void AudioPlayer::reload(bool startFromCurrentTime) {
    // The wrapper's reload: from the current time when the item has a
    // definite duration, else from the start.
    noteCommand();
    wrapper_->reload(startFromCurrentTime);
}

void AudioPlayer::clear() { clearItem(); }

// The current item is nulled before unloading, so any artwork handler still pending finds no
// current item and drops its result. Now-playing info is cleared even when nothing was playing.
void AudioPlayer::clearItem() {
    noteCommand();
    cancelItemArtwork();
    State before = wrapper_->state();
    {
        std::lock_guard lock(mutex_);
        currentItem_ = nullptr;
    }
    wrapper_->unload();
    nowPlayingInfoController_->clear();
    if (isActive(before)) event.playbackEnd->emit(PlaybackEndedReason::cleared);
}

// ---- remote commands ----

void AudioPlayer::enableRemoteCommands(const std::vector<RemoteCommand>& commands) {
    remoteCommandController_->enable(commands);
}

void AudioPlayer::enableRemoteCommands(const AudioItemPtr& item) {
    // An item that implements RemoteCommandable supplies its own commands; any other item gets the
    // player's command list.
    if (auto* commandable = dynamic_cast<RemoteCommandable*>(item.get())) {
        remoteCommandController_->enable(commandable->getRemoteCommands());
    } else {
        remoteCommandController_->enable(remoteCommands());
    }
}

void AudioPlayer::syncRemoteCommandsWithCommandCenter() { remoteCommandController_->enable(remoteCommands()); }

// ---- now playing ----

void AudioPlayer::loadNowPlayingMetaValues() {
    auto item = currentItem();
    if (!item) return;
    nowPlayingInfoController_->set({MediaItemProperty::artist(item->getArtist()),
                                    MediaItemProperty::title(item->getTitle()),
                                    MediaItemProperty::albumTitle(item->getAlbumTitle())});
    loadArtwork(item);
}

// The generation is bumped so that every handler still pending sees a mismatch. The item is taken
// out under the lock but cancelled outside it, since a handler run from within cancelArtwork takes
// artworkMutex_.
void AudioPlayer::cancelItemArtwork() {
    AudioItemPtr loading;
    {
        std::lock_guard lock(artworkMutex_);
        ++artworkGeneration_;
        loading = std::move(artworkItem_);
    }
    if (loading) loading->cancelArtwork();
}

void AudioPlayer::loadArtwork(const AudioItemPtr& item) {
    // The handler may run later, on any thread. A download left running
    // after its item stopped being current would hold a transfer slot of
    // the shared session and, when it lands, show its artwork beside
    // another item's title or over artwork set since; so the previous load
    // is cancelled and a result is applied only while its load is the
    // latest and its item still current.
    cancelItemArtwork();
    uint64_t generation;
    {
        std::lock_guard lock(artworkMutex_);
        // The generation is captured after the cancel, so this load's handler applies only until
        // the next cancellation.
        generation = artworkGeneration_;
        artworkItem_ = item;
    }
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    std::weak_ptr<AudioItem> weakItem = item;
    auto controller = nowPlayingInfoController_;
    // An item that answers at once, such as DefaultAudioItem, runs this handler right here, before
    // the check that follows.
    item->getArtwork([weak, weakItem, controller, generation](const std::shared_ptr<platform::UIImage>& image) {
        auto self = weak.lock();
        auto current = weakItem.lock();
        // The result is dropped when the player is gone, the item is freed, or the item is no
        // longer current.
        if (!self || !current || self->currentItem() != current) return;
        std::shared_ptr<platform::MPMediaItemArtwork> artwork;
        if (image) {
            // The artwork returns the same image for any size it is asked for.
            artwork = std::make_shared<platform::MPMediaItemArtwork>(
                image->size(), [image](platform::CGSize) -> std::shared_ptr<foundation::Object> { return image; });
        }
        // Under the lock, so that a cancellation cannot come between the
        // test and the write.
        std::lock_guard lock(self->artworkMutex_);
        if (self->artworkGeneration_ != generation) return;
        // Clearing the slot once the result lands stops a later cancellation from cancelling a
        // load that has already finished.
        self->artworkItem_.reset();
        controller->set(MediaItemProperty::artwork(std::move(artwork)));
    });
    // A cancellation that came before the item had made its download found
    // nothing to cancel: the download is cancelled now, unless a later load
    // of the same item owns it.
    bool cancelledMeanwhile;
    {
        std::lock_guard lock(artworkMutex_);
        // For example, load A captures generation 5, and a cancellation during getArtwork raises
        // it to 6. If a newer load of A has since set artworkItem_ to A, that load owns the
        // download and it is left alone. Otherwise A's download is cancelled here.
        cancelledMeanwhile = artworkGeneration_ != generation && artworkItem_ != item;
    }
    if (cancelledMeanwhile) item->cancelArtwork();
}

// The shown rate is 0 while play-when-ready is off; for example, paused at rate 1.5, it shows 0.0.
void AudioPlayer::updateNowPlayingPlaybackValues() {
    nowPlayingInfoController_->set(
        {MediaItemProperty::duration(wrapper_->duration()),
         NowPlayingInfoProperty::playbackRate(wrapper_->playWhenReady() ? double(wrapper_->rate()) : 0.0),
         NowPlayingInfoProperty::elapsedPlaybackTime(wrapper_->currentTime())});
}

// Only the rate and the elapsed time change; the title, duration and artwork stay.
void AudioPlayer::updateNowPlayingHalted() {
    if (!automaticallyUpdateNowPlayingInfo()) return;
    nowPlayingInfoController_->set({NowPlayingInfoProperty::playbackRate(0.0),
                                    NowPlayingInfoProperty::elapsedPlaybackTime(wrapper_->currentTime())});
}

void AudioPlayer::setTimePitchingAlgorithmForCurrentItem() {
    // Nothing is set until the system player has an item, which a loading state may report before
    // the item exists.
    auto playerItem = wrapper_->avPlayer()->currentItem();
    if (!playerItem) return;
    auto item = currentItem();
    if (auto* pitching = as<TimePitching>(item)) {
        playerItem->setAudioTimePitchAlgorithm(pitching->getPitchAlgorithmType());
    } else {
        playerItem->setAudioTimePitchAlgorithm(audioTimePitchAlgorithm());
    }
}

// ---- wrapper callbacks ----

void AudioPlayer::AVWrapperDidChangeState(AVPlayerWrapperState state) {
    switch (state) {
        case State::loading:
        case State::ready:
            setTimePitchingAlgorithmForCurrentItem();
            if (automaticallyUpdateNowPlayingInfo()) updateNowPlayingPlaybackValues();
            break;
        case State::paused:
        case State::playing:
            if (automaticallyUpdateNowPlayingInfo()) updateNowPlayingPlaybackValues();
            break;
        default: break;
    }
    event.stateChange->emit(state);
}

void AudioPlayer::AVWrapperSecondsElapsed(double seconds) { event.secondElapse->emit(seconds); }

// Now-playing is halted first, then listeners get the error and after it the failed end.
void AudioPlayer::AVWrapperFailedWithError(std::optional<PlaybackError> error) {
    updateNowPlayingHalted();
    event.fail->emit(std::move(error));
    event.playbackEnd->emit(PlaybackEndedReason::failed);
}

// The seconds passed on are the requested target, which can differ from the time written to
// now-playing.
void AudioPlayer::AVWrapperSeekTo(double seconds, bool didFinish) {
    if (automaticallyUpdateNowPlayingInfo()) {
        // Where the seek left the player: a target before the start or past
        // the end lands on it, and one that names no time (NaN) does not move.
        nowPlayingInfoController_->set(NowPlayingInfoProperty::elapsedPlaybackTime(wrapper_->currentTime()));
    }
    event.seek->emit(SeekEventData{seconds, didFinish});
}

void AudioPlayer::AVWrapperDidUpdateDuration(double duration) { event.updateDuration->emit(duration); }

void AudioPlayer::AVWrapperDidReceiveCommonMetadata(const std::vector<platform::AVMetadataItem>& metadata) {
    event.receiveCommonMetadata->emit(metadata);
}

void AudioPlayer::AVWrapperDidReceiveChapterMetadata(const std::vector<platform::AVTimedMetadataGroup>& groups) {
    event.receiveChapterMetadata->emit(groups);
}

void AudioPlayer::AVWrapperDidReceiveTimedMetadata(const std::vector<platform::AVTimedMetadataGroup>& groups) {
    event.receiveTimedMetadata->emit(groups);
}

void AudioPlayer::AVWrapperDidChangePlayWhenReady(bool playWhenReady) {
    event.playWhenReadyChange->emit(playWhenReady);
}

void AudioPlayer::AVWrapperItemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>&) {
    // The end event is emitted before the state is set to ended, so stateChange listeners hear
    // ended after playbackEnd listeners have run.
    event.playbackEnd->emit(PlaybackEndedReason::playedUntilEnd);
    wrapper_->setState(State::ended);
    updateNowPlayingHalted();
}

void AudioPlayer::AVWrapperItemFailedToPlayToEndTime() {
    // Listeners get a generic playbackFailed error, followed by the failed end reason.
    event.fail->emit(PlaybackError::playbackFailed());
    event.playbackEnd->emit(PlaybackEndedReason::failed);
}

void AudioPlayer::AVWrapperDidRecreateAVPlayer() { event.didRecreateAVPlayer->emit(); }

}  // namespace engine
