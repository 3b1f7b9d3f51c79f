// The one rule for HTTP request header fields that a player sends: every
// place that accepts headers (asset options, the backends' sources) checks
// them here, so a field that one accepts the other never rejects.
#pragma once

#include <string_view>

namespace platform {

// A field name is a token: one or more letters, digits or !#$%&'*+-.^_`|~.
bool isHeaderFieldName(std::string_view name);

// A field value holds no CR, LF or NUL, which would end or split the header
// line and let a caller inject headers of its own.
bool isHeaderFieldValue(std::string_view value);

}  // namespace platform
