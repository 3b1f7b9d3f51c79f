// AVPlayerItemOutput: the base of the outputs attached to a player item
// (addOutput / removeOutput); the item hands each the data it can use.
#pragma once

#include <vector>

#include "foundation/Value.h"
#include "platform/MediaTypes.h"

namespace platform {

class AVPlayerItemOutput : public foundation::Object {
public:
    ~AVPlayerItemOutput() override = default;

    // Timed metadata that playback reached, on the reporting thread. The
    // default ignores it.
    virtual void itemDidReachTimedMetadata(const std::vector<AVMetadataItem>& items, CMTime time) {}
};

}  // namespace platform
