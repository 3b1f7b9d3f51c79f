// Events to JavaScript: the engine listeners, the remote-command handlers,
// the interruption handling, and the state and error bodies.
#include <string>

#include "platform/MPRemoteCommand.h"
#include "platform/app/UIApplication.h"
#include "queueplayer/JsNames.h"
#include "queueplayer/MetadataAdapter.h"
#include "queueplayer/NativeVerdimoImpl.h"
#include "queueplayer/Track.h"

namespace queueplayer {

namespace {

using engine::AVPlayerWrapperState;
using platform::MPRemoteCommandHandlerStatus;

// Pairs an error code with a fixed message; the code views a js::errorCode constant and the
// message is a string literal, so neither owns storage.
struct ErrorBody {
    std::string_view code;
    const char* message;
};

// Maps the player's last error to its code and message; no error at all falls back to the generic
// playback error.
ErrorBody errorBody(const std::optional<engine::PlaybackError>& error) {
    if (!error) return {js::errorCode::playbackError, "A playback error occurred"};
    switch (error->kind()) {
        case engine::PlaybackError::Kind::failedToLoadKeyValue:
            return {js::errorCode::failedToLoadResource, "Failed to load resource"};
        case engine::PlaybackError::Kind::notConnectedToInternet:
            return {js::errorCode::notConnectedToInternet,
                    "A network resource was requested, but an internet connection has not been established and "
                    "can\u2019t be established automatically."};
        case engine::PlaybackError::Kind::playbackFailed:
            return {js::errorCode::playbackFailed, "Playback of the track failed"};
        case engine::PlaybackError::Kind::itemWasUnplayable:
            return {js::errorCode::trackUnplayable, "The track could not be played"};
        case engine::PlaybackError::Kind::invalidSourceUrl:
            return {js::errorCode::invalidSourceUrl, "The source url was invalid"};
    }
    // Reached only when kind() returns a value outside the listed enumerators.
    return {js::errorCode::playbackError, "A playback error occurred"};
}

// How the platform describes an error type that brings no text of its own.
std::string localizedDescription(const engine::PlaybackError& error) {
    // The number is the kind's underlying enumerator value, so reordering PlaybackError::Kind
    // changes the text JavaScript receives.
    return "The operation couldn\u2019t be completed. (AudioPlayerError.PlaybackError error " +
           std::to_string(static_cast<int>(error.kind())) + ".)";
}

// Gives JavaScript the object a Track was built from; items that are not Tracks become null.
foundation::Value originalObjectOf(const engine::AudioItemPtr& item) {
    if (auto track = std::dynamic_pointer_cast<Track>(item)) return track->originalObject();
    return nullptr;
}

// Defers a UIApplication member call to the main queue, because the current-item listener runs on
// an engine event queue.
void onMainQueue(void (platform::UIApplication::*action)()) {
    foundation::DispatchQueue::main()->async(
        [action] { (platform::UIApplication::sharedApplication().get()->*action)(); });
}

}  // namespace

const std::vector<std::string>& NativeVerdimoImpl::supportedEvents() {
    // Built once, on the first call, from every EventType name plus the remote play-pause name;
    // C++ runs this initialisation once even when several threads call at the same time.
    static const std::vector<std::string> events = [] {
        auto names = allRawValues();
        names.emplace_back(js::kRemotePlayPauseEvent);
        return names;
    }();
    return events;
}

bool NativeVerdimoImpl::playsOrStarts() const {
    // Loading and ready count only when play-when-ready is set, since playback is then about to
    // begin; every other state, paused included, answers false.
    switch (player_->playerState()) {
        case AVPlayerWrapperState::playing:
        case AVPlayerWrapperState::buffering: return true;
        case AVPlayerWrapperState::loading:
        case AVPlayerWrapperState::ready: return player_->playWhenReady();
        default: return false;
    }
}

void NativeVerdimoImpl::sendEvent(EventType type, const foundation::Value& body) const {
    // Drops the event when no delegate is set or it has been destroyed; the locked pointer keeps
    // the delegate alive for the call.
    if (auto receiver = delegate()) receiver->sendEventWithName(std::string(rawValue(type)), body);
}

foundation::Dictionary NativeVerdimoImpl::getPlaybackStateErrorKeyValues() const {
    auto body = errorBody(player_->playbackError());
    // Both keys are always present: with no recorded error the generic playback error is reported.
    return {{"message", body.message}, {"code", body.code}};
}

foundation::Dictionary NativeVerdimoImpl::getPlaybackStateBodyKeyValues(AVPlayerWrapperState state) const {
    foundation::Dictionary body{{"state", stateName(state)}};
    // Only the failed state carries "error"; every other state sends the state name alone.
    if (state == AVPlayerWrapperState::failed) body["error"] = getPlaybackStateErrorKeyValues();
    return body;
}

// ---- engine listeners ----

void NativeVerdimoImpl::startListening() {
    // The events call a listener only while it lives and keep it alive for
    // the call, so the closures may use this.
    auto self = shared_from_this();
    const auto& event = player_->event;
    event.receiveChapterMetadata->addListener(
        self, [this](const auto& groups) { handleAudioPlayerChapterMetadataReceived(groups); });
    event.receiveTimedMetadata->addListener(
        self, [this](const auto& groups) { handleAudioPlayerTimedMetadataReceived(groups); });
    event.receiveCommonMetadata->addListener(
        self, [this](const auto& items) { handleAudioPlayerCommonMetadataReceived(items); });
    event.stateChange->addListener(self, [this](const auto& state) { handleAudioPlayerStateChange(state); });
    event.fail->addListener(self, [this](const auto& error) { handleAudioPlayerFailed(error); });
    event.currentItem->addListener(self, [this](const auto& data) { handleAudioPlayerCurrentItemChange(data); });
    event.secondElapse->addListener(self, [this](const auto& seconds) { handleAudioPlayerSecondElapse(seconds); });
    event.playWhenReadyChange->addListener(self, [this](const auto& flag) { handlePlayWhenReadyChange(flag); });
}

void NativeVerdimoImpl::handleAudioPlayerChapterMetadataReceived(
    const std::vector<platform::AVTimedMetadataGroup>& groups) {
    // Chapter and timed metadata both go through grouped conversion, so each group includes its
    // raw items.
    sendEvent(EventType::MetadataChapterReceived,
              foundation::Dictionary{{"metadata", MetadataAdapter::convertToGroupedMetadata(groups)}});
}

void NativeVerdimoImpl::handleAudioPlayerTimedMetadataReceived(
    const std::vector<platform::AVTimedMetadataGroup>& groups) {
    sendEvent(EventType::MetadataTimedReceived,
              foundation::Dictionary{{"metadata", MetadataAdapter::convertToGroupedMetadata(groups)}});
}

void NativeVerdimoImpl::handleAudioPlayerCommonMetadataReceived(const std::vector<platform::AVMetadataItem>& items) {
    // Common metadata is sent without the raw list.
    sendEvent(EventType::MetadataCommonReceived,
              foundation::Dictionary{{"metadata", MetadataAdapter::convertToCommonMetadata(items, true)}});
}

void NativeVerdimoImpl::handleAudioPlayerStateChange(AVPlayerWrapperState state) {
    sendEvent(EventType::PlaybackState, getPlaybackStateBodyKeyValues(state));
    // Ended sends the state event first, then the queue-ended event with the index and time at
    // which playback stopped.
    if (state == AVPlayerWrapperState::ended) {
        sendEvent(EventType::PlaybackQueueEnded,
                  foundation::Dictionary{{"track", player_->currentIndex()}, {"position", player_->currentTime()}});
    }
}

void NativeVerdimoImpl::handleAudioPlayerFailed(const std::optional<engine::PlaybackError>& error) {
    foundation::Value description;
    // Without an error, "error" is sent as a null value; with one, the text is built from the kind
    // alone.
    if (error) description = localizedDescription(*error);
    sendEvent(EventType::PlaybackError, foundation::Dictionary{{"error", description}});
}

void NativeVerdimoImpl::handleAudioPlayerCurrentItemChange(const engine::CurrentItemEventData& data) {
    // Gaining an item starts remote-control delivery on the main queue; losing the item ends it.
    if (data.item) {
        onMainQueue(&platform::UIApplication::beginReceivingRemoteControlEvents);
        if (player_->automaticallyUpdateNowPlayingInfo()) {
            auto track = std::dynamic_pointer_cast<Track>(data.item);
            // A non-Track item, or a Track with no live flag, counts as not live.
            bool isLive = track ? track->isLiveStream().value_or(false) : false;
            player_->nowPlayingInfoController()->set(engine::NowPlayingInfoProperty::isLiveStream(isLive));
        }
    } else {
        onMainQueue(&platform::UIApplication::endReceivingRemoteControlEvents);
    }
    // The session is reconfigured only when the queue leaves or reaches emptiness: with no item it
    // is deactivated, and for the first item after none it may be activated.
    if (!data.item || !data.lastItem) configureAudioSession();

    // A missing last position reads as 0; every other key is left out when absent.
    foundation::Dictionary body{{"lastPosition", data.lastPosition.value_or(0)}};
    if (data.lastIndex) body["lastIndex"] = *data.lastIndex;
    if (data.lastItem) body["lastTrack"] = originalObjectOf(data.lastItem);
    if (data.index) body["index"] = *data.index;
    if (data.item) body["track"] = originalObjectOf(data.item);
    sendEvent(EventType::PlaybackActiveTrackChanged, std::move(body));
}

void NativeVerdimoImpl::handleAudioPlayerSecondElapse(double) {
    // The progress interval from updateOptions gates these events, and with no current item
    // nothing is sent.
    if (!shouldEmitProgressEvent_.load()) return;
    if (!player_->currentItem()) return;
    sendEvent(EventType::PlaybackProgressUpdated, foundation::Dictionary{
                                                      {"position", player_->currentTime()},
                                                      {"duration", player_->duration()},
                                                      {"buffered", player_->bufferedPosition()},
                                                      {"track", player_->currentIndex()},
                                                  });
}

void NativeVerdimoImpl::handlePlayWhenReadyChange(bool playWhenReady) {
    // Runs before the event, so play-when-ready turning true while an item is current activates
    // the session.
    configureAudioSession();
    sendEvent(EventType::PlaybackPlayWhenReadyChanged, foundation::Dictionary{{"playWhenReady", playWhenReady}});
}

// ---- interruptions ----

void NativeVerdimoImpl::handleInterruption(engine::InterruptionType type) {
    // A beginning interruption reports a pause. An ending that allows resuming plays again only
    // when autoHandleInterruptions was set, and still reports the unpause. Any other ending is
    // reported as a permanent pause.
    if (type.isBegan()) {
        sendEvent(EventType::RemoteDuck, foundation::Dictionary{{"paused", true}});
    } else if (type.shouldResume()) {
        if (shouldResumePlaybackAfterInterruptionEnds_.load()) player_->play();
        sendEvent(EventType::RemoteDuck, foundation::Dictionary{{"paused", false}});
    } else {
        sendEvent(EventType::RemoteDuck, foundation::Dictionary{{"paused", true}, {"permanent", true}});
    }
}

// ---- remote commands ----

void NativeVerdimoImpl::installRemoteCommandHandlers() {
    using Slot = engine::RemoteCommandHandlerSlot;
    using Event = platform::MPRemoteCommandEvent;
    // Handlers hold a weak pointer so the controller's stored handlers do not extend this object's
    // lifetime; once it is gone they send nothing.
    std::weak_ptr<NativeVerdimoImpl> weak = weak_from_this();
    auto controller = player_->remoteCommandController();

    // A handler that sends one event without a body.
    auto plain = [weak](EventType type) {
        // Answers Success even when this object is gone and no event was sent.
        return [weak, type](const Event&) {
            if (auto self = weak.lock()) self->sendEvent(type, nullptr);
            return MPRemoteCommandHandlerStatus::Success;
        };
    };
    // The skip handlers need an interval to report.
    auto skip = [weak](EventType type) {
        return [weak, type](const Event& event) {
            // Fails the command when the event's command is not a skip-interval command or lists
            // no interval; otherwise the first interval is reported, so intervals {15, 30} send
            // interval 15.
            auto command = std::dynamic_pointer_cast<platform::MPSkipIntervalCommand>(event.command());
            if (!command) return MPRemoteCommandHandlerStatus::CommandFailed;
            auto intervals = command->preferredIntervals();
            if (intervals.empty()) return MPRemoteCommandHandlerStatus::CommandFailed;
            if (auto self = weak.lock()) self->sendEvent(type, foundation::Dictionary{{"interval", intervals.front()}});
            return MPRemoteCommandHandlerStatus::Success;
        };
    };

    controller->setHandler(Slot::changePlaybackPosition, [weak](const Event& event) {
        // Only a position-change event carries the target time; any other event type fails the
        // command.
        const auto* change = dynamic_cast<const platform::MPChangePlaybackPositionCommandEvent*>(&event);
        if (!change) return MPRemoteCommandHandlerStatus::CommandFailed;
        if (auto self = weak.lock()) {
            self->sendEvent(EventType::RemoteSeek, foundation::Dictionary{{"position", change->positionTime()}});
        }
        return MPRemoteCommandHandlerStatus::Success;
    });
    controller->setHandler(Slot::nextTrack, plain(EventType::RemoteNext));
    controller->setHandler(Slot::pause, plain(EventType::RemotePause));
    controller->setHandler(Slot::play, plain(EventType::RemotePlay));
    controller->setHandler(Slot::previousTrack, plain(EventType::RemotePrevious));
    controller->setHandler(Slot::skipBackward, skip(EventType::RemoteJumpBackward));
    controller->setHandler(Slot::skipForward, skip(EventType::RemoteJumpForward));
    controller->setHandler(Slot::stop, plain(EventType::RemoteStop));
    controller->setHandler(Slot::togglePlayPause, [weak](const Event&) {
        if (auto self = weak.lock()) {
            // Pause what plays or is starting; anything else is asked to play.
            self->sendEvent(self->playsOrStarts() ? EventType::RemotePause : EventType::RemotePlay, nullptr);
        }
        // Succeeds whether or not an event was sent.
        return MPRemoteCommandHandlerStatus::Success;
    });
    controller->setHandler(Slot::like, plain(EventType::RemoteLike));
    controller->setHandler(Slot::dislike, plain(EventType::RemoteDislike));
    controller->setHandler(Slot::bookmark, plain(EventType::RemoteBookmark));
}

}  // namespace queueplayer
