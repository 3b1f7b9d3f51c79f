// Images that can hand out their pixels. The desktop's media controls show
// only those: an image that carries just its size has nothing to show.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Pixels of an image: 8-bit RGBA, rows top to bottom, no padding.
struct RgbaPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
};

class PixelImage {
public:
    virtual ~PixelImage() = default;
    virtual std::optional<RgbaPixels> rgbaPixels() const = 0;
};

}  // namespace platform
