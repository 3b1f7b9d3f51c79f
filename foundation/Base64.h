#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace foundation {
// Decodes standard base64. With ignoreUnknownCharacters, characters outside
// the alphabet (white space, line breaks, anything else) are skipped, as the
// platform's "ignore unknown characters" option does. Returns none for
// input that cannot be decoded (bad length or misplaced padding).
std::optional<Data> base64Decode(std::string_view text, bool ignoreUnknownCharacters = false);
std::string base64Encode(const Data& data);
}  // namespace foundation
