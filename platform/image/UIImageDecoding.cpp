#include "platform/image/UIImageDecoding.h"

#include <stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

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

// Encoded bytes read in order from memory or from a file.
class MemorySource {
public:
    MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    size_t read(uint8_t* out, size_t count) {
        count = std::min(count, size_ - offset_);
        std::memcpy(out, bytes_ + offset_, count);
        offset_ += count;
        return count;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t offset_ = 0;
};

// Reads from offset on (none when it cannot go there).
class FileSource {
public:
    FileSource(FILE* file, long offset) : file_(std::fseek(file, offset, SEEK_SET) == 0 ? file : nullptr) {}
    size_t read(uint8_t* out, size_t count) { return file_ ? std::fread(out, 1, count, file_) : 0; }

private:
    FILE* file_;
};

// A source read a byte at a time, through a buffer.
template <typename Source>
class ByteReader {
public:
    explicit ByteReader(Source& source) : source_(source), buffer_(size_t(1) << 16) {}
    // The next byte, or -1 at the end.
    int next() { return fill() ? buffer_[position_++] : -1; }
    // Skips count bytes; false when the data ends first.
    bool skip(size_t count) {
        while (count > 0) {
            if (!fill()) return false;
            const size_t step = std::min(count, filled_ - position_);
            position_ += step;
            count -= step;
        }
        return true;
    }

private:
    // Whether a byte is buffered, reading more when none is.
    bool fill() {
        if (position_ < filled_) return true;
        filled_ = source_.read(buffer_.data(), buffer_.size());
        position_ = 0;
        return filled_ > 0;
    }

    Source& source_;
    std::vector<uint8_t> buffer_;
    size_t position_ = 0, filled_ = 0;
};

uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The most bytes that a PNG's pixel data may inflate to: the filtered rows
// its header asks for (interlacing adds a filter byte and a partial byte per
// row of each of the seven passes), twice over and some, as short trailing
// data is tolerated.
uint64_t pngInflateLimit(const uint8_t* header) {
    const uint64_t width = bigEndian32(header), height = bigEndian32(header + 4);
    const uint64_t depth = header[8];
    uint64_t channels = 4;
    switch (header[9]) {
        case 0:
        case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
    }
    const uint64_t rows = (width * channels * std::min<uint64_t>(depth, 16) + 7) / 8 * height + height;
    return 2 * (rows + 14 * height) + (uint64_t(1) << 20);
}

// Whether a PNG may be handed to stb_image (anything else passes). Its pixel data
// is one deflate stream that stb_image inflates into a buffer it doubles for
// as long as the stream goes on, so a small file claiming one pixel could
// make it allocate and fill gigabytes; the stream is inflated here first,
// into a small scratch buffer, and a PNG whose stream runs past what its
// header asks for, or is broken, is refused.
template <typename Source>
bool pngDataIsBounded(Source& source) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t head[8];
    if (source.read(head, 8) != 8 || std::memcmp(head, kSignature, 8) != 0) return true;

