// Runs the built application: the sample bundle's demo, which plays the
// tones of the application bundle through the GStreamer backend into a WAV
// file, and copies of the executable beside a missing or broken bundle or a
// missing tone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/NSBundle.h"

namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    int status = -1;     // wait status
    std::string output;  // standard output and error

    bool exited() const { return WIFEXITED(status); }
    int exitCode() const { return WEXITSTATUS(status); }
};

// A path in the temporary folder that no other run of these tests uses at
// the same time (other build trees run them too).
fs::path scratchPath(const std::string& name) {
    return fs::path(::testing::TempDir()) / ("shell-app-" + std::to_string(getpid()) + "-" + name);
}

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// environment: "NAME=value " assignments for the child, already quoted.
ProcessRun runProcess(const fs::path& executable, const std::string& arguments = {},
                      const std::string& environment = {}) {
    ProcessRun result;
    // The child inherits the sanitizer settings of this test program, which
    // name the suppression files of tests/.
    std::string command = environment + shellQuoted(executable.string()) + " " + arguments + " 2>&1 </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

// The GStreamer backend renders into this WAV file: as fast as decoding
// allows, and without a sound device.
std::string wavOutputEnvironment(const fs::path& file) {
    return "CORVESSA_AUDIO_OUTPUT=" + shellQuoted("wav:" + file.string()) + " ";
}

// One line the sample bundle prints per player event:
// "[sample] event <name> <JSON body>".
struct PrintedEvent {
    std::string name;
    nlohmann::json body;
};

std::vector<PrintedEvent> printedEvents(const std::string& output) {
    constexpr std::string_view marker = "[sample] event ";
    std::vector<PrintedEvent> events;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find(marker);
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + marker.size());
        if (rest.starts_with('"')) continue;  // the linking manager's "url" events
        auto space = rest.find(' ');
        events.push_back(
            {rest.substr(0, space),
             nlohmann::json::parse(space == std::string::npos ? "" : rest.substr(space + 1), nullptr, false)});
    }
    return events;
}

std::vector<nlohmann::json> bodiesOf(const std::vector<PrintedEvent>& events, std::string_view name) {
    std::vector<nlohmann::json> bodies;
    for (const auto& event : events)
        if (event.name == name) bodies.push_back(event.body);
    return bodies;
}

