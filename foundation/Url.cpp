/*
 * Validates and splits URI references with a 256-entry table of byte classes built at compile
 * time. split peels off the fragment, then the query, scheme, authority and path from a
 * string_view, checking each against the allowed classes, and URL::parse copies the views into
 * owned strings while keeping the text as written. fileURL and appendingPathComponent build new
 * text, percent-encoding the path pieces so that it passes split, and then parse it again.
 * percentEncode and percentDecode use the same hex class as the validator.
 */
#include "foundation/Url.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace foundation {

namespace {

// Character classes of URL syntax, by byte.
enum : uint8_t {
    kUnreserved = 1,  // ALPHA DIGIT - . _ ~
    kPchar = 2,       // unreserved, sub-delims, ":" and "@"
    kSlash = 4,
    kQuestion = 8,
    kHex = 16,
    kAlpha = 32,
    kDigit = 64,
    kSchemeMark = 128,  // + - .
};

// Each byte gets a bitmask of classes; control bytes, space and every byte from 0x80 up get 0, so
// they fail every check.
constexpr std::array<uint8_t, 256> makeClasses() {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        uint8_t bits = 0;
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (alpha) bits |= kAlpha;
        if (digit) bits |= kDigit;
        if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= kHex;
        if (alpha || digit || c == '-' || c == '.' || c == '_' || c == '~') bits |= kUnreserved | kPchar;
        for (char mark : std::string_view("!$&'()*+,;=:@")) {
            if (c == mark) bits |= kPchar;
        }
        if (c == '+' || c == '-' || c == '.') bits |= kSchemeMark;
        if (c == '/') bits |= kSlash;
        if (c == '?') bits |= kQuestion;
        classes[size_t(c)] = bits;
    }
    return classes;
}

constexpr std::array<uint8_t, 256> kClasses = makeClasses();

// The cast makes bytes from 0x80 up index 128..255 instead of a negative position.
bool is(char c, uint8_t classes) { return (kClasses[static_cast<unsigned char>(c)] & classes) != 0; }
bool isUnreserved(unsigned char c) { return (kClasses[c] & kUnreserved) != 0; }
bool isHex(unsigned char c) { return (kClasses[c] & kHex) != 0; }

// Checks that s uses only pchar characters plus the `extra` classes, with
// valid escapes.
bool validPart(std::string_view s, uint8_t extra) {
    const uint8_t allowed = kPchar | extra;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // The escape needs two more bytes, so "%41" passes while "%4" or a trailing "%" fails.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!is(s[i], allowed)) return false;
    }
    return true;
}

// The parts of a URI reference, as views of its text.
struct Parts {
    std::string_view scheme, host, path;
    std::optional<std::string_view> query, fragment;
    std::optional<int> port;
};

// Splits and checks a URI reference; false when it is not one.
bool split(std::string_view text, Parts& parts) {
    // An empty string is not a reference, even though an empty relative path would otherwise pass.
    if (text.empty()) return false;
    std::string_view rest = text;

    // Fragment and query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto frag = rest.substr(hash + 1);
        if (!validPart(frag, kSlash | kQuestion)) return false;
        parts.fragment = frag;
        rest = rest.substr(0, hash);
    }
    // The split is at the first '?', and later '?' characters stay in the query, where they are
    // allowed.
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        auto query = rest.substr(q + 1);
        if (!validPart(query, kSlash | kQuestion)) return false;
        parts.query = query;
        rest = rest.substr(0, q);
    }

    // Scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":" before any "/".
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    // A colon counts as ending a scheme only before any '/': "a/b:c" is a relative path,
    // "mailto:x" has scheme "mailto", and "1a:x" fails because of the check that follows.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        auto scheme = rest.substr(0, colon);
        // A colon in the first segment of a relative path is not allowed either.
        if (scheme.empty() || !is(scheme[0], kAlpha)) return false;
        for (char c : scheme) {
            if (!is(c, kAlpha | kDigit | kSchemeMark)) return false;
        }
        parts.scheme = scheme;
        rest = rest.substr(colon + 1);
    }

    // Authority.
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        auto end = rest.find('/');
        auto authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last '@' ends the userinfo, and the userinfo may itself hold ':' and '@' because
        // both are pchar.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (!validPart(authority.substr(0, at), 0)) return false;
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        // Bracketed hosts are checked only for hex digits, ':' and '.', and the brackets are kept
        // in the host.
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return false;
            host = authority.substr(0, close + 1);
            if (host.size() == 2) return false;  // "[]"
            for (char c : host.substr(1, host.size() - 2)) {
                if (!isHex(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
            }
            authority = authority.substr(close + 1);
            // After ']', only ":port" or nothing may follow.
            if (!authority.empty() && authority[0] != ':') return false;
        } else {
            // The last ':' starts the port, so a host left with a colon, as in "a:b:80", fails.
            auto pc = authority.rfind(':');
            host = authority.substr(0, pc);
            authority = pc == std::string_view::npos ? std::string_view() : authority.substr(pc);
            if (host.find(':') != std::string_view::npos || host.find('@') != std::string_view::npos) return false;
            if (!validPart(host, 0)) return false;
        }
        if (!authority.empty()) {  // ":port"
            auto digits = authority.substr(1);
            // At most five digits keeps the int from overflowing, and 65536..99999 is rejected
            // below.
            if (digits.size() > 5) return false;
            int port = 0;
            for (char c : digits) {
                if (!is(c, kDigit)) return false;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return false;
            // "host:" with no digits is accepted with no port.
            if (!digits.empty()) parts.port = port;
        }
        parts.host = host;
    }

    // What is left is the path, which may use pchar and '/'. It may be empty, or relative when no
    // authority was given.
    if (!validPart(rest, kSlash)) return false;
    parts.path = rest;
    return true;
}