    z_stream stream{};
    bool started = false;  // inflate initialised
    bool raw = false;      // Apple's CgBI files: deflate without the zlib header
    size_t headerLeft = 2;
    uint64_t limit = 0, inflated = 0;
    bool ended = false, bounded = true;
    std::vector<uint8_t> input(size_t(1) << 16), output(size_t(1) << 16);
    // Inflates count bytes of pixel data from input.
    auto feed = [&](size_t count) {
        const size_t skipped = std::min(headerLeft, count);
        headerLeft -= skipped;
        stream.next_in = input.data() + skipped;
        stream.avail_in = uInt(count - skipped);
        do {
            stream.next_out = output.data();
            stream.avail_out = uInt(output.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            inflated += output.size() - stream.avail_out;
            if (inflated > limit || (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)) {
                bounded = false;
                return;
            }
            ended = result == Z_STREAM_END;
        } while (!ended && (stream.avail_in > 0 || stream.avail_out == 0));
    };
    while (bounded && !ended) {
        uint8_t chunk[8];
        if (source.read(chunk, 8) != 8) break;
        const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
        // The chunk's data, then its CRC.
        uint64_t left = uint64_t(bigEndian32(chunk)) + 4;
        if (type == "IEND") break;
        if (type == "CgBI") raw = true;
        if (type == "IHDR" && left == 13 + 4) {
            uint8_t header[13];
            if (source.read(header, 13) != 13) break;
            limit = pngInflateLimit(header);
            left = 4;
        }
        const bool pixels = type == "IDAT" && limit > 0;
        if (pixels && !started) {
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
            started = true;
            if (raw) headerLeft = 0;
        }
        while (left > 4 && bounded && !ended) {
            const size_t got = source.read(input.data(), size_t(std::min<uint64_t>(left - 4, input.size())));
            if (got == 0) break;
            left -= got;
            if (pixels) feed(got);
        }
        if (left > 4 || source.read(input.data(), 4) != 4) break;
    }
    if (started) inflateEnd(&stream);
    return bounded;
}

// The most scans a JPEG may have. Each scan is decoded over the whole
// picture, yet a repeated one takes a few dozen bytes, so a file could
// otherwise keep a decoder busy for minutes per megabyte; real progressive
// files have ten or so.
constexpr int kMaxJpegScans = 1000;

// Whether a JPEG has no more than kMaxJpegScans scans (anything else
// passes): counts the start-of-scan segments, skipping each segment by its
// length and each scan's data up to the marker after it.
template <typename Source>
bool jpegScansAreBounded(Source& source) {
    ByteReader<Source> reader(source);
    if (reader.next() != 0xFF || reader.next() != 0xD8) return true;
    // The code of the marker whose first 0xFF was just read (fill bytes
    // skipped).
    auto markerCode = [&] {
        int code = reader.next();
        while (code == 0xFF) code = reader.next();
        return code;
    };
    int scans = 0;
    int marker = reader.next() == 0xFF ? markerCode() : -1;
    while (marker >= 0 && marker != 0xD9) {
        const bool standalone = marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
        if (!standalone) {
            const int high = reader.next(), low = reader.next();
            if (low < 0 || (high << 8 | low) < 2 || !reader.skip(size_t((high << 8 | low) - 2))) return true;
        }
        if (marker == 0xDA) {
            if (++scans > kMaxJpegScans) return false;
            // Stuffed 0xFF 0x00 bytes and restart markers belong to the data.
            marker = -1;
            for (int byte = reader.next(); byte >= 0; byte = reader.next()) {
                if (byte != 0xFF) continue;
                const int code = markerCode();
                if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7)) {
                    marker = code;
                    break;
                }
            }
            continue;
        }
        marker = reader.next() == 0xFF ? markerCode() : -1;
    }
    return true;
}

// Whether the data starts as a PNG, JPEG, GIF or BMP does: the formats
// artwork comes in. stb_image also decodes TGA, PSD, HDR, PIC and PNM, whose
// decoders have had memory-safety faults, and would take data none of these
// four took as one of them; data that starts otherwise is never handed to it.
template <typename Source>
bool isArtworkFormat(Source& source) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t head[8] = {};
    const size_t got = source.read(head, sizeof head);
    if (got == 8 && std::memcmp(head, kPng, 8) == 0) return true;
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) return true;
    if (got >= 6 && std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') && head[5] == 'a')
        return true;
    return got >= 2 && head[0] == 'B' && head[1] == 'M';
}

// Whether stb_image may be handed the encoded image that Source reads from
// the start when made with args.
template <typename Source, typename... Args>
bool withinDecodingBounds(const Args&... args) {
    Source png(args...);
    if (!pngDataIsBounded(png)) return false;
    Source jpeg(args...);
    return jpegScansAreBounded(jpeg);
}

// Decodes (as RGBA) with load once info has given a size within the limit
// and bounded has found nothing that would inflate beyond it; info reads
// only the header, so no picture too large is ever decoded.
template <typename Info, typename Bounded, typename Load>
std::shared_ptr<UIImage> decode(Info&& info, Bounded&& bounded, Load&& load) {
    int width = 0, height = 0, channels = 0;
    if (!info(&width, &height, &channels)) return nullptr;
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDecodedImagePixels) return nullptr;
    if (!bounded()) return nullptr;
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
    return decode(
        [&](int* w, int* h, int* c) {
            MemorySource head(bytes, data.size());
            return isArtworkFormat(head) && stbi_info_from_memory(bytes, length, w, h, c);
        },
        [&] { return withinDecodingBounds<MemorySource>(bytes, data.size()); },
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
    return decode(
        [&](int* w, int* h, int* c) {
            FileSource head(f, 0);
            return isArtworkFormat(head) && std::fseek(f, 0, SEEK_SET) == 0 && stbi_info_from_file(f, w, h, c);
        },
        [&] {
            const long start = std::ftell(f);
            const bool bounded = start >= 0 && withinDecodingBounds<FileSource>(f, start);
            return bounded && std::fseek(f, start, SEEK_SET) == 0;
        },
        [&](int* w, int* h, int* c) { return stbi_load_from_file(f, w, h, c, 4); });
}

}  // namespace platform
