// From JavaScript to the desktop's media controls: the application runs a
// bundle that queues a track with a PNG artwork and later updates the
// now-playing artwork; the test reads what the bus shows. Run on a private
// session bus (dbus-run-session).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Url.h"
#include "platform/image/UIImageDecoding.h"
#include "platform/mpris/ArtworkFile.h"
#include "platform/mpris/MprisBridge.h"
#include "tests/mpris/BusProbe.h"
#include "tests/mpris/TestArtwork.h"

// Declared here for the parent environment that start copies into the child.
extern char** environ;

namespace platform::mpris {
namespace {

namespace fs = std::filesystem;
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// Queues one track with artwork; a remote play shows other artwork through
// updateNowPlayingMetadata, a remote stop ends the application.
constexpr const char* kBundle = R"JS(
const player = TurboModuleRegistry.getEnforcing('NativeVerdimo');
const events = new NativeEventEmitter(player);
const fail = (error) => { console.error('[test] failed: ' + error.message); __corvessa.exit(1); };
AppRegistry.registerRunnable('main', () => {
  setTimeout(() => __corvessa.exit(3), 60000);
  events.addListener('remote-play', () => {
    player.updateNowPlayingMetadata({ title: 'Updated', artwork: SECOND }).catch(fail);
  });
  events.addListener('remote-stop', () => player.reset().then(() => __corvessa.exit(0), fail));
  (async () => {
    await player.setupPlayer({});
    await player.updateOptions({
      capabilities: [player.CAPABILITY_PLAY, player.CAPABILITY_PAUSE, player.CAPABILITY_STOP],
    });
    await player.add([{ url: TRACK, title: 'Tone', artist: 'Test', artwork: FIRST }], -1);
    console.log('[test] queued');
  })().catch(fail);
});
)JS";

// Wraps text as a single-quoted JavaScript literal, escaping quotes and backslashes, so it's
// becomes 'it\'s'; every other character, newlines included, passes through unchanged.
std::string jsString(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "'";
}

class MprisAppTest : public ::testing::Test {
protected:
    // Each run gets its own directory keyed by process id, cleared first in case an earlier run
    // left one behind. The executable is copied into it so that the bundle written by start sits
    // beside the copy.
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
        dir = fs::path(::testing::TempDir()) / ("mpris-app-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(CORVESSA_APP_EXECUTABLE, dir / "Corvessa");
    }
    void TearDown() override {
        // A child that is still running, because the test did not reset pid, is killed and reaped
        // so that no process outlives the test; pid stays -1 when start never ran.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    void start(const std::string& first, const std::string& second) {
        const fs::path tone = fs::path(CORVESSA_APP_EXECUTABLE).parent_path() / "Sounds.bundle" / "tone-a.wav";
        // TRACK, FIRST and SECOND must precede kBundle, since its code names them.
        std::ofstream(dir / "main.jsbundle") << "const TRACK = " << jsString(tone.string()) << ";\n"
                                             << "const FIRST = " << jsString(first) << ";\n"
                                             << "const SECOND = " << jsString(second) << ";\n"
                                             << kBundle;
        std::string output = "CORVESSA_AUDIO_OUTPUT=wav:" + (dir / "out.wav").string();
        std::vector<std::string> environment{output};
        // environment owns the strings and envp only points into them, so both must live until
        // posix_spawn returns; the audio-output entry is added on top of the parent's variables.
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string executable = (dir / "Corvessa").string();
        char* argv[] = {executable.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = (dir / "log.txt").string();
        // The actions run in order in the child: the log is opened as descriptor 1 and then
        // duplicated onto 2, so stdout and stderr share one file, and stdin reads /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The child's combined output, attached to failed assertions to show what the application
    // printed.
    std::string log() const {
        std::ifstream in(dir / "log.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Gives none while Metadata cannot be read, for example before the application owns the bus
    // name; a dictionary without artUrl also gives none.
    std::optional<std::string> artUrl() {
        GVariant* value = probe.get(kMprisBusName, kPlayerInterface, "Metadata");
        if (!value) return std::nullopt;
        auto url = testsupport::metadataText(value, "mpris:artUrl");
        g_variant_unref(value);
        return url;
    }

    // The size of the picture an artUrl names, or none when it names none.
    static std::optional<CGSize> pictureSize(const std::string& url) {
        // Only file URLs are examined. The picture is decoded from disk, so the check is on the
        // pixels actually stored, not on the file name.
        auto parsed = foundation::URL::parse(url);
        if (!parsed || !parsed->isFileURL()) return std::nullopt;
        auto image = imageWithContentsOfFile(parsed->path());
        if (!image) return std::nullopt;
        return image->size();
    }

    fs::path dir;
    pid_t pid = -1;
    // Built with the fixture, before SetUp runs, so its context is the thread default for the
    // whole test.
    testsupport::BusProbe probe;
};

TEST_F(MprisAppTest, ArtworkOfATrackAndOfAMetadataUpdateReachesTheBus) {
    // The artwork files the bundle names: PNGs of two sizes.
    ArtworkFile firstFile(dir, "first"), secondFile(dir, "second");
    // Two distinct sizes (4x4 and 6x2) let each artUrl be tied to the picture it must show.
    auto first = firstFile.show(testsupport::pixelArtwork(4, 4));
    auto second = secondFile.show(testsupport::pixelArtwork(6, 2));
    ASSERT_TRUE(first && second);
    // The bundle gets plain paths, taken out of the file URLs that show returned.
    start(foundation::URL::parse(*first)->path(), foundation::URL::parse(*second)->path());

    std::optional<std::string> shown;
    // The wait also serves the probe; shown keeps the last read, so the check below uses the URL
    // that ended the wait.
    ASSERT_TRUE(probe.waitUntil([&] { return (shown = artUrl()).has_value(); })) << log();
    EXPECT_EQ(pictureSize(*shown), (CGSize{4, 4})) << *shown;

    // A remote Play triggers the bundle's remote-play listener, which sets the second artwork.
    EXPECT_EQ(probe.call(kMprisBusName, kPlayerInterface, "Play"), "") << log();
    std::optional<std::string> updated;
    ASSERT_TRUE(probe.waitUntil([&] {
        updated = artUrl();
        // Waits for a URL different from the first one, since the same URL would still name the
        // 4x4 picture.
        return updated && *updated != *shown;
    })) << log();
    EXPECT_EQ(pictureSize(*updated), (CGSize{6, 2})) << *updated;

    // Stop triggers the bundle's reset and exit(0); the child is reaped with WNOHANG inside the
    // wait, so the loop keeps running while it exits.
    EXPECT_EQ(probe.call(kMprisBusName, kPlayerInterface, "Stop"), "") << log();
    int status = 0;
    ASSERT_TRUE(probe.waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) << log();
    // Cleared so that TearDown does not kill or wait for a process already reaped.
    pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log();
}

}  // namespace
}  // namespace platform::mpris
