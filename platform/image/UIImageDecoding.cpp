#include "platform/image/UIImageDecoding.h"

#include <stb_image.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace platform {

std::shared_ptr<UIImage> imageWithData(const foundation::Data& data) {
    if (data.empty() || data.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    const auto* bytes = reinterpret_cast<const stbi_uc*>(data.data());
    const int length = static_cast<int>(data.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) return nullptr;
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDecodedImagePixels) return nullptr;
    stbi_uc* pixels = stbi_load_from_memory(bytes, length, &width, &height, &channels, 0);
    if (!pixels) return nullptr;
    stbi_image_free(pixels);
    return std::make_shared<UIImage>(CGSize{double(width), double(height)});
}

std::shared_ptr<UIImage> imageWithContentsOfFile(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    foundation::Data data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return imageWithData(data);
}

}  // namespace platform
