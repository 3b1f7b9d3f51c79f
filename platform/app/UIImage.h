// UIImage: an image object handed around as artwork. It carries its size in
// points; platform/image/UIImageDecoding.h makes images from encoded data.
#pragma once

#include "foundation/Value.h"
#include "platform/app/CGGeometry.h"

namespace platform {

class UIImage : public foundation::Object {
public:
    explicit UIImage(CGSize size) : size_(size) {}
    CGSize size() const { return size_; }

private:
    CGSize size_;
};

}  // namespace platform
