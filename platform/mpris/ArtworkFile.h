// Artwork for the desktop's media controls: they show pictures by URL, so
// the artwork's image is written out as a PNG file and shown by its file
// URL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MPMediaItemArtwork.h"
#include "platform/app/PixelImage.h"

namespace platform::mpris {

// Pictures beyond this many pixels are not written.
inline constexpr uint64_t kMaxArtworkPixels = uint64_t(1) << 26;
// Written at most this many pixels wide and high (scaled down, keeping the
// aspect).
inline constexpr uint32_t kMaxArtworkSide = 1024;

// Removes the files that processes no longer running left in directory
// under names "<stem>-<pid>-..." (a process that ends without stopping its
// bridge, such as one that crashed, leaves its last artwork behind).
void removeLeftoverArtwork(const std::filesystem::path& directory, const std::string& stem);

// The one artwork file of a player, in a folder of its own choosing. Each
// new artwork gets a file of a new name (so the controls never show a
// cached older picture), and the previous file is removed. Not
// thread-safe: one thread shows artwork.
class ArtworkFile {
public:
    // prefix starts the file names (e.g. "artwork-<pid>").
    ArtworkFile(std::filesystem::path directory, std::string prefix);
    // Removes the file it wrote.
    ~ArtworkFile();
    ArtworkFile(const ArtworkFile&) = delete;
    ArtworkFile& operator=(const ArtworkFile&) = delete;

    // The file URL of the PNG of artwork's image at its bounds size. None,
    // with the previous file removed, when there is no artwork, its image
    // gives no pixels, the pixels are inconsistent or the file cannot be
    // written. The same artwork object as last time keeps its file.
    std::optional<std::string> show(const std::shared_ptr<MPMediaItemArtwork>& artwork);

private:
    void removeFile();

    std::filesystem::path directory_;
    std::string prefix_;
    std::shared_ptr<MPMediaItemArtwork> shown_;
    std::optional<std::filesystem::path> file_;
    std::optional<std::string> url_;
    uint64_t serial_ = 0;
};

}  // namespace platform::mpris
