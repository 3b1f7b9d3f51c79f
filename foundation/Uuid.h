#pragma once
#include <string>

namespace foundation {
// A new random (version 4) UUID in the upper-case canonical form,
// e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string newUuidString();
}  // namespace foundation
