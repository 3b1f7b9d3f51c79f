// MediaController: puts one AudioPlayer on the lock screen and the other
// system media controls: its now-playing information (title, artist,
// album, artwork, duration, elapsed time, rate, live flag) on the
// now-playing centre, the artwork named by its Metadata downloaded through
// the URL session, and six remote commands that act on it.
//
// One instance per process (shared()). All state lives on the main thread:
// the two public operations run at once there and are queued onto the main
// queue, in call order, from any other thread; downloads complete there.
// Command handlers reach the controller weakly and answer command failed
// when it is gone or no player is active.
//
// A failing artwork URL is remembered per URL and item, so status updates
// do not fetch it again until the URL or the item changes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "audio/AudioRecords.h"
#include "foundation/Url.h"
#include "platform/MPMediaItemArtwork.h"
#include "platform/MPRemoteCommand.h"
#include "platform/net/URLSession.h"

namespace audio {

class AudioPlayer;

class MediaController : public std::enable_shared_from_this<MediaController> {
public:
    static std::shared_ptr<MediaController> shared();

    // No player takes the lock screen away from whichever player holds it.
    void setActivePlayer(std::shared_ptr<AudioPlayer> player, std::optional<LockScreenOptions> options);
    // Ignored unless player is the active one.
    void updateNowPlayingInfo(std::shared_ptr<AudioPlayer> player);

    // Main thread (tests).
    std::shared_ptr<AudioPlayer> activePlayer() const;
    bool isLiveStream() const { return isLiveStream_; }

private:
    MediaController() = default;
    void setActivePlayerOnMain(const std::shared_ptr<AudioPlayer>& player,
                               const std::optional<LockScreenOptions>& options);
    // fresh: start from no now-playing information rather than the centre's.
    void updateNowPlayingInfoOnMain(const std::shared_ptr<AudioPlayer>& player, bool fresh = false);
    void applyPlaybackInfo(foundation::Dictionary& info, const AudioPlayer& player) const;
    void applyArtwork(foundation::Dictionary& info, const Metadata& metadata,
                      const std::shared_ptr<AudioPlayer>& player, const void* item);
    void applyAssetMetadata(foundation::Dictionary& info, const std::shared_ptr<AudioPlayer>& player);
    void enableRemoteCommands(const std::optional<LockScreenOptions>& options);
    void disableRemoteCommands();
    void clearNowPlayingInfoOnMain();
    void resetArtworkState();
    // Forgets the artwork download in flight and cancels it.
    void dropArtworkLoad();
    platform::MPRemoteCommandHandler handler(
        platform::MPRemoteCommandHandlerStatus (*act)(AudioPlayer&, const platform::MPRemoteCommandEvent&));

    void setActive(std::shared_ptr<AudioPlayer> player);

    // Written on the main thread; the command handlers read it elsewhere.
    mutable std::mutex playerMutex_;
    std::shared_ptr<AudioPlayer> activePlayer_;
    std::optional<foundation::URL> currentArtworkUrl_;
    std::shared_ptr<platform::MPMediaItemArtwork> cachedArtwork_;
    std::optional<std::string> artworkLoadToken_;
    // The download that artworkLoadToken_ names; cancelled once superseded,
    // so that it gives its transfer slot back at once.
    platform::URLSessionDataTaskPtr artworkTask_;
    // The download of currentArtworkUrl_ for the current item failed.
    bool artworkFailed_ = false;
    const void* currentArtworkItemIdentifier_ = nullptr;
    bool isLiveStream_ = false;
    // isLiveStream_ is the app's (from its options), not the item's.
    bool liveFromOptions_ = false;
    std::map<platform::MPRemoteCommand*, platform::MPRemoteCommandTargetToken> registrations_;
};

}  // namespace audio
