// Without a session bus the media controls stay in-process: finding the
// bus, and a bridge that does nothing when there is none or it is gone.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/Directories.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "platform/mpris/MprisBridge.h"
#include "platform/mpris/SessionBus.h"

namespace platform::mpris {
namespace {

namespace fs = std::filesystem;

size_t threadCount() {
    return size_t(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A listening-free unix socket file at path.
bool makeSocket(const fs::path& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

TEST(SessionBusTest, TheAddressComesFromTheEnvironmentOrTheRuntimeDirectory) {
    const auto root = foundation::temporaryDirectory() / "session-bus";
    fs::remove_all(root);
    const auto withSocket = root / "run,1";  // a comma must be escaped in an address
    const auto withFile = root / "file";
    const auto empty = root / "empty";
    for (const auto& dir : {withSocket, withFile, empty}) fs::create_directories(dir);
    ASSERT_TRUE(makeSocket(withSocket / "bus"));
    { std::ofstream(withFile / "bus") << "not a socket"; }

    struct Case {
        const char* name;
        const char* env;
        std::string runtimeDir;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        {"the environment's address wins", "unix:path=/x", withSocket.string(), "unix:path=/x"},
        {"the runtime directory's socket", nullptr, withSocket.string(),
         "unix:path=" + (root / "run%2C1" / "bus").string()},
        {"an empty address counts as none", "", withSocket.string(),
         "unix:path=" + (root / "run%2C1" / "bus").string()},
        {"a file that is no socket", nullptr, withFile.string(), std::nullopt},
        {"no socket", nullptr, empty.string(), std::nullopt},
        {"neither", nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionBusAddress(c.env, c.runtimeDir.empty() ? nullptr : c.runtimeDir.c_str()), c.address);
    }
}

// Run with no bus address in the environment and an empty runtime directory.
TEST(MprisNoBusTest, StartDoesNothing) {
    if (sessionBusAddress()) GTEST_SKIP() << "needs an environment without a session bus";
    auto info = std::make_shared<MPNowPlayingInfoCenter>();
    auto commands = std::make_shared<MPRemoteCommandCenter>();
    const size_t threadsBefore = threadCount();

    auto bridge = MprisBridge::start({info, commands});
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_EQ(bridge->busName(), std::nullopt);
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_EQ(info->observationCount("nowPlayingInfo"), 0u);
    EXPECT_EQ(commands->playCommand()->observationCount("enabled"), 0u);
    bridge->stop();
}

// Whether the environment's bus address names a socket file that is not there.
bool addressLeadsNowhere() {
    const std::string prefix = "unix:path=";
    const auto address = sessionBusAddress().value_or("");
    if (!address.starts_with(prefix)) return false;
    const auto path = address.substr(prefix.size());
    return !fs::exists(path.substr(0, path.find(',')));
}

// Run with a bus address that leads nowhere.
TEST(MprisUnreachableBusTest, TheBusThreadEndsQuietlyAndStopReturns) {
    if (!addressLeadsNowhere()) GTEST_SKIP() << "needs a bus address that leads nowhere";
    foundation::LogCapture log;
    auto bridge =
        MprisBridge::start({std::make_shared<MPNowPlayingInfoCenter>(), std::make_shared<MPRemoteCommandCenter>()});
    EXPECT_TRUE(bridge->isRunning());
    EXPECT_TRUE(foundation::MainLoop::runUntil(
        [&] { return log.contains(foundation::LogChannel::System, "no session bus"); }, foundation::seconds(30)));
    EXPECT_EQ(bridge->busName(), std::nullopt);
    bridge->stop();
    EXPECT_FALSE(bridge->isRunning());
}

}  // namespace
}  // namespace platform::mpris
