// The media controls on a private session bus: what playerctl and a plain
// bus client see of the now-playing dictionary, and which remote commands
// their requests press.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/Dispatch.h"
#include "foundation/Url.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/app/UIImage.h"
#include "platform/mpris/MprisBridge.h"
#include "platform/mpris/MprisCommands.h"
#include "platform/mpris/MprisObject.h"
#include "tests/mpris/BusProbe.h"
#include "tests/mpris/TestArtwork.h"

namespace platform::mpris {
namespace {

using foundation::Dictionary;
using testsupport::metadataText;
using testsupport::playerctl;

// A fixed now-playing dictionary in which only elapsed time and rate vary; the status checks below
// read rate 0 as paused and 1 as playing. The 643.5 s duration appears on the bus as 643500000 µs.
Dictionary blueTrain(double elapsed, double rate) {
    return {{MPMediaItemPropertyTitle, "Blue Train"},
            {MPMediaItemPropertyArtist, "John Coltrane"},
            {MPMediaItemPropertyAlbumTitle, "Blue Train (1957)"},
            {MPMediaItemPropertyPlaybackDuration, 643.5},
            {MPNowPlayingInfoPropertyElapsedPlaybackTime, elapsed},
            {MPNowPlayingInfoPropertyPlaybackRate, rate}};
}

std::string printed(GVariant* value) {
    if (!value) return "<none>";
    gchar* text = g_variant_print(value, FALSE);
    std::string result = text;
    g_free(text);
    g_variant_unref(value);
    return result;
}

class MprisBusTest : public ::testing::Test {
protected:
    // One handler call as recorded by the fixture's handlers.
    struct Press {
        std::string command;
        std::string kind;  // "plain", "skip" or "position"
        double value = 0;  // the skip interval or the position, in seconds
        // Whether the handler ran on the main thread.
        bool onMain = false;
    };

    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus: run under dbus-run-session";
        ASSERT_TRUE(probe.connected());
        // Every command of the center gets a recording handler; a test that wants some commands
        // unhandled replaces commands before startBridge.
        for (const auto& command : commands->allCommands()) handle(*command);
    }

    // Records the command's presses.
    MPRemoteCommandTargetToken handle(MPRemoteCommand& command) {
        // The name is captured by value at registration; the returned token lets a test remove
        // exactly this handler later.
        return command.addTargetWithHandler([this, name = command.name()](const MPRemoteCommandEvent& event) {
            Press press{name, "plain", 0, foundation::MainLoop::isMainThread()};
            // The event subclass decides the kind; any other event stays "plain" with value 0.
            if (auto* skip = dynamic_cast<const MPSkipIntervalCommandEvent*>(&event)) {
                press.kind = "skip";
                press.value = skip->interval();
            } else if (auto* change = dynamic_cast<const MPChangePlaybackPositionCommandEvent*>(&event)) {
                press.kind = "position";
                press.value = change->positionTime();
            }
            presses.push_back(press);
            return MPRemoteCommandHandlerStatus::Success;
        });
    }

    void TearDown() override {
        // bridge is null when the test was skipped or never started the bridge.
        if (bridge) bridge->stop();
    }

    void startBridge() {
        bridge = MprisBridge::start({info, commands});
        // busName() is set asynchronously, so the main queue and the probe are served until it is.
        ASSERT_TRUE(probe.waitUntil([&] { return bridge->busName().has_value(); }));
        busName = *bridge->busName();
    }

    std::string player(const char* property) { return printed(probe.get(busName, kPlayerInterface, property)); }
    // Returns one entry of the Metadata dictionary as text, or none when the key is absent.
    std::optional<std::string> metadata(const char* key) {
        GVariant* value = probe.get(busName, kPlayerInterface, "Metadata");
        auto text = metadataText(value, key);
        g_variant_unref(value);
        return text;
    }