TEST(ShellAppExecutable, PlaysTheBundledTonesThroughAndEndsWithSuccess) {
    const fs::path wav = scratchPath("output.wav");
    fs::remove(wav);
    auto result = runProcess(CORVESSA_APP_EXECUTABLE, "corvessa://from-test not-a-link", wavOutputEnvironment(wav));

    ASSERT_TRUE(result.exited()) << result.output;
    EXPECT_EQ(result.exitCode(), 0) << result.output;
    for (const char* line : {
             "[sample] application \"main\" running in root view 1",
             "[sample] native module \"Ambrelo\" loaded: true",
             "[sample] LinkingManager.getInitialURL() resolved: null",
             "[sample] event \"url\": corvessa://from-test",
             "Ignoring an argument that is not a URL: not-a-link",
             "[sample] done",
         })
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;

    const auto events = printedEvents(result.output);
    for (const auto& event : events) EXPECT_FALSE(event.body.is_discarded()) << event.name << "\n" << result.output;
    EXPECT_TRUE(bodiesOf(events, "playback-error").empty()) << result.output;

    // The three tones become active in queue order, each with its metadata.
    std::vector<std::pair<int, std::string>> active;
    for (const auto& body : bodiesOf(events, "playback-active-track-changed")) {
        if (!body.contains("track")) continue;
        EXPECT_EQ(body["track"].value("artist", ""), "Corvessa");
        EXPECT_FALSE(body["track"].value("title", "").empty());
        active.emplace_back(body.value("index", -1), fs::path(body["track"].value("url", "")).filename().string());
    }
    const std::vector<std::pair<int, std::string>> expectedActive{
        {0, "tone-a.wav"}, {1, "tone-b.wav"}, {2, "tone-c.wav"}};
    EXPECT_EQ(active, expectedActive) << result.output;

    // Playing, then ended right before the queue's end, at the last tone's end.
    std::vector<std::string> states;
    size_t statesBeforeEnd = 0;
    for (const auto& event : events) {
        if (event.name == "playback-state") states.push_back(event.body.value("state", ""));
        if (event.name == "playback-queue-ended" && statesBeforeEnd == 0) statesBeforeEnd = states.size();
    }
    EXPECT_NE(std::find(states.begin(), states.end(), "playing"), states.end()) << result.output;
    ASSERT_GT(statesBeforeEnd, 0u) << "no playback-queue-ended\n" << result.output;
    EXPECT_EQ(states[statesBeforeEnd - 1], "ended") << result.output;
    const auto ended = bodiesOf(events, "playback-queue-ended").front();
    EXPECT_EQ(ended.value("track", -1), 2);
    EXPECT_NEAR(ended.value("position", 0.0), 1.5, 0.1);

    // Then the first tone through the audio module's player and the other
    // two through its playlist, each played to its end.
    EXPECT_NE(result.output.find("[sample] AudioPlaylist trackChanged {\"currentIndex\":1,\"previousIndex\":0}"),
              std::string::npos)
        << result.output;
    for (const char* finished :
         {"[sample] AudioPlayer playbackStatusUpdate {", "[sample] AudioPlaylist playlistStatusUpdate {"}) {
        bool found = false;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            found = found || (line.find(finished) != std::string::npos &&
                              line.find("\"didJustFinish\":true") != std::string::npos);
        EXPECT_TRUE(found) << finished << "\n" << result.output;
    }

    // Each tone rewrites the output file: it holds the last one, 1.5 s of
    // 44.1 kHz stereo 16-bit samples.
    ASSERT_TRUE(fs::exists(wav)) << result.output;
    EXPECT_GE(fs::file_size(wav), 44100u * 2 * 2 * 3 / 2);
    fs::remove(wav);

    // Then a second recorded from the input, in a file of its own.
    const std::string recorded = "[sample] recorded ";
    const auto at = result.output.find(recorded);
    ASSERT_NE(at, std::string::npos) << result.output;
    const auto from = at + recorded.size();
    const fs::path file =
        result.output.substr(from, result.output.find(": AAC in MPEG-4, 44100 Hz, mono, 1.0", from) - from);
    EXPECT_EQ(file.parent_path().filename(), "Ambrelo") << result.output;
    EXPECT_GT(fs::file_size(file), 0u) << result.output;
    fs::remove(file);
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
        dir_ = scratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(CORVESSA_APP_EXECUTABLE, dir_ / "Corvessa");
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessRun runWithBundle(const std::optional<std::string>& source) {
        if (source) std::ofstream(dir_ / "main.jsbundle") << *source;
        return runProcess(dir_ / "Corvessa");
    }

    // The sample bundle, with the application's tones except those left out.
    ProcessRun runSampleWithout(const std::vector<std::string>& missingTones) {
        const fs::path app = fs::path(CORVESSA_APP_EXECUTABLE).parent_path();
        fs::copy_file(app / "main.jsbundle", dir_ / "main.jsbundle");
        fs::copy(app / "Sounds.bundle", dir_ / "Sounds.bundle");
        for (const auto& tone : missingTones) fs::remove(dir_ / "Sounds.bundle" / tone);
        return runProcess(dir_ / "Corvessa", {}, wavOutputEnvironment(dir_ / "output.wav"));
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
        {"uncaught exception",
         "'use strict';\n\nthrow new Error('broken at start');\n",
         {"broken at start", "main.jsbundle:3"}},
        {"application never registered",
         "AppRegistry.registerRunnable('other', () => {});\n",
         {"\"main\" has not been registered"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "main.jsbundle");
        auto result = runWithBundle(c.source);

        ASSERT_TRUE(result.exited()) << "ended by a signal\n" << result.output;
        EXPECT_NE(result.exitCode(), 0) << result.output;
        EXPECT_NE(result.output.find("[error] javascript:"), std::string::npos) << result.output;
        for (const auto& text : c.expected)
            EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    }
}

TEST_F(ShellAppBundleFailure, PlaybackErrorEndsTheSampleWithFailure) {
    auto result = runSampleWithout({"tone-b.wav"});

    ASSERT_TRUE(result.exited()) << "ended by a signal\n" << result.output;
    EXPECT_EQ(result.exitCode(), 1) << result.output;
    const auto events = printedEvents(result.output);
    EXPECT_FALSE(bodiesOf(events, "playback-error").empty()) << result.output;
    EXPECT_TRUE(bodiesOf(events, "playback-queue-ended").empty()) << result.output;
    EXPECT_NE(result.output.find("[sample] failed: playback error"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("[sample] done"), std::string::npos) << result.output;
}

}  // namespace
