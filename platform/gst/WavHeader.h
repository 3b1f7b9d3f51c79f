// The chunks of a RIFF WAVE file and its format chunk, read from bytes in
// memory (a whole file, or the head of one).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace platform::gst::wav {

inline uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Whether the bytes begin a RIFF (or RF64) WAVE file.
inline bool isWave(const uint8_t* bytes, size_t size) {
    return size >= 12 && (std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RF64", 4) == 0) &&
           std::memcmp(bytes + 8, "WAVE", 4) == 0;
}

// Calls chunk(id, body, available) for each chunk that starts within the
// bytes, in order (available: the part of its body that the bytes hold),
// until it answers false.
template <typename Chunk>
void forEachChunk(const uint8_t* bytes, size_t size, Chunk&& chunk) {
    for (size_t pos = 12; pos + 8 <= size;) {
        const size_t length = le32(bytes + pos + 4);
        const size_t body = pos + 8;
        if (!chunk(bytes + pos, bytes + body, std::min(length, size - body))) return;
        pos = body + length + (length & 1);
    }
}

struct Format {
    uint16_t tag = 0;  // the extensible format's sub-format in its place
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    bool isLinear() const { return tag == 1 || tag == 3; }  // integer or float PCM
};

// The format chunk's fields; none when it is too short.
inline std::optional<Format> parseFormat(const uint8_t* body, size_t available) {
    if (available < 16) return std::nullopt;
    Format f;
    f.tag = le16(body);
    f.channels = le16(body + 2);
    f.rate = le32(body + 4);
    f.byteRate = le32(body + 8);
    f.blockAlign = le16(body + 12);
    f.bits = le16(body + 14);
    if (f.tag == 0xFFFE && available >= 26) f.tag = le16(body + 24);
    return f;
}

}  // namespace platform::gst::wav