    // Calls method, then Stop as a marker: the requests reach the main queue
    // in order, so once Stop is pressed the first request has had its turn.
    // The presses that request made.
    std::vector<Press> pressesOf(const char* method, GVariant* parameters = nullptr) {
        // Because the marker is itself the stop command, only the last press is popped; if the
        // method itself pressed stop, that earlier press stays in the result.
        presses.clear();
        EXPECT_EQ(probe.call(busName, kPlayerInterface, method, parameters), "");
        EXPECT_EQ(probe.call(busName, kPlayerInterface, "Stop"), "");
        EXPECT_TRUE(probe.waitUntil([&] { return !presses.empty() && presses.back().command == "stop"; }));
        if (!presses.empty()) presses.pop_back();
        return presses;
    }

    foundation::VirtualTime time;  // still: positions are exact
    std::shared_ptr<MPNowPlayingInfoCenter> info = std::make_shared<MPNowPlayingInfoCenter>();
    std::shared_ptr<MPRemoteCommandCenter> commands = std::make_shared<MPRemoteCommandCenter>();
    testsupport::BusProbe probe;
    std::unique_ptr<MprisBridge> bridge;
    std::string busName;
    std::vector<Press> presses;
};

TEST_F(MprisBusTest, PlayerctlShowsTheNowPlayingDictionary) {
    startBridge();
    EXPECT_EQ(playerctl({"status"}), "Stopped");

    info->setNowPlayingInfo(blueTrain(42, 1));
    EXPECT_EQ(playerctl({"metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}"}),
              "Blue Train|John Coltrane|Blue Train (1957)|643500000");
    EXPECT_EQ(playerctl({"status"}), "Playing");
    // The position moves on by the rate (playerctl adds the real time since
    // it asked, so it is read straight from the bus while playing).
    EXPECT_EQ(player("Position"), "42000000");
    // Virtual time moves 8 s at rate 1: 42 s + 8 s = 50 s, read as 50000000 µs.
    time.advance(foundation::seconds(8));
    EXPECT_EQ(player("Position"), "50000000");
    EXPECT_EQ(player("Rate"), "1.0");
    EXPECT_EQ(player("Volume"), "1.0");

    // Rate 0 reads as Paused, the position stops moving, and playerctl prints 50.25 s with six
    // decimals.
    info->setNowPlayingInfo(blueTrain(50.25, 0));
    EXPECT_EQ(playerctl({"status"}), "Paused");
    EXPECT_EQ(playerctl({"position"}), "50.250000");
    // With no dictionary the status returns to Stopped and trackid falls back to kNoTrackPath.
    info->setNowPlayingInfo(std::nullopt);
    EXPECT_EQ(playerctl({"status"}), "Stopped");
    EXPECT_EQ(metadata("mpris:trackid"), kNoTrackPath);

    // Root-interface properties in GVariant text form: strings quoted, booleans bare.
    const std::pair<const char*, const char*> root[] = {
        {"Identity", "'Corvessa'"},
        {"CanQuit", "false"},
        {"CanRaise", "false"},
        {"HasTrackList", "false"},
        {"SupportedUriSchemes", "['file', 'http', 'https']"},
    };
    for (const auto& [property, value] : root) {
        EXPECT_EQ(printed(probe.get(busName, kRootInterface, property)), value) << property;
    }
}

TEST_F(MprisBusTest, TextsThatAreNotUtf8AreRepaired) {
    startBridge();
    Dictionary latin1 = blueTrain(0, 0);
    latin1[MPMediaItemPropertyTitle] = "Caf\xe9";
    info->setNowPlayingInfo(latin1);
    // Only the title is repaired; the dictionary's other texts pass unchanged.
    EXPECT_EQ(metadata("xesam:title"), "Caf\xef\xbf\xbd");
    EXPECT_EQ(metadata("xesam:artist"), "John Coltrane");
}

TEST_F(MprisBusTest, TextsTooLongForTheBusAreCutAndThePlayerStaysOnIt) {
    // A bus message holds at most 128 MiB: a longer title had the bus drop
    // the connection, and the player was gone from the controls for good.
    startBridge();
    // A character that straddles the cut goes whole.
    const std::string kept(NowPlayingTracker::kMaxTextBytes - 1, 'a');
    Dictionary huge = blueTrain(0, 0);
    // kept is one byte short of the limit and is followed by a three-byte character, so the limit
    // falls inside that character and it is dropped whole, leaving exactly kept. The 130 << 20
    // bytes of padding push the input past the bus limit.
    huge[MPMediaItemPropertyTitle] = kept + "\xe2\x82\xac" + std::string(size_t(130) << 20, 'a');
    info->setNowPlayingInfo(std::move(huge));
    const auto title = metadata("xesam:title");
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, kept);
    EXPECT_EQ(metadata("xesam:artist"), "John Coltrane");

