#include "foundation/Url.h"

#include <cctype>
#include <cstdlib>

namespace foundation {

namespace {
bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(unsigned char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
           c == ';' || c == '=';
}
bool isHex(unsigned char c) { return std::isxdigit(c) != 0; }

// Checks that s uses only pchar-like characters plus `extra`, with valid escapes.
bool validPart(std::string_view s, std::string_view extra) {
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        if (c >= 0x80 || c <= 0x20 || c == 0x7f) return false;
        if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@') continue;
        if (extra.find(char(c)) != std::string_view::npos) continue;
        return false;
    }
    return true;
}
}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    URL url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    // Fragment and query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto frag = rest.substr(hash + 1);
        if (!validPart(frag, "/?")) return std::nullopt;
        url.fragment_ = std::string(frag);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        auto query = rest.substr(q + 1);
        if (!validPart(query, "/?")) return std::nullopt;
        url.query_ = std::string(query);
        rest = rest.substr(0, q);
    }

    // Scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":" before any "/".
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        auto scheme = rest.substr(0, colon);
        bool ok = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0]));
        for (char c : scheme) {
            ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
        }
        if (!ok) return std::nullopt;  // a colon in the first segment of a relative path is not allowed either
        for (char c : scheme) url.scheme_ += char(std::tolower(static_cast<unsigned char>(c)));
        rest = rest.substr(colon + 1);
    }

    // Authority.
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        auto end = rest.find('/');
        auto authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (!validPart(authority.substr(0, at), "")) return std::nullopt;
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            if (host.size() == 2) return std::nullopt;  // "[]"
            for (char c : host.substr(1, host.size() - 2)) {
                if (!isHex(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
            }
            authority = authority.substr(close + 1);
            if (!authority.empty() && authority[0] != ':') return std::nullopt;
        } else {
            auto pc = authority.rfind(':');
            host = authority.substr(0, pc);
            authority = pc == std::string_view::npos ? std::string_view() : authority.substr(pc);
            if (host.find(':') != std::string_view::npos || host.find('@') != std::string_view::npos) {
                return std::nullopt;
            }
            if (!validPart(host, "")) return std::nullopt;
        }
        if (!authority.empty()) {  // ":port"
            auto digits = authority.substr(1);
            if (digits.size() > 5) return std::nullopt;
            for (char c : digits) {
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            }
            if (!digits.empty()) {
                int port = std::atoi(std::string(digits).c_str());
                if (port > 65535) return std::nullopt;
                url.port_ = port;
            }
        }
        url.host_ = std::string(host);
    }

    if (!validPart(rest, "/")) return std::nullopt;
    url.path_ = std::string(rest);
    return url;
}

URL URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
    std::error_code ec;
    std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec) abs = std::filesystem::path("/") / path;  // no current directory to resolve against
    std::string p = abs.lexically_normal().string();
    if (isDirectory && (p.empty() || p.back() != '/')) p += '/';
    // Percent-encoding makes any path valid; the fallback only guards that.
    return parse("file://" + percentEncode(p, "/!$&'()*+,;=:@")).value_or(URL());
}

std::string URL::path() const { return percentDecode(path_); }

std::string URL::lastPathComponent() const {
    std::string p = path();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : (p.size() == 1 ? p : p.substr(slash + 1));
}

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

std::string URL::percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            out += char(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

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
