// Artwork fixtures: an image that gives its pixels and one that only has a
// size.
#pragma once

#include <memory>

#include "platform/MPMediaItemArtwork.h"
#include "platform/app/UIImage.h"
#include "platform/mpris/ArtworkFile.h"

namespace platform::mpris::testsupport {

class PixelTestImage final : public UIImage, public PixelImage {
public:
    explicit PixelTestImage(RgbaPixels pixels)
        : UIImage({double(pixels.width), double(pixels.height)}), pixels_(std::move(pixels)) {}
    std::optional<RgbaPixels> rgbaPixels() const override { return pixels_; }

private:
    RgbaPixels pixels_;
};

inline std::shared_ptr<MPMediaItemArtwork> artworkOf(std::shared_ptr<UIImage> image) {
    const auto size = image->size();
    return std::make_shared<MPMediaItemArtwork>(
        size, [image](CGSize) -> std::shared_ptr<foundation::Object> { return image; });
}

// A width x height picture of one colour.
inline std::shared_ptr<MPMediaItemArtwork> pixelArtwork(uint32_t width, uint32_t height) {
    RgbaPixels pixels{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0x80)};
    return artworkOf(std::make_shared<PixelTestImage>(std::move(pixels)));
}

}  // namespace platform::mpris::testsupport
