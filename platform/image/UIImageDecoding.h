// Images from encoded data and from files (PNG, JPEG, GIF, BMP). The image
// is decoded in full, so data that only starts like an image gives none; the
// size is the pixel size at scale 1.
#pragma once

#include <filesystem>
#include <memory>

#include "foundation/Value.h"
#include "platform/app/UIImage.h"

namespace platform {

// Pictures beyond this many pixels are refused before they are decoded, so
// a small file that claims a huge size cannot claim a huge buffer.
inline constexpr uint64_t kMaxDecodedImagePixels = uint64_t(1) << 26;

// The image encoded in data, or null.
std::shared_ptr<UIImage> imageWithData(const foundation::Data& data);
// The image in the file at path, or null when it is missing or no image.
std::shared_ptr<UIImage> imageWithContentsOfFile(const std::filesystem::path& path);

}  // namespace platform
