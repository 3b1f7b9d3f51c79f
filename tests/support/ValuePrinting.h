// Readable values in test failure messages.
#pragma once

#include <ostream>

#include "foundation/Value.h"

namespace foundation {
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.debugDescription(); }
}  // namespace foundation
