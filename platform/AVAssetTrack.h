// AVAssetTrack and AVPlayerItemTrack: the tracks of an asset as a player
// item presents them. The players play one audio track per item, so an item
// that is ready has exactly one, with track id 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace platform {

inline constexpr const char* AVMediaTypeAudio = "soun";

class AVAssetTrack final : public foundation::Object {
public:
    AVAssetTrack(int32_t trackID, std::string mediaType) : trackID_(trackID), mediaType_(std::move(mediaType)) {}

    int32_t trackID() const { return trackID_; }
    const std::string& mediaType() const { return mediaType_; }

private:
    const int32_t trackID_;
    const std::string mediaType_;
};

class AVPlayerItemTrack final : public foundation::Object {
public:
    explicit AVPlayerItemTrack(std::shared_ptr<AVAssetTrack> assetTrack) : assetTrack_(std::move(assetTrack)) {}

    const std::shared_ptr<AVAssetTrack>& assetTrack() const { return assetTrack_; }

private:
    const std::shared_ptr<AVAssetTrack> assetTrack_;
};

}  // namespace platform
