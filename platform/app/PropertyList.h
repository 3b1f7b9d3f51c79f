// XML property lists (the format of the information property list): dict,
// array, key, string, integer, real, true, false, date (ISO 8601, UTC) and
// data (base64), read into foundation::Value.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/Value.h"

namespace platform {

// The root value of the list, or none when the text is not a well-formed
// property list.
std::optional<foundation::Value> parsePropertyList(std::string_view xml);

}  // namespace platform
