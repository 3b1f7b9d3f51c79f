/*
 * Checks that newUuidString gives an uppercase, hyphenated version 4 UUID, and that two calls
 * differ.
 */
#include <gtest/gtest.h>

#include <regex>

#include "foundation/Uuid.h"

namespace foundation {
namespace {

TEST(Uuid, UpperCaseVersion4AndUnique) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    auto a = newUuidString();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, newUuidString());
}

}  // namespace
}  // namespace foundation
