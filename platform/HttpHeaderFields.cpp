/*
 * Validates header field names against the token character set, and checks values for bytes that
 * would break the header line, without allocating.
 */
#include "platform/HttpHeaderFields.h"

#include <algorithm>

namespace platform {
namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    return kSpecials.find(c) != std::string_view::npos;
}

}  // namespace

bool isHeaderFieldName(std::string_view name) {
    // An empty name fails, because a token needs at least one character.
    return !name.empty() && std::all_of(name.begin(), name.end(), isTokenChar);
}

bool isHeaderFieldValue(std::string_view value) {
    // The explicit length of 3 keeps the NUL in the set. A view built from the literal alone would
    // stop at that NUL.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace platform
