// Logging channels.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/Log.h"

namespace foundation {
namespace {

TEST(Log, CaptureRecordsEveryChannel) {
    // Captures nest: both record the same lines, and clearing the inner one leaves the outer's, so
    // outer ends with the three lines plus "after".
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

// Lines go out whole: a NUL byte inside one used to end what was written.
TEST(Log, LinesAreWrittenWholeThroughNulBytes) {
    // Built with false, this capture still lets lines reach stdout and stderr, which the captured
    // output below depends on.
    LogCapture loud(false);
    using namespace std::string_literals;
    ::testing::internal::CaptureStdout();
    printLine("a\0b"s);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a\0b\n"s);
    ::testing::internal::CaptureStderr();
    // System lines print as "[level] category: text"; the logger line with an empty category drops
    // the category and its colon.
    systemLog(LogLevel::Warning, "c\0d"s, "e\0f"s);
    loggerLog(LogLevel::Error, {}, "g\0h"s);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[warning] c\0d: e\0f\n[error] g\0h\n"s);
}

}  // namespace
}  // namespace foundation
