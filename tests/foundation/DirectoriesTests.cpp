// The well-known directories, under the home folder that the test runner
// gives every test program in CORVESSA_HOME (set before the program starts:
// changing the environment while other threads may read it is not safe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/Directories.h"

namespace foundation {
namespace {

TEST(Directories, LiveUnderTheHomeFolderAndExist) {
    const char* home = std::getenv("CORVESSA_HOME");
    if (!home || !*home) GTEST_SKIP() << "CORVESSA_HOME is not set (ctest sets it)";
    for (auto dir : {temporaryDirectory(), cachesDirectory(), documentsDirectory()}) {
        EXPECT_EQ(dir.parent_path(), std::filesystem::path(home));
        EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    }
    EXPECT_NE(cachesDirectory(), documentsDirectory());
}

}  // namespace
}  // namespace foundation
