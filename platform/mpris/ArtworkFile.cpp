#include "platform/mpris/ArtworkFile.h"

#include <climits>
#include <system_error>

#include "foundation/Url.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace platform::mpris {
namespace {

std::optional<RgbaPixels> pixelsOf(const MPMediaItemArtwork& artwork) {
    auto image = artwork.imageWithSize(artwork.boundsSize());
    const auto* source = dynamic_cast<const PixelImage*>(image.get());
    if (!source) return std::nullopt;
    auto pixels = source->rgbaPixels();
    if (!pixels || pixels->width == 0 || pixels->height == 0) return std::nullopt;
    const uint64_t count = uint64_t(pixels->width) * pixels->height;
    if (count > kMaxArtworkPixels || pixels->width > INT_MAX / 4 || pixels->height > INT_MAX) return std::nullopt;
    if (pixels->bytes.size() != count * 4) return std::nullopt;
    return pixels;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool writePng(const RgbaPixels& pixels, const std::filesystem::path& path) {
    auto partial = path;
    partial += ".part";
    const int width = int(pixels.width);
    if (!stbi_write_png(partial.c_str(), width, int(pixels.height), 4, pixels.bytes.data(), width * 4)) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return false;
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) std::filesystem::remove(partial, error);
    return !error;
}

}  // namespace

ArtworkFile::ArtworkFile(std::filesystem::path directory, std::string prefix)
    : directory_(std::move(directory)), prefix_(std::move(prefix)) {}

ArtworkFile::~ArtworkFile() { removeFile(); }

std::optional<std::string> ArtworkFile::show(const std::shared_ptr<MPMediaItemArtwork>& artwork) {
    if (artwork && artwork == shown_) return url_;
    removeFile();
    shown_ = artwork;
    if (!artwork) return std::nullopt;
    auto pixels = pixelsOf(*artwork);
    if (!pixels) return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    auto path = directory_ / (prefix_ + "-" + std::to_string(++serial_) + ".png");
    if (error || !writePng(*pixels, path)) return std::nullopt;
    file_ = path;
    url_ = foundation::URL::fileURL(path).absoluteString();
    return url_;
}

void ArtworkFile::removeFile() {
    if (file_) {
        std::error_code ignored;
        std::filesystem::remove(*file_, ignored);
    }
    file_.reset();
    url_.reset();
}

}  // namespace platform::mpris