    // A normal update after the cut one still reaches the bus, and the name is still owned, so the
    // connection survived.
    info->setNowPlayingInfo(blueTrain(0, 1));
    EXPECT_EQ(metadata("xesam:title"), "Blue Train");
    EXPECT_TRUE(probe.nameHasOwner(busName));
}

TEST_F(MprisBusTest, ChangesAreSignalledAndJumpsAreSeeks) {
    startBridge();
    info->setNowPlayingInfo(blueTrain(10, 1));
    // Waits for the PlaybackStatus change and expects exactly one entry.
    ASSERT_TRUE(probe.waitUntil([&] { return !probe.changes("PlaybackStatus").empty(); }));
    EXPECT_EQ(probe.changes("PlaybackStatus"), std::vector<std::string>{"'Playing'"});
    const auto firstTrack = metadata("mpris:trackid");

    probe.clearSignals();
    // Same track with elapsed jumping from 10 to 100 s: Seeked carries the new position in µs,
    // 100000000.
    info->setNowPlayingInfo(blueTrain(100, 1));
    ASSERT_TRUE(probe.waitUntil([&] { return !probe.signals().empty(); }));
    ASSERT_EQ(probe.signals().size(), 1u);  // a seek within the track changes no property
    EXPECT_EQ(probe.signals()[0].member, "Seeked");
    // printed consumes a reference, so one is added to keep the recorded arguments valid for
    // clearSignals.
    EXPECT_EQ(printed(g_variant_ref(probe.signals()[0].arguments)), "(100000000,)");

    probe.clearSignals();
    Dictionary next = blueTrain(0, 1);
    next[MPMediaItemPropertyTitle] = "Moment's Notice";
    // A new title makes a new track, so the trackid changes and the jump from 100 s to 0 counts as
    // a Metadata change, not a seek.
    info->setNowPlayingInfo(next);
    ASSERT_TRUE(probe.waitUntil([&] { return !probe.changes("Metadata").empty(); }));
    EXPECT_NE(metadata("mpris:trackid"), firstTrack);
    EXPECT_EQ(metadata("xesam:title"), "Moment's Notice");
    for (const auto& signal : probe.signals()) EXPECT_NE(signal.member, "Seeked");
}

TEST_F(MprisBusTest, PlayerctlRequestsPressTheCommandsOnTheMainThread) {
    startBridge();
    info->setNowPlayingInfo(blueTrain(42, 0));
    struct Case {
        std::vector<std::string> args;
        const char* command;
        const char* kind;
        double value;
    };
    // Relative positions are taken from 42 s: 5+ gives 47, and 50- would give -8, which ends up at
    // 0.
    const Case cases[] = {
        {{"play"}, "play", "plain", 0},
        {{"pause"}, "pause", "plain", 0},
        {{"play-pause"}, "togglePlayPause", "plain", 0},
        {{"stop"}, "stop", "plain", 0},
        {{"next"}, "nextTrack", "plain", 0},
        {{"previous"}, "previousTrack", "plain", 0},
        {{"position", "30"}, "changePlaybackPosition", "position", 30},
        {{"position", "5+"}, "changePlaybackPosition", "position", 47},
        {{"position", "50-"}, "changePlaybackPosition", "position", 0},
    };
    // Each playerctl request must press exactly one command, and on the main thread, even though
    // it arrives over the bus.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        presses.clear();
        // playerctl must exit successfully; its output is not checked here.
        ASSERT_TRUE(playerctl(c.args));
        ASSERT_TRUE(probe.waitUntil([&] { return !presses.empty(); }));
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses[0].command, c.command);
        EXPECT_EQ(presses[0].kind, c.kind);
        EXPECT_DOUBLE_EQ(presses[0].value, c.value);
        EXPECT_TRUE(presses[0].onMain);
    }
}

