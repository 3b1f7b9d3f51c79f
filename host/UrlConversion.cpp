#include "host/UrlConversion.h"

#include <cctype>

namespace host {

namespace {
bool hasScheme(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}
}  // namespace

std::optional<foundation::URL> convertToURL(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '/') return foundation::URL::fileURL(std::string(text));
    if (hasScheme(text)) return foundation::URL::parse(text);
    return std::nullopt;
}

std::optional<foundation::URL> convertToURL(const foundation::Value& value) {
    if (auto url = value.unboxed<foundation::URL>()) return url;
    if (const auto* s = value.asString()) return convertToURL(std::string_view(*s));
    return std::nullopt;
}

}  // namespace host