// Turns a view into an owned string, keeping absent apart from empty.
std::optional<std::string> owned(std::optional<std::string_view> part) {
    if (!part) return std::nullopt;
    return std::string(*part);
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    Parts parts;
    if (!split(text, parts)) return std::nullopt;
    URL url;
    url.text_ = std::string(text);
    url.scheme_.reserve(parts.scheme.size());
    // OR with 0x20 lowers only letters, for example 'H' (0x48) becomes 'h' (0x68). Digits and
    // "+-." are copied unchanged.
    for (char c : parts.scheme) url.scheme_ += is(c, kAlpha) ? char(c | 0x20) : c;
    url.host_ = std::string(parts.host);
    url.port_ = parts.port;
    url.path_ = std::string(parts.path);
    url.query_ = owned(parts.query);
    url.fragment_ = owned(parts.fragment);
    return url;
}

bool URL::isValid(std::string_view text) {
    Parts parts;
    return split(text, parts);
}

URL URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
    std::error_code ec;
    // With ec set, absolute could not read the current directory, and the path is then rooted at
    // "/".
    std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec) abs = std::filesystem::path("/") / path;  // no current directory to resolve against
    // lexically_normal removes "." and ".." segments without touching the file system.
    std::string p = abs.lexically_normal().string();
    // Directory URLs end in '/', for example "/tmp/d" becomes "/tmp/d/".
    if (isDirectory && (p.empty() || p.back() != '/')) p += '/';
    // Percent-encoding makes any path valid; the fallback only guards that.
    return parse("file://" + percentEncode(p, "/!$&'()*+,;=:@")).value_or(URL());
}

std::string URL::path() const { return percentDecode(path_); }

// Trailing slashes are trimmed except for a lone "/". So "/a/b/" gives "b", "/" gives "/", and a
// path with no slash is returned whole.
std::string URL::lastPathComponent() const {
    std::string p = path();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : (p.size() == 1 ? p : p.substr(slash + 1));
}

// A dot at 0 is a hidden name with no extension (".profile" gives ""), "a.tar.gz" gives "gz", and
// "a." gives "".
std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component) const {
    // text_ is prefix (scheme and authority, as written) + path + "?query" + "#fragment".
    size_t suffix = (query_ ? query_->size() + 1 : 0) + (fragment_ ? fragment_->size() + 1 : 0);
    std::string text = text_.substr(0, text_.size() - suffix - path_.size());
    text += path_;
    if (text.empty() || text.back() != '/') text += '/';
    text += percentEncode(component, "/!$&'()*+,;=:@");
    text.append(text_, text_.size() - suffix, suffix);
    return parse(text).value_or(*this);  // always valid: the component is encoded
}

// A '%' not followed by two hex digits is copied as it is.
std::string URL::percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            // Two hex digits give 0..255, stored as one byte.
            out += char(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Bytes are taken as unsigned, so 0xE9 becomes "%E9" with upper-case digits. Unreserved bytes are
// always kept, whatever keep holds.
std::string URL::percentEncode(std::string_view s, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isUnreserved(c) || keep.find(char(c)) != std::string_view::npos) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace foundation