TEST_F(MprisBusTest, SeeksSkipWhenPositionChangesAreOff) {
    startBridge();
    info->setNowPlayingInfo(blueTrain(42, 0));
    commands->changePlaybackPositionCommand()->setEnabled(false);
    struct Case {
        gint64 offset;
        const char* command;
        double interval;
    };
    // Offsets are in µs: 15000000 is a 15 s skip forward and -2500000 a 2.5 s skip back; the
    // interval is positive in both directions.
    for (const Case& c : {Case{15'000'000, "skipForward", 15}, Case{-2'500'000, "skipBackward", 2.5}}) {
        auto pressed = pressesOf("Seek", g_variant_new("(x)", c.offset));
        ASSERT_EQ(pressed.size(), 1u) << c.offset;
        EXPECT_EQ(pressed[0].command, c.command);
        EXPECT_EQ(pressed[0].kind, "skip");
        EXPECT_DOUBLE_EQ(pressed[0].value, c.interval);
    }
    // A zero offset presses nothing.
    EXPECT_TRUE(pressesOf("Seek", g_variant_new("(x)", gint64(0))).empty());
}

TEST_F(MprisBusTest, SeeksStayWithinTheTrackAndPastItsEndGoToTheNext) {
    // The track is 643.5 s long and at 42 s.
    startBridge();
    info->setNowPlayingInfo(blueTrain(42, 0));
    struct Case {
        const char* name;
        gint64 offset;
        const char* command;
        double position;
    };
    // From 42 s, 601500000 µs lands exactly on 643.5 s, and one µs more is past the end, so it
    // goes to the next track. INT64_MAX must not wrap into a backward seek, and INT64_MIN ends at
    // the start.
    const Case cases[] = {
        {"to the very end", 601'500'000, "changePlaybackPosition", 643.5},
        {"past the end", 601'500'001, "nextTrack", 0},
        {"as far as can be", INT64_MAX, "nextTrack", 0},
        {"back as far as can be", INT64_MIN, "changePlaybackPosition", 0},
    };
    // The second pass turns position changes off: seeks within the track become skips, while seeks
    // past the end still press nextTrack.
    for (bool positionChanges : {true, false}) {
        commands->changePlaybackPositionCommand()->setEnabled(positionChanges);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (positionChanges ? "" : " by skipping"));
            auto pressed = pressesOf("Seek", g_variant_new("(x)", c.offset));
            ASSERT_EQ(pressed.size(), 1u);
            // For skips only the direction is checked, not the interval.
            if (!positionChanges && std::string(c.command) != "nextTrack") {
                EXPECT_EQ(pressed[0].command, c.offset > 0 ? "skipForward" : "skipBackward");
                continue;
            }
            EXPECT_EQ(pressed[0].command, c.command);
            EXPECT_DOUBLE_EQ(pressed[0].value, c.position);
        }
    }
    // Without any way to seek, a seek does nothing, past the end too.
    commands->skipForwardCommand()->setEnabled(false);
    commands->skipBackwardCommand()->setEnabled(false);
    // Position changes stay off from the loop's last pass, so with both skips disabled no seek
    // command is left and nextTrack is not pressed either.
    EXPECT_TRUE(pressesOf("Seek", g_variant_new("(x)", INT64_MAX)).empty());
}

