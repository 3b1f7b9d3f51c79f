// Runs the built application: the sample bundle's demo, and copies of the
// executable beside a missing or broken bundle.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/app/NSBundle.h"

namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    int status = -1;  // wait status
    std::string output;  // standard output and error

    bool exited() const { return WIFEXITED(status); }
    int exitCode() const { return WEXITSTATUS(status); }
};

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Sanitizer settings for the application under the sanitizer builds, added
// to what the test run already sets. They name what the system libraries do
// that is no fault of ours: GLib's library constructor keeps a buffer for
// the process; JavaScriptCore, built without type information, releases its
// shared pointers through our instrumented copy of the standard library's
// code, which cannot check their types.
std::string sanitizerEnvironment() {
    auto suppressions = [](const char* name, const char* text) {
        const fs::path file = fs::path(::testing::TempDir()) / name;
        std::ofstream(file) << text;
        return "suppressions=" + file.string();
    };
    auto with = [](const char* name, const std::string& extra) {
        const char* current = std::getenv(name);
        std::string value = current && *current ? std::string(current) + ":" + extra : extra;
        return std::string(name) + "=" + shellQuoted(value) + " ";
    };
    return with("LSAN_OPTIONS", suppressions("shell-app-lsan.supp", "leak:_dl_init\n")) +
           with("ASAN_OPTIONS", "fast_unwind_on_malloc=0") +
           with("UBSAN_OPTIONS", suppressions("shell-app-ubsan.supp", "vptr:shared_ptr_base.h\n"));
}

ProcessRun runProcess(const fs::path& executable, const std::string& arguments = {}) {
    ProcessRun result;
    std::string command =
        sanitizerEnvironment() + shellQuoted(executable.string()) + " " + arguments + " 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

TEST(ShellAppExecutable, RunsTheSampleDemoAndEndsWithSuccess) {
    auto result = runProcess(CORVESSA_APP_EXECUTABLE, "corvessa://from-test not-a-link");

    ASSERT_TRUE(result.exited()) << result.output;
    EXPECT_EQ(result.exitCode(), 0) << result.output;
    for (const char* line : {
             "[sample] application \"main\" running in root view 1",
             "[sample] native module \"Ambrelo\" loaded: true",
             "[sample] LinkingManager.getInitialURL() resolved: null",
             "[sample] done",
             "Ignoring an argument that is not a URL: not-a-link",
         })
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
}

TEST(ShellAppExecutable, BundleHoldsTheInformationPropertyList) {
    auto bundle = platform::NSBundle::bundleWithPath(fs::path(CORVESSA_APP_EXECUTABLE).parent_path());
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->pathForResource("main", "jsbundle").has_value());
    for (const char* key : {"CFBundleIdentifier", "CFBundleName", "NSMicrophoneUsageDescription"}) {
        auto value = bundle->objectForInfoDictionaryKey(key);
        ASSERT_TRUE(value.has_value()) << key;
        ASSERT_NE(value->asString(), nullptr) << key;
        EXPECT_FALSE(value->asString()->empty()) << key;
    }
}

// A copy of the executable in a folder of its own is an application bundle
// whose main.jsbundle the test writes (or leaves out).
class ShellAppBundleFailure : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("shell-app-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(CORVESSA_APP_EXECUTABLE, dir_ / "Corvessa");
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessRun runWithBundle(const std::optional<std::string>& source) {
        if (source) std::ofstream(dir_ / "main.jsbundle") << *source;
        return runProcess(dir_ / "Corvessa");
    }

    fs::path dir_;
};

TEST_F(ShellAppBundleFailure, ReportedOnTheLogAndTheProcessExitsWithFailure) {
    const struct {
        const char* name;
        std::optional<std::string> source;
        std::vector<std::string> expected;
    } cases[] = {
        {"missing", std::nullopt, {"No bundle URL present"}},
        {"syntax error", "// one\n// two\nconst = 3;\n", {"main.jsbundle:3"}},
        {"uncaught exception", "'use strict';\n\nthrow new Error('broken at start');\n",
         {"broken at start", "main.jsbundle:3"}},
        {"application never registered", "AppRegistry.registerRunnable('other', () => {});\n",
         {"\"main\" has not been registered"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "main.jsbundle");
        auto result = runWithBundle(c.source);

        ASSERT_TRUE(result.exited()) << "ended by a signal\n" << result.output;
        EXPECT_NE(result.exitCode(), 0) << result.output;
        EXPECT_NE(result.output.find("[error] javascript:"), std::string::npos) << result.output;
        for (const auto& text : c.expected) EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    }
}

}  // namespace
