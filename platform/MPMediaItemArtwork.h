// MPMediaItemArtwork: artwork for the now-playing information: its size and
// a handler that gives the image (any image object) for a requested size.
#pragma once

#include <functional>
#include <memory>

#include "foundation/Value.h"
#include "platform/app/CGGeometry.h"

namespace platform {

class MPMediaItemArtwork final : public foundation::Object {
public:
    using RequestHandler = std::function<std::shared_ptr<foundation::Object>(CGSize)>;

    MPMediaItemArtwork(CGSize boundsSize, RequestHandler requestHandler)
        : boundsSize_(boundsSize), requestHandler_(std::move(requestHandler)) {}

    CGSize boundsSize() const { return boundsSize_; }
    // The image for size, or null when the handler gives none.
    std::shared_ptr<foundation::Object> imageWithSize(CGSize size) const {
        return requestHandler_ ? requestHandler_(size) : nullptr;
    }

private:
    CGSize boundsSize_;
    RequestHandler requestHandler_;
};

}  // namespace platform