TEST_F(MprisBusTest, DisabledCommandsAreNotPressedAndTheCapabilitiesFollow) {
    startBridge();
    info->setNowPlayingInfo(blueTrain(42, 0));
    struct Case {
        std::shared_ptr<MPRemoteCommand> command;
        const char* capability;
        const char* method;
    };
    const Case cases[] = {
        {commands->nextTrackCommand(), "CanGoNext", "Next"},
        {commands->previousTrackCommand(), "CanGoPrevious", "Previous"},
        {commands->playCommand(), "CanPlay", "Play"},
        {commands->pauseCommand(), "CanPause", "Pause"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        probe.clearSignals();
        c.command->setEnabled(false);
        // Disabling a command updates the capability at once and also emits a PropertiesChanged
        // carrying it.
        EXPECT_EQ(player(c.capability), "false");
        ASSERT_TRUE(probe.waitUntil([&] { return !probe.changes(c.capability).empty(); }));
        EXPECT_EQ(probe.changes(c.capability), std::vector<std::string>{"false"});
        // A request for a disabled command returns no D-Bus error, yet presses nothing.
        EXPECT_TRUE(pressesOf(c.method).empty());

        c.command->setEnabled(true);
        EXPECT_EQ(player(c.capability), "true");
        EXPECT_EQ(pressesOf(c.method).size(), 1u);
    }

    // Seeking: by changing the position or by skipping.
    commands->changePlaybackPositionCommand()->setEnabled(false);
    commands->skipForwardCommand()->setEnabled(false);
    commands->skipBackwardCommand()->setEnabled(false);
    EXPECT_EQ(player("CanSeek"), "false");
    EXPECT_TRUE(pressesOf("Seek", g_variant_new("(x)", gint64(1'000'000))).empty());
    commands->skipForwardCommand()->setEnabled(true);
    // Re-enabling only the forward skip is enough to make CanSeek true again.
    EXPECT_EQ(player("CanSeek"), "true");

    for (const auto& command : controlledCommands(*commands)) command->setEnabled(false);
    // CanControl falls to false only with every controlled command off; stop alone brings it back.
    EXPECT_EQ(player("CanControl"), "false");
    commands->stopCommand()->setEnabled(true);
    EXPECT_EQ(player("CanControl"), "true");
}

TEST_F(MprisBusTest, CommandsNobodyHandlesAreNotOffered) {
    // Every command starts enabled; an app that handles only some of them
    // (here play, pause, stop and the skips) is offered only those.
    commands = std::make_shared<MPRemoteCommandCenter>();
    // The fresh center replaces the fixture's before startBridge, so only the handlers added here
    // count.
    for (const auto& command : {commands->playCommand(), commands->pauseCommand(), commands->stopCommand()}) {
        handle(*command);
    }
    handle(*commands->skipForwardCommand());
    handle(*commands->skipBackwardCommand());
    startBridge();
    info->setNowPlayingInfo(blueTrain(42, 0));
    EXPECT_EQ(player("CanGoNext"), "false");
    EXPECT_EQ(player("CanGoPrevious"), "false");
    EXPECT_EQ(player("CanSeek"), "true");

    // A seek skips, the position change having no handler.
    auto pressed = pressesOf("Seek", g_variant_new("(x)", gint64(5'000'000)));
    // The position change has no handler here, so the 5 s seek presses skipForward.
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].command, "skipForward");

    // Play-pause without a toggle: play while paused, pause while playing.
    pressed = pressesOf("PlayPause");
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].command, "play");
    // Rate 1 now reads as playing, so PlayPause presses pause.
    info->setNowPlayingInfo(blueTrain(42, 1));
    pressed = pressesOf("PlayPause");
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].command, "pause");

    // A handler added later offers its command; its removal withdraws it.
    probe.clearSignals();
    // Adding this handler emits a CanGoNext change; the token later removes exactly this handler.
    auto token = handle(*commands->nextTrackCommand());
    ASSERT_TRUE(probe.waitUntil([&] { return !probe.changes("CanGoNext").empty(); }));
    EXPECT_EQ(player("CanGoNext"), "true");
    commands->nextTrackCommand()->removeTarget(token);
    EXPECT_EQ(player("CanGoNext"), "false");
}

