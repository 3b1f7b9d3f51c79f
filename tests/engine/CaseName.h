// Test names for tables of cases: the case's description without spaces
// and punctuation.
#pragma once

#include <cctype>
#include <string>

namespace engine::testsupport {

inline std::string caseName(const char* description) {
    std::string name;
    for (const char* p = description; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    }
    return name;
}

}  // namespace engine::testsupport
