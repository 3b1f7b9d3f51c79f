// Logging channels, UUIDs and the well-known directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "foundation/Directories.h"
#include "foundation/Log.h"
#include "foundation/Uuid.h"

namespace foundation {
namespace {

TEST(Log, CaptureRecordsEveryChannel) {
    LogCapture outer;
    {
        LogCapture inner;
        printLine("hello");
        systemLog(LogLevel::Error, "AudioSession", "activation failed");
        std::thread([] { loggerLog(LogLevel::Warning, "Ambrelo", "from a thread"); }).join();
        auto lines = inner.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].channel, LogChannel::Print);
        EXPECT_EQ(lines[0].text, "hello");
        EXPECT_EQ(lines[1].channel, LogChannel::System);
        EXPECT_EQ(lines[1].level, LogLevel::Error);
        EXPECT_EQ(lines[1].category, "AudioSession");
        EXPECT_TRUE(inner.contains(LogChannel::Logger, "a thread"));
        EXPECT_FALSE(inner.contains(LogChannel::Print, "a thread"));
        inner.clear();
        EXPECT_TRUE(inner.lines().empty());
    }
    printLine("after");
    EXPECT_EQ(outer.lines().size(), 4u);
}

TEST(Uuid, UpperCaseVersion4AndUnique) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    auto a = newUuidString();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, newUuidString());
}

TEST(Directories, LiveUnderTheHomeFolderAndExist) {
    auto home = std::filesystem::temp_directory_path() / ("corvessa-dirs-" + newUuidString());
    const char* saved = std::getenv("CORVESSA_HOME");
    std::string restore = saved ? saved : "";
    setenv("CORVESSA_HOME", home.c_str(), 1);
    for (auto dir : {temporaryDirectory(), cachesDirectory(), documentsDirectory()}) {
        EXPECT_EQ(dir.parent_path(), home);
        EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    }
    EXPECT_NE(cachesDirectory(), documentsDirectory());
    if (saved) setenv("CORVESSA_HOME", restore.c_str(), 1); else unsetenv("CORVESSA_HOME");
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace foundation
