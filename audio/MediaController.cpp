/*
 * Drives the system lock screen through one process-wide MediaController. The controller holds the
 * active AudioPlayer, fills the now-playing centre from it, and routes the remote command centre's
 * commands back to it. Public entry points hop to the main thread with onMain, where the OnMain
 * methods read and write the live flags, the artwork URL, its cache, its load token and the
 * current item identity. Only activePlayer_ is also guarded by playerMutex_, because command
 * handlers read it from the centre's thread. Artwork is fetched once per URL and item, and a token
 * drops answers that arrive after the state has moved on.
 */
#include "audio/MediaController.h"

#include <utility>

#include "audio/AudioPlayer.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/MPRemoteCommandCenter.h"
#include "platform/image/UIImageDecoding.h"
#include "platform/net/URLSession.h"

namespace audio {

using foundation::Dictionary;
using foundation::Value;
using namespace platform;

namespace {

// Seconds offered as both skip commands' preferred interval.
constexpr double kSkipInterval = 10.0;

// Runs block on the main thread: at once there, else queued in call order.
void onMain(std::function<void()> block) {
    // On the main thread the block finishes before onMain returns, so the caller already sees its
    // effects.
    if (foundation::MainLoop::isMainThread()) return block();
    foundation::DispatchQueue::main()->async(std::move(block));
}

// Returns null when the data does not decode as an image. The artwork handler ignores the
// requested size and always returns the same image.
std::shared_ptr<MPMediaItemArtwork> artworkFromData(const foundation::Data& data) {
    auto image = imageWithData(data);
    if (!image) return nullptr;
    return std::make_shared<MPMediaItemArtwork>(image->size(), [image](CGSize) { return image; });
}

// An item that has not loaded yet never counts as live.
bool liveNow(const AudioPlayer& player) { return player.isLoaded() && player.isLive(); }

// The pointer serves only for comparing items and is never dereferenced; it is null when there is
// no system player or no current item.
const void* currentItemIdentity(const AudioPlayer& player) {
    auto system = player.systemPlayer();
    return system ? static_cast<const void*>(system->currentItem().get()) : nullptr;
}

// Resumes at the player's own rate when positive, else at 1: a paused player with rate 0 plays at
// 1.0.
MPRemoteCommandHandlerStatus play(AudioPlayer& player, const MPRemoteCommandEvent&) {
    const float rate = player.currentRate();
    player.playAt(rate > 0 ? rate : 1.0f);
    return MPRemoteCommandHandlerStatus::Success;
}

MPRemoteCommandHandlerStatus pause(AudioPlayer& player, const MPRemoteCommandEvent&) {
    if (auto system = player.systemPlayer()) system->pause();
    return MPRemoteCommandHandlerStatus::Success;
}

// Only the Playing status leads to a pause, so a player that is waiting or buffering receives
// play.
MPRemoteCommandHandlerStatus toggle(AudioPlayer& player, const MPRemoteCommandEvent& event) {
    auto system = player.systemPlayer();
    if (system && system->timeControlStatus() == AVPlayerTimeControlStatus::Playing) return pause(player, event);
    return play(player, event);
}

MPRemoteCommandHandlerStatus changePosition(AudioPlayer& player, const MPRemoteCommandEvent& event) {
    auto* change = dynamic_cast<const MPChangePlaybackPositionCommandEvent*>(&event);
    if (!change) return MPRemoteCommandHandlerStatus::CommandFailed;
    // With timescale 1 the target is held in whole seconds. A missing system player still reports
    // success.
    if (auto system = player.systemPlayer()) system->seekToTime(CMTime::makeWithSeconds(change->positionTime(), 1));
    return MPRemoteCommandHandlerStatus::Success;
}

MPRemoteCommandHandlerStatus skip(AudioPlayer& player, const MPRemoteCommandEvent& event, double sign) {
    // The interval goes through timescale 1, so it is whole seconds. The seek target uses
    // nanoseconds with zero tolerances, so it is exact: at 42.5 s with a 10 s interval, forward
    // seeks to 52.5 and backward to 32.5.
    auto* skipEvent = dynamic_cast<const MPSkipIntervalCommandEvent*>(&event);
    if (!skipEvent) return MPRemoteCommandHandlerStatus::CommandFailed;
    auto system = player.systemPlayer();
    if (!system) return MPRemoteCommandHandlerStatus::Success;
    const double now = secondsOrZero(system->currentTime());
    const double step = CMTime::makeWithSeconds(skipEvent->interval(), 1).seconds();
    if (!std::isfinite(step)) return MPRemoteCommandHandlerStatus::CommandFailed;
    system->seekToTime(CMTime::makeWithSeconds(now + sign * step, 1000000000), CMTime::zero(), CMTime::zero());
    return MPRemoteCommandHandlerStatus::Success;
}

MPRemoteCommandHandlerStatus skipForward(AudioPlayer& player, const MPRemoteCommandEvent& event) {
    return skip(player, event, 1.0);
}

MPRemoteCommandHandlerStatus skipBackward(AudioPlayer& player, const MPRemoteCommandEvent& event) {
    return skip(player, event, -1.0);
}

}  // namespace

std::shared_ptr<MediaController> MediaController::shared() {
    // Never destroyed: players' queues still running as the process exits may reach it.
    static const auto* instance = new std::shared_ptr<MediaController>(new MediaController());
    return *instance;
}

void MediaController::setActivePlayer(std::shared_ptr<AudioPlayer> player, std::optional<LockScreenOptions> options) {
    // The queued block holds the controller weakly, so a pending block does not extend its
    // lifetime. These entry points may be called from any thread.
    std::weak_ptr<MediaController> weak = shared_from_this();
    onMain([weak, player = std::move(player), options] {
        if (auto s = weak.lock()) s->setActivePlayerOnMain(player, options);
    });
}

void MediaController::updateNowPlayingInfo(std::shared_ptr<AudioPlayer> player) {
    std::weak_ptr<MediaController> weak = shared_from_this();
    onMain([weak, player = std::move(player)] {
        if (auto s = weak.lock()) s->updateNowPlayingInfoOnMain(player);
    });
}

std::shared_ptr<AudioPlayer> MediaController::activePlayer() const {
    // Command handlers call this from the centre's thread, so the pointer is copied out under the
    // lock.
    std::lock_guard lock(playerMutex_);
    return activePlayer_;
}

void MediaController::setActive(std::shared_ptr<AudioPlayer> player) {
    std::lock_guard lock(playerMutex_);
    activePlayer_ = std::move(player);
}

// Also clears the failure flag, so the next update retries the artwork.
void MediaController::resetArtworkState() {
    currentArtworkUrl_.reset();
    cachedArtwork_.reset();
    dropArtworkLoad();
    artworkFailed_ = false;
}

void MediaController::dropArtworkLoad() {
    // The token is cleared first, so an answer still on its way fails the token check and is
    // dropped; the running task is then cancelled.
    artworkLoadToken_.reset();
    if (auto task = std::exchange(artworkTask_, nullptr)) task->cancel();
}

void MediaController::setActivePlayerOnMain(const std::shared_ptr<AudioPlayer>& player,
                                            const std::optional<LockScreenOptions>& options) {
    // Setting the same player again is no hand-over and keeps its artwork. Clearing the player, or
    // passing one with another id, hands over.
    const bool handOver = activePlayer_ && (!player || player->id() != activePlayer_->id());
    if (handOver) {
        activePlayer_->setIsActiveForLockScreen(false);
        resetArtworkState();
        currentArtworkItemIdentifier_ = nullptr;
    }
    setActive(player);
    if (player) player->setIsActiveForLockScreen(true);
    // An isLiveStream from the app sticks until the next setActivePlayer; without it, the flag
    // follows the loaded item and updates may flip it later.
    if (options && options->isLiveStream) {
        isLiveStream_ = *options->isLiveStream;
        liveFromOptions_ = true;
    } else {
        isLiveStream_ = player && liveNow(*player);
        liveFromOptions_ = false;
    }
    // No player means the commands are disabled and the shown info is cleared, along with all
    // tracked state.
    if (!player) {
        disableRemoteCommands();
        clearNowPlayingInfoOnMain();
        return;
    }
    enableRemoteCommands(options);
    // The player that held the lock screen took its title, artist, album and
    // artwork with it: what the new one leaves out is not the old one's.
    updateNowPlayingInfoOnMain(player, handOver);
}

void MediaController::updateNowPlayingInfoOnMain(const std::shared_ptr<AudioPlayer>& player, bool fresh) {
    // Updates from any player other than the active one are ignored.
    if (!activePlayer_ || !player || player->id() != activePlayer_->id()) return;
    const void* item = currentItemIdentity(*player);
    // A different current item drops the artwork state, so the new item gets its own artwork.
    const bool itemChanged = item != currentArtworkItemIdentifier_;
    if (itemChanged) {
        resetArtworkState();
        currentArtworkItemIdentifier_ = item;
    }
    // Without the app's word the item tells, once it has loaded (an item
    // still loading has no duration yet and is no live stream for that).
    if (!liveFromOptions_ && liveNow(*player) != isLiveStream_) {
        // Scrubbing follows the flag: an item that loads as live turns the position command off,
        // and one that stops being live turns it back on.
        isLiveStream_ = !isLiveStream_;
        MPRemoteCommandCenter::sharedCommandCenter()->changePlaybackPositionCommand()->setEnabled(!isLiveStream_);
    }
    auto center = MPNowPlayingInfoCenter::defaultCenter();
    // Without a fresh start, the update merges into what the centre shows. Keys it does not set,
    // such as artwork that arrived asynchronously, stay.
    Dictionary info = fresh ? Dictionary{} : center->nowPlayingInfo().value_or(Dictionary{});
    applyPlaybackInfo(info, *player);
    // Only the metadata fields that are present overwrite keys; absent ones keep the values merged
    // in from the centre.
    if (auto metadata = player->metadata()) {
        if (metadata->title) info[MPMediaItemPropertyTitle] = *metadata->title;
        if (metadata->artist) info[MPMediaItemPropertyArtist] = *metadata->artist;
        if (metadata->albumTitle) info[MPMediaItemPropertyAlbumTitle] = *metadata->albumTitle;
        applyArtwork(info, *metadata, player, item);
    } else {
        // Without app metadata, the app's artwork is dropped, and the asset's own tags fill the
        // gaps below.
        resetArtworkState();
        info.erase(MPMediaItemPropertyArtwork);
        // The texts came from the earlier item's tags: a new item shows its own.
        if (itemChanged) {
            for (const char* key : {MPMediaItemPropertyTitle, MPMediaItemPropertyArtist, MPMediaItemPropertyAlbumTitle})
                info.erase(key);
        }
        applyAssetMetadata(info, player);
    }
    center->setNowPlayingInfo(std::move(info));
}

void MediaController::applyPlaybackInfo(Dictionary& info, const AudioPlayer& player) const {
    // For a live stream, duration and elapsed time are removed rather than shown as numbers.
    if (isLiveStream_) {
        info[MPNowPlayingInfoPropertyIsLiveStream] = true;
        info.erase(MPMediaItemPropertyPlaybackDuration);
        info.erase(MPNowPlayingInfoPropertyElapsedPlaybackTime);
    } else {
        info.erase(MPNowPlayingInfoPropertyIsLiveStream);
        info[MPMediaItemPropertyPlaybackDuration] = player.duration();
        info[MPNowPlayingInfoPropertyElapsedPlaybackTime] = player.currentTime();
    }
    auto system = player.systemPlayer();
    // The reported rate is the player's own only while Playing: a paused or buffering player shows
    // 0.
    const bool playing = system && system->timeControlStatus() == AVPlayerTimeControlStatus::Playing;
    info[MPNowPlayingInfoPropertyPlaybackRate] = playing ? Value(system->rate()) : Value(0.0);
    info[MPNowPlayingInfoPropertyMediaType] = Value(uint64_t(MPNowPlayingInfoMediaType::Audio));
}

void MediaController::applyArtwork(Dictionary& info, const Metadata& metadata,
                                   const std::shared_ptr<AudioPlayer>& player, const void* item) {
    // Metadata without an artwork URL clears any earlier artwork.
    if (!metadata.artworkUrl) {
        resetArtworkState();
        info.erase(MPMediaItemPropertyArtwork);
        return;
    }
    const foundation::URL url = *metadata.artworkUrl;
    // URLs are compared by their absolute strings. A new URL discards the cache, any load in
    // flight and the failure mark.
    if (!currentArtworkUrl_ || currentArtworkUrl_->absoluteString() != url.absoluteString()) {
        currentArtworkUrl_ = url;
        cachedArtwork_.reset();
        dropArtworkLoad();
        artworkFailed_ = false;
    }
    // A cached image is reused without a network request.
    if (cachedArtwork_) {
        info[MPMediaItemPropertyArtwork] = Value(cachedArtwork_);
        return;
    }
    // In flight, or failed already for this URL and item.
    if (artworkLoadToken_ || artworkFailed_) return;
    // A new token per load; its answer applies only while this token is still the current one.
    const std::string token = foundation::newUuidString();
    artworkLoadToken_ = token;
    std::weak_ptr<MediaController> weak = shared_from_this();
    const std::string playerId = player->id();
    auto task = URLSession::sharedSession()->dataTaskWithURL(
        url,
        [weak, token, playerId, url, item](const std::optional<foundation::Data>& data,
                                           const std::optional<URLResponse>&, const std::optional<NSError>& error) {
            // The image is decoded on the session's callback thread. An error or missing data
            // gives null, which counts as a failure.
            auto artwork = !error && data ? artworkFromData(*data) : nullptr;
            onMain([weak, token, playerId, url, item, artwork] {
                auto s = weak.lock();
                // Each check drops a stale answer: a newer load, another active player, another
                // URL or another item means the result no longer fits.
                if (!s || s->artworkLoadToken_ != token) return;
                s->artworkLoadToken_.reset();
                s->artworkTask_.reset();
                if (!s->activePlayer_ || s->activePlayer_->id() != playerId) return;
                if (!s->currentArtworkUrl_ || s->currentArtworkUrl_->absoluteString() != url.absoluteString()) return;
                if (s->currentArtworkItemIdentifier_ != item) return;
                if (!artwork) {
                    // Marked as failed so later updates do not refetch the same URL for the same
                    // item until the artwork state is reset.
                    s->artworkFailed_ = true;
                    return;
                }
                s->cachedArtwork_ = artwork;
                auto center = MPNowPlayingInfoCenter::defaultCenter();
                // Writes into what is shown now, because the update that started the load has
                // already been applied.
                Dictionary shown = center->nowPlayingInfo().value_or(Dictionary{});
                shown[MPMediaItemPropertyArtwork] = Value(artwork);
                center->setNowPlayingInfo(std::move(shown));
            });
        });
    // Kept so that dropArtworkLoad can cancel it.
    artworkTask_ = task;
    if (task) task->resume();
}

void MediaController::applyAssetMetadata(Dictionary& info, const std::shared_ptr<AudioPlayer>& player) {
    auto system = player->systemPlayer();
    auto item = system ? system->currentItem() : nullptr;
    auto asset = item ? item->asset() : nullptr;
    // Returns without change when there is no system player, no item or no asset.
    if (!asset) return;
    // The asset's tags are read only once their key has loaded: the first
    // look asks for it (at once when the asset is described already) and
    // shows them when they come.
    if (asset->statusOfValueForKey(platform::assetkeys::CommonMetadata) == AVKeyValueStatus::Unknown) {
        std::weak_ptr<MediaController> weak = shared_from_this();
        std::weak_ptr<AudioPlayer> weakPlayer = player;
        asset->loadValuesAsynchronouslyForKeys({platform::assetkeys::CommonMetadata}, [weak, weakPlayer] {
            onMain([weak, weakPlayer] {
                auto s = weak.lock();
                auto p = weakPlayer.lock();
                if (s && p) s->updateNowPlayingInfoOnMain(p);
            });
        });
    }
    // Tags already loaded are copied at once; on a first look they may still be empty.
    for (const auto& entry : asset->commonMetadata()) {
        if (!entry.commonKey) continue;
        const std::string& key = *entry.commonKey;
        // Only the title, artist and album keys map to text fields. Artwork data that does not
        // decode as an image is skipped, and all other keys are ignored.
        const char* target = key == "title"       ? MPMediaItemPropertyTitle
                             : key == "artist"    ? MPMediaItemPropertyArtist
                             : key == "albumName" ? MPMediaItemPropertyAlbumTitle
                                                  : nullptr;
        if (target) {
            if (auto text = entry.stringValue()) info[target] = *text;
        } else if (key == "artwork") {
            if (auto* data = entry.value.asData()) {
                if (auto artwork = artworkFromData(*data)) info[MPMediaItemPropertyArtwork] = Value(artwork);
            }
        }
    }
}

MPRemoteCommandHandler MediaController::handler(MPRemoteCommandHandlerStatus (*act)(AudioPlayer&,
                                                                                    const MPRemoteCommandEvent&)) {
    std::weak_ptr<MediaController> weak = shared_from_this();
    // The handler holds the controller weakly and fails the command when there is no controller or
    // no active player.
    return [weak, act](const MPRemoteCommandEvent& event) {
        auto s = weak.lock();
        // Handlers run where the centre calls them; the active player is read
        // as the main thread left it.
        auto player = s ? s->activePlayer() : nullptr;
        if (!player) return MPRemoteCommandHandlerStatus::CommandFailed;
        return act(*player, event);
    };
}

void MediaController::enableRemoteCommands(const std::optional<LockScreenOptions>& options) {
    auto center = MPRemoteCommandCenter::sharedCommandCenter();
    const std::pair<std::shared_ptr<MPRemoteCommand>,
                    MPRemoteCommandHandlerStatus (*)(AudioPlayer&, const MPRemoteCommandEvent&)>
        commands[] = {{center->playCommand(), play},
                      {center->pauseCommand(), pause},
                      {center->togglePlayPauseCommand(), toggle},
                      {center->changePlaybackPositionCommand(), changePosition},
                      {center->skipForwardCommand(), skipForward},
                      {center->skipBackwardCommand(), skipBackward}};
    center->skipForwardCommand()->setPreferredIntervals({kSkipInterval});
    center->skipBackwardCommand()->setPreferredIntervals({kSkipInterval});
    // An earlier target is removed before the new one is added, so each command keeps one handler
    // from this controller, keyed by the command's pointer.
    for (const auto& [command, act] : commands) {
        auto it = registrations_.find(command.get());
        if (it != registrations_.end()) command->removeTarget(it->second);
        registrations_[command.get()] = command->addTargetWithHandler(handler(act));
    }
    center->playCommand()->setEnabled(true);
    center->pauseCommand()->setEnabled(true);
    center->togglePlayPauseCommand()->setEnabled(true);
    // Scrubbing is off for live streams. The skip commands turn on only when the options ask for
    // them, so no options means no skip.
    center->changePlaybackPositionCommand()->setEnabled(!isLiveStream_);
    center->skipForwardCommand()->setEnabled(options && options->showSeekForward);
    center->skipBackwardCommand()->setEnabled(options && options->showSeekBackward);
}

void MediaController::disableRemoteCommands() {
    auto center = MPRemoteCommandCenter::sharedCommandCenter();
    const std::shared_ptr<MPRemoteCommand> commands[] = {center->playCommand(),
                                                         center->pauseCommand(),
                                                         center->togglePlayPauseCommand(),
                                                         center->changePlaybackPositionCommand(),
                                                         center->skipForwardCommand(),
                                                         center->skipBackwardCommand()};
    // The commands are disabled first, then their targets are removed and forgotten, so a later
    // enable registers fresh ones.
    for (const auto& command : commands) command->setEnabled(false);
    for (const auto& command : commands) {
        auto it = registrations_.find(command.get());
        if (it == registrations_.end()) continue;
        command->removeTarget(it->second);
        registrations_.erase(it);
    }
}

void MediaController::clearNowPlayingInfoOnMain() {
    // A nullopt dictionary clears the centre. The active player, the live flags and all artwork
    // state are reset with it.
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(std::nullopt);
    setActive(nullptr);
    isLiveStream_ = false;
    liveFromOptions_ = false;
    resetArtworkState();
    currentArtworkItemIdentifier_ = nullptr;
}

}  // namespace audio
