#include "platform/mpris/ArtworkFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include "foundation/Url.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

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

// The controls show artwork small: a larger picture is scaled down to
// kMaxArtworkSide on its longer side before it is written (a full-size
// 8192 x 8192 one took seconds to encode on the bus thread, and as much
// memory again).
RgbaPixels fitted(RgbaPixels pixels) {
    const uint32_t longer = std::max(pixels.width, pixels.height);
    if (longer <= kMaxArtworkSide) return pixels;
    RgbaPixels small;
    small.width = std::max<uint32_t>(1, uint32_t(uint64_t(pixels.width) * kMaxArtworkSide / longer));
    small.height = std::max<uint32_t>(1, uint32_t(uint64_t(pixels.height) * kMaxArtworkSide / longer));
    small.bytes.resize(size_t(small.width) * small.height * 4);
    if (!stbir_resize_uint8(pixels.bytes.data(), int(pixels.width), int(pixels.height), 0, small.bytes.data(),
                            int(small.width), int(small.height), 0, 4)) {
        return pixels;
    }
    return small;
}

void writeTo(void* context, void* data, int size) {
    auto& [fd, ok] = *static_cast<std::pair<int, bool>*>(context);
    const auto* bytes = static_cast<const char*>(data);
    while (ok && size > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(size));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        bytes += written;
        size -= int(written);
    }
}

// Writes beside the target and renames, so a reader never sees half a file.
// The partial file gets a name of its own that did not exist before (a name
// someone else placed in the folder, such as a link to another file, is
// never written through), and the rename replaces whatever the target name
// held.
bool writePng(const RgbaPixels& pixels, const std::filesystem::path& path) {
    std::string partial = path.string() + ".XXXXXX";
    const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const int width = int(pixels.width);
    std::pair<int, bool> sink{fd, true};
    const bool encoded =
        stbi_write_png_to_func(&writeTo, &sink, width, int(pixels.height), 4, pixels.bytes.data(), width * 4);
    const bool closed = ::close(fd) == 0;
    std::error_code error;
    if (!encoded || !sink.second || !closed) {
        std::filesystem::remove(partial, error);
        return false;
    }
    std::filesystem::rename(partial, path, error);
    if (error) std::filesystem::remove(partial, error);
    return !error;
}

}  // namespace

void removeLeftoverArtwork(const std::filesystem::path& directory, const std::string& stem) {
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) return;
    const std::string start = stem + "-";
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, start.size(), start) != 0) continue;
        const size_t digits = name.find_first_not_of("0123456789", start.size());
        if (digits == start.size() || digits == std::string::npos || name[digits] != '-' || digits - start.size() > 9) {
            continue;
        }
        const pid_t pid = pid_t(std::stol(name.substr(start.size(), digits - start.size())));
        // Only a process that is gone: a running one (of any user) may be
        // showing it.
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove(entry.path(), ignored);
    }
}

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
    if (error || !writePng(fitted(std::move(*pixels)), path)) return std::nullopt;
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