TEST_F(MprisBusTest, RequestsOutsideTheTrackOrTheFeaturesAreRefused) {
    startBridge();
    info->setNowPlayingInfo(blueTrain(42, 0));
    const auto track = *metadata("mpris:trackid");
    struct Case {
        const char* name;
        std::string trackId;
        gint64 position;
        bool pressed;
    };
    // SetPosition is accepted only for the current trackid and from 0 to 643500000 µs inclusive;
    // other requests return no error and press nothing.
    const Case cases[] = {
        {"the current track", track, 100'000'000, true},
        {"its very end", track, 643'500'000, true},
        {"another track", "/corvessa/track/999", 100'000'000, false},
        {"before the start", track, -1, false},
        {"beyond the end", track, 643'500'001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pressed = pressesOf("SetPosition", g_variant_new("(ox)", c.trackId.c_str(), c.position));
        EXPECT_EQ(pressed.size(), c.pressed ? 1u : 0u);
    }

    // OpenUri, unlike SetPosition, is refused with a D-Bus error name.
    EXPECT_EQ(probe.call(busName, kPlayerInterface, "OpenUri", g_variant_new("(s)", "file:///tmp/a.mp3")),
              "org.freedesktop.DBus.Error.NotSupported");
    // Volume and Rate are read-only: Set fails with PropertyReadOnly, and both stay 1.0.
    for (const char* property : {"Volume", "Rate"}) {
        EXPECT_EQ(probe.call(busName, "org.freedesktop.DBus.Properties", "Set",
                             g_variant_new("(ssv)", kPlayerInterface, property, g_variant_new_double(0.5))),
                  "org.freedesktop.DBus.Error.PropertyReadOnly");
        EXPECT_EQ(player(property), "1.0");
    }
}

TEST_F(MprisBusTest, ArtworkWithPixelsIsShownAsAFile) {
    startBridge();
    Dictionary withArtwork = blueTrain(0, 1);
    withArtwork[MPMediaItemPropertyArtwork] = testsupport::pixelArtwork(16, 16);
    // Artwork with pixels is written out as a PNG file and offered as a file URL.
    info->setNowPlayingInfo(withArtwork);
    const auto url = metadata("mpris:artUrl");
    ASSERT_TRUE(url);
    const auto parsed = foundation::URL::parse(*url);
    ASSERT_TRUE(parsed && parsed->isFileURL());
    EXPECT_TRUE(std::filesystem::exists(parsed->path()));
    EXPECT_EQ(parsed->pathExtension(), "png");

    // An image built from a size alone gives no artUrl, and the earlier file is removed.
    withArtwork[MPMediaItemPropertyArtwork] = testsupport::artworkOf(std::make_shared<UIImage>(CGSize{16, 16}));
    info->setNowPlayingInfo(withArtwork);
    EXPECT_EQ(metadata("mpris:artUrl"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(parsed->path()));
}

TEST_F(MprisBusTest, ATakenNameGivesAnInstanceNameAndStopReleasesIt) {
    // The probe holds the well-known name first, so the bridge takes that name plus ".instance"
    // and the process id.
    ASSERT_TRUE(probe.ownName(kMprisBusName));
    startBridge();
    EXPECT_EQ(busName, std::string(kMprisBusName) + ".instance" + std::to_string(getpid()));
    EXPECT_EQ(printed(probe.get(busName, kRootInterface, "Identity")), "'Corvessa'");
    probe.releaseName(kMprisBusName);

    // stop clears isRunning and busName, and afterwards nobody owns the instance name on the bus.
    bridge->stop();
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_EQ(bridge->busName(), std::nullopt);
    EXPECT_FALSE(probe.nameHasOwner(busName));
}

}  // namespace
}  // namespace platform::mpris
