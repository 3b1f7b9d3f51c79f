/*
 * Converts bytes to and from standard base64. Decoding first filters the text into alphabet
 * characters, counting the closing '=' signs and checking the length and padding rules. It then
 * packs six-bit values into bytes through a bit accumulator. Encoding turns each three bytes into
 * four characters and pads a one- or two-byte tail.
 */
#include "foundation/Base64.h"

namespace foundation {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '=' also maps to -1; the filter counts it separately before calling this.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<Data> base64Decode(std::string_view text, bool ignoreUnknownCharacters) {
    // Gather the alphabet characters and the padding that ends the text.
    std::string clean;
    clean.reserve(text.size());
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (sextet(c) >= 0) {
            if (padding > 0) return std::nullopt;  // data after padding
            clean.push_back(c);
        } else if (!ignoreUnknownCharacters) {
            return std::nullopt;
        }
    }
    if (padding > 2) return std::nullopt;
    // Example: "QQ==" keeps 2 characters plus 2 padding, 4 in all, and passes; "QQ=" makes 3 and
    // fails.
    if (padding > 0 && (clean.size() + padding) % 4 != 0) return std::nullopt;
    if (clean.size() % 4 == 1) return std::nullopt;  // a lone sextet carries no whole byte
    // Lenient mode accepts an unpadded tail: "QQ" decodes to one byte.
    if (padding == 0 && !ignoreUnknownCharacters && clean.size() % 4 != 0) return std::nullopt;

    Data out;
    out.reserve(clean.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : clean) {
        acc = (acc << 6) | uint32_t(sextet(c));
        bits += 6;
        // acc is never cleared: old bits shift out of the 32-bit word, and only the low bits+8 are
        // read. Leftover bits under 8 are dropped, such as the 4 extra bits of "QQ".
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t((acc >> bits) & 0xFF));
        }
    }
    return out;
}

std::string base64Encode(const Data& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size so that sizes 0 and 1 cannot wrap the unsigned index.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // Example: the single byte 0x41 gives n = 0x410000, then the characters 'Q' and 'Q', then
    // "==".
    if (i + 1 == data.size()) {
        uint32_t n = uint32_t(data[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        uint32_t n = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace foundation
