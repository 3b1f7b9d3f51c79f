#include "platform/image/UIImageDecoding.h"

#include <stb_image.h>

#include <climits>
#include <cstdio>

#include "platform/app/PixelImage.h"

namespace platform {

namespace {

// A decoded image keeps its pixels, so that what shows pictures (the
// desktop's media controls) can show it.
class DecodedImage final : public UIImage, public PixelImage {
public:
    explicit DecodedImage(RgbaPixels pixels)
        : UIImage(CGSize{double(pixels.width), double(pixels.height)}), pixels_(std::move(pixels)) {}
    std::optional<RgbaPixels> rgbaPixels() const override { return pixels_; }

private:
    RgbaPixels pixels_;
};

// Decodes (as RGBA) with load once info has given a size within the limit;
// info reads only the header, so no picture too large is ever decoded.
template <typename Info, typename Load>
std::shared_ptr<UIImage> decode(Info&& info, Load&& load) {
    int width = 0, height = 0, channels = 0;
    if (!info(&width, &height, &channels)) return nullptr;
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDecodedImagePixels) return nullptr;
    stbi_uc* pixels = load(&width, &height, &channels);
    if (!pixels) return nullptr;
    RgbaPixels rgba{uint32_t(width), uint32_t(height), {}};
    rgba.bytes.assign(pixels, pixels + size_t(width) * size_t(height) * 4);
    stbi_image_free(pixels);
    return std::make_shared<DecodedImage>(std::move(rgba));
}

}  // namespace

std::shared_ptr<UIImage> imageWithData(const foundation::Data& data) {
    if (data.empty() || data.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());
    return decode([&](int* w, int* h, int* c) { return stbi_info_from_memory(bytes, length, w, h, c); },
                  [&](int* w, int* h, int* c) { return stbi_load_from_memory(bytes, length, w, h, c, 4); });
}

std::shared_ptr<UIImage> imageWithContentsOfFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    // Decoded from the file as it is read, so a large file that is no
    // image (a song, a video) is never read whole.
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return nullptr;
    FILE* f = file.get();
    return decode([&](int* w, int* h, int* c) { return stbi_info_from_file(f, w, h, c); },
                  [&](int* w, int* h, int* c) { return stbi_load_from_file(f, w, h, c, 4); });
}

}  // namespace platform
