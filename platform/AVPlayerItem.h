// AVPlayerItem: one playable occurrence of an asset, with its own status,
// timing and buffering state.
//
// Key-value observable paths (new values): "status" (integer: unknown 0,
// readyToPlay 1, failed 2), "duration" (boxed CMTime), "loadedTimeRanges"
// and "seekableTimeRanges" (Array of boxed CMTimeRange),
// "playbackLikelyToKeepUp", "playbackBufferEmpty", "playbackBufferFull"
// (bools). Reports arrive on the thread that changed the value (for the
// player's reports: where the player's own reports run, in order with them;
// see AVPlayer.h).
//
// The three notifications are posted through the default notification centre
// with the item as the sender, in the same way.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KeyValueObserving.h"
#include "foundation/Value.h"
#include "platform/AVAssetTrack.h"
#include "platform/AVAudioMix.h"
#include "platform/AVPlayerItemOutput.h"
#include "platform/AVURLAsset.h"
#include "platform/CMTime.h"
#include "platform/MediaTypes.h"

namespace platform {

inline constexpr const char* AVPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* AVPlayerItemFailedToPlayToEndTimeNotification =
    "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr const char* AVPlayerItemPlaybackStalledNotification = "AVPlayerItemPlaybackStalledNotification";
// User-info key of the failed-to-play-to-end notification: a dictionary with
// "domain", "code" and "localizedDescription".
inline constexpr const char* AVPlayerItemFailedToPlayToEndTimeErrorKey = "AVPlayerItemFailedToPlayToEndTimeErrorKey";

enum class AVPlayerItemStatus : int { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

class AVPlayer;

class AVPlayerItem final : public foundation::Observable,
                           public foundation::Object,
                           public std::enable_shared_from_this<AVPlayerItem> {
public:
    // Loads automaticallyLoadedAssetKeys on the asset right away.
    static std::shared_ptr<AVPlayerItem> create(std::shared_ptr<AVURLAsset> asset,
                                                std::vector<std::string> automaticallyLoadedAssetKeys = {});
    static std::shared_ptr<AVPlayerItem> create(const foundation::URL& url);
    ~AVPlayerItem() override;

    const std::shared_ptr<AVURLAsset>& asset() const { return asset_; }
    const std::vector<std::string>& automaticallyLoadedAssetKeys() const { return autoKeys_; }

    AVPlayerItemStatus status() const;
    std::optional<NSError> error() const;
    // Indefinite until the item is ready (and for live streams).
    CMTime duration() const;
    // The playback position: live while the item is a player's current
    // item, else where it was left (zero for a fresh item).
    CMTime currentTime() const;
    // The wall-clock date of the current position, for streams that carry
    // one; the backends report none, so it is always absent.
    std::optional<foundation::Date> currentDate() const { return std::nullopt; }
    std::vector<CMTimeRange> loadedTimeRanges() const;
    std::vector<CMTimeRange> seekableTimeRanges() const;
    bool isPlaybackLikelyToKeepUp() const;
    bool isPlaybackBufferEmpty() const;
    bool isPlaybackBufferFull() const;

    // Seconds of media to buffer ahead; 0 lets the player choose.
    double preferredForwardBufferDuration() const;
    void setPreferredForwardBufferDuration(double seconds);
    AVAudioTimePitchAlgorithm audioTimePitchAlgorithm() const;
    void setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm);
    std::shared_ptr<AVAudioMix> audioMix() const;
    // Takes effect at once on the item's audio, also while it plays.
    void setAudioMix(std::shared_ptr<AVAudioMix> mix);
    // The item's tracks: none until it is ready, then its audio track.
    std::vector<std::shared_ptr<AVPlayerItemTrack>> tracks() const;

    // Completes the item's pending seeks with finished = false.
    void cancelPendingSeeks();

    void addOutput(std::shared_ptr<AVPlayerItemOutput> output);
    void removeOutput(const std::shared_ptr<AVPlayerItemOutput>& output);
    std::vector<std::shared_ptr<AVPlayerItemOutput>> outputs() const;

    foundation::Value valueForKey(const std::string& keyPath) const override;

private:
    friend class AVPlayer;

    AVPlayerItem(std::shared_ptr<AVURLAsset> asset, std::vector<std::string> autoKeys);

    // ---- the player's side (AVPlayer only) ----
    std::weak_ptr<AVPlayer> player() const;
    void attach(const std::shared_ptr<AVPlayer>& player);
    void detach(CMTime leftAt);
    void markReady(CMTime duration, std::vector<CMTimeRange> seekable);
    void markFailed(NSError error);
    void setDuration(CMTime duration);
    void setSeekableTimeRanges(std::vector<CMTimeRange> ranges);
    void setBuffer(bool likelyToKeepUp, bool empty, bool full, std::vector<CMTimeRange> loaded);
    CMTime leftAtTime() const;
    void emitChanges(const std::vector<std::pair<const char*, foundation::Value>>& changes);
    void deliverTimedMetadata(const std::vector<AVMetadataItem>& items, CMTime time);

    const std::shared_ptr<AVURLAsset> asset_;
    const std::vector<std::string> autoKeys_;

    mutable std::mutex mutex_;
    std::weak_ptr<AVPlayer> player_;
    AVPlayerItemStatus status_ = AVPlayerItemStatus::Unknown;
    std::optional<NSError> error_;
    CMTime duration_ = CMTime::indefinite();
    CMTime leftAt_ = CMTime::zero();
    std::vector<CMTimeRange> loaded_;
    std::vector<CMTimeRange> seekable_;
    bool likelyToKeepUp_ = false;
    bool bufferEmpty_ = true;
    bool bufferFull_ = false;
    double preferredForwardBufferDuration_ = 0;
    AVAudioTimePitchAlgorithm pitchAlgorithm_ = AVAudioTimePitchAlgorithm::TimeDomain;
    std::shared_ptr<AVAudioMix> audioMix_;
    std::vector<std::shared_ptr<AVPlayerItemTrack>> tracks_;
    std::vector<std::shared_ptr<AVPlayerItemOutput>> outputs_;
};

}  // namespace platform
