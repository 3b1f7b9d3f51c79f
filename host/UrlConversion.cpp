/*
 * Turns text coming from JavaScript into URLs. Text with a scheme is handed to URL::parse; any
 * other text without a NUL byte becomes a file URL, with relative paths resolved against the main
 * bundle's path. isConvertibleToURL follows the same branches without building the URL.
 */
#include "host/UrlConversion.h"

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/app/NSBundle.h"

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
    if (hasScheme(text)) return foundation::URL::parse(text);
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    std::filesystem::path path{std::string(text)};
    if (path.is_relative()) path = platform::NSBundle::mainBundle()->bundlePath() / path;
    return foundation::URL::fileURL(path);
}

bool isConvertibleToURL(std::string_view text) {
    if (text.empty()) return false;
    if (hasScheme(text)) return foundation::URL::isValid(text);
    return text.find('\0') == std::string_view::npos;
}

std::optional<foundation::URL> convertToURL(const foundation::Value& value) {
    if (auto url = value.unboxed<foundation::URL>()) return url;
    if (const auto* s = value.asString()) return convertToURL(std::string_view(*s));
    return std::nullopt;
}

}  // namespace host
