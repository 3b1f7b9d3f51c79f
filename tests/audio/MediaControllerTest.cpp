// The lock-screen controller driven by players from JavaScript: which
// player holds the controls, the now-playing keys, the six commands and
// their handlers, live streams, and the artwork download tokens (the later
// request wins; a failing URL is not fetched again for the same item).
#include <thread>

#include "audio/MediaController.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/MPRemoteCommandCenter.h"
#include "tests/audio/PlayerJsSupport.h"
#include "tests/queueplayer/TestSupport.h"

namespace {

using namespace playertest;
using namespace platform;
using platform::testing::ScriptedMedia;
using platform::testing::ScriptedRemote;

// Each test starts with p on a.mp3 and q on b.mp3, both 180 seconds long, plus a tagged file, a
// live source with no duration, and remote commands freshly reset.
class MediaControllerTest : public PlayerJsTest {
protected:
    MediaControllerTest() {
        ScriptedRemote::reset();
        ScriptedMedia m;
        m.duration = 180.0;
        platform.addMedia("https://example.test/a.mp3", m);
        platform.addMedia("https://example.test/b.mp3", m);
        ScriptedMedia tagged = m;
        // Only the tagged media gets common metadata, giving a file whose own title and artist can
        // appear when the player brings none.
        for (const auto& [key, value] : {std::pair{"title", "Tagged"}, std::pair{"artist", "Tagger"}}) {
            AVMetadataItem item;
            item.commonKey = key;
            item.value = value;
            tagged.commonMetadata.push_back(item);
        }
        platform.addMedia("https://example.test/tagged.mp3", tagged);
        ScriptedMedia live;
        live.duration = std::nullopt;
        platform.addMedia("https://example.test/live", live);
        run("globalThis.p = new A.AudioPlayer({ uri: 'https://example.test/a.mp3' }, 100000, false, 0);"
            "globalThis.q = new A.AudioPlayer({ uri: 'https://example.test/b.mp3' }, 100000, false, 0);");
        // The 10 ms let both players' assets load before any test puts them on the lock screen.
        advance(10);
    }
    // Both players give up the controls, so now-playing info and command handlers do not carry
    // over into the next test.
    ~MediaControllerTest() override {
        js("p.clearLockScreenControls(); q.clearLockScreenControls();");
        ScriptedRemote::reset();
    }
    // Returns an empty dictionary when nothing is playing, so key lookups and counts need no check
    // for a value.
    static Dictionary info() {
        return MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo().value_or(Dictionary{});
    }
    static std::shared_ptr<MPRemoteCommandCenter> center() { return MPRemoteCommandCenter::sharedCommandCenter(); }
    // Returns -1 when JavaScript reported nothing, which no EXPECT_NEAR around an actual position
    // would accept.
    double currentTime(const char* player) {
        js(std::string("report(") + player + ".currentTime)");
        auto values = take();
        return values.empty() ? -1 : *values.back().asDouble();
    }
};

TEST_F(MediaControllerTest, ActivePlayerOwnsTheControlsAndTheNowPlayingKeys) {
    // Twice: the handlers are replaced, not added.
    js("p.setActiveForLockScreen(true, { title: 'A', artist: 'Artist' }, { showSeekForward: true });"
       "p.setActiveForLockScreen(true, { title: 'A', artist: 'Artist' }, { showSeekForward: true }); p.play();");
    advance(1000);
    auto now = info();
    EXPECT_EQ(now[MPMediaItemPropertyTitle], Value("A"));
    EXPECT_EQ(now[MPMediaItemPropertyPlaybackDuration], Value(180.0));
    EXPECT_EQ(now[MPNowPlayingInfoPropertyMediaType], Value(1));
    EXPECT_EQ(now[MPNowPlayingInfoPropertyPlaybackRate], Value(1.0));
    EXPECT_TRUE(center()->skipForwardCommand()->isEnabled());
    EXPECT_FALSE(center()->skipBackwardCommand()->isEnabled());
    EXPECT_TRUE(center()->changePlaybackPositionCommand()->isEnabled());

    // After 1000 ms of playback the position is about 1 second, so a 10-second skip lands near 11.
    EXPECT_EQ(ScriptedRemote::pressSkip(center()->skipForwardCommand(), 10), MPRemoteCommandHandlerStatus::Success);
    advance(10);
    EXPECT_NEAR(currentTime("p"), 11.0, 0.05);
    EXPECT_EQ(ScriptedRemote::press(center()->pauseCommand()), MPRemoteCommandHandlerStatus::Success);
    advance(10);
    js("report(p.playing); p.updateLockScreenMetadata({ title: 'A2' });");
    // The remote pause works through the player's handler: JavaScript sees the player stopped, and
    // the rate drops to 0.
    EXPECT_EQ(take(), std::vector<Value>{Value(false)});
    EXPECT_EQ(info()[MPNowPlayingInfoPropertyPlaybackRate], Value(0.0));
    // Only the title changed: the artist stays.
    EXPECT_EQ(info()[MPMediaItemPropertyTitle], Value("A2"));
    EXPECT_EQ(info()[MPMediaItemPropertyArtist], Value("Artist"));

    // Another player takes over; p's updates no longer count.
    js("q.setActiveForLockScreen(true, { title: 'B' }); p.updateLockScreenMetadata({ title: 'stale' });");
    // Once q holds the controls, p's update is ignored, and the skip-forward button turns off
    // because q's options do not ask for it.
    EXPECT_EQ(info()[MPMediaItemPropertyTitle], Value("B"));
    EXPECT_FALSE(center()->skipForwardCommand()->isEnabled());

    js("q.clearLockScreenControls()");
    EXPECT_FALSE(MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo().has_value());
    EXPECT_FALSE(center()->playCommand()->isEnabled());
    // With the controls cleared, no handler is installed, so pressing the button returns no status
    // at all.
    EXPECT_EQ(ScriptedRemote::press(center()->playCommand()), std::nullopt);
}

// A player taking the lock screen over from another shows none of the
// other's title, artist, album or artwork, whatever metadata it brings.
TEST_F(MediaControllerTest, APlayerTakingOverShowsNothingOfThePreviousOne) {
    queueplayer::testsupport::LoopbackServer server;
    server.serve("/art.png", queueplayer::testsupport::pngData(2, 3));
    // One case with no metadata, one with only a title and one with only an artist: whichever
    // fields q leaves out must not fall back to p's.
    for (const char* metadata : {"undefined", "{ title: 'B' }", "{ artist: 'Other' }"}) {
        SCOPED_TRACE(metadata);
        js("p.setActiveForLockScreen(true, { title: 'A', artist: 'Artist', albumTitle: 'Album', artworkUrl: '" +
           server.url("/art.png") + "' });");
        ASSERT_EQ(info().count(MPMediaItemPropertyArtwork), 1u);
        js(std::string("q.setActiveForLockScreen(true, ") + metadata + ");");
        auto now = info();
        for (const auto& [key, stale] :
             {std::pair{MPMediaItemPropertyTitle, "A"}, std::pair{MPMediaItemPropertyArtist, "Artist"},
              std::pair{MPMediaItemPropertyAlbumTitle, "Album"}}) {
            EXPECT_NE(now[key], Value(stale)) << key;
        }
        EXPECT_EQ(now.count(MPMediaItemPropertyArtwork), 0u);
        // The duration still shows because it is taken from q's own item, which is 180 seconds
        // long.
        EXPECT_EQ(now[MPMediaItemPropertyPlaybackDuration], Value(180.0));
        js("q.clearLockScreenControls()");
    }
}

TEST_F(MediaControllerTest, WithoutMetadataTheFilesOwnTagsAreShown) {
    // Right after the player is made (its asset still loading) and once it
    // has loaded.
    for (int loadedMs : {0, 100}) {
        SCOPED_TRACE(loadedMs);
        js("globalThis.t = new A.AudioPlayer({ uri: 'https://example.test/tagged.mp3' }, 100000, false, 0);");
        advance(loadedMs);
        js("t.setActiveForLockScreen(true);");
        advance(100);
        EXPECT_EQ(info()[MPMediaItemPropertyTitle], Value("Tagged"));
        EXPECT_EQ(info()[MPMediaItemPropertyArtist], Value("Tagger"));
        // A file without tags that replaces it shows none of them.
        js("t.replace({ uri: 'https://example.test/b.mp3' });");
        advance(100);
        // Replacing the item clears the tags taken from the old file instead of keeping them.
        EXPECT_EQ(info().count(MPMediaItemPropertyTitle), 0u);
        EXPECT_EQ(info().count(MPMediaItemPropertyArtist), 0u);
        js("t.clearLockScreenControls(); t.release();");
    }
}

// Without options, liveness follows the item's missing duration; options without the flag mean not
// live; the flag marks an item with a known duration as live.
TEST_F(MediaControllerTest, LiveStreamsHaveNoDurationOrPosition) {
    struct Case {
        const char* name;
        const char* source;
        const char* options;
        bool live;
    } cases[] = {
        {"indefinite duration without options", "https://example.test/live", "undefined", true},
        {"options without the flag count as not live", "https://example.test/live", "{}", false},
        {"the flag wins over the duration", "https://example.test/a.mp3", "{ isLiveStream: true }", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRemote::reset();
        js(std::string("p.replace({ uri: '") + c.source + "' });");
        advance(10);
        js(std::string("p.setActiveForLockScreen(true, undefined, ") + c.options + ");");
        auto now = info();
        EXPECT_EQ(now.count(MPMediaItemPropertyPlaybackDuration), c.live ? 0u : 1u);
        EXPECT_EQ(now.count(MPNowPlayingInfoPropertyElapsedPlaybackTime), c.live ? 0u : 1u);
        EXPECT_EQ(now.count(MPNowPlayingInfoPropertyIsLiveStream), c.live ? 1u : 0u);
        // Seeking is turned off for live items, since they have no position to seek to.
        EXPECT_EQ(center()->changePlaybackPositionCommand()->isEnabled(), !c.live);
        js("p.clearLockScreenControls()");
    }
}

// Without options the live flag follows the item once it has loaded, also
// for a player put on the lock screen while its item still loads.
TEST_F(MediaControllerTest, LiveFlagOfAPlayerActivatedWhileLoading) {
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        ScriptedMedia slow;
        slow.loadDelay = std::chrono::milliseconds(50);
        slow.duration = live ? std::nullopt : std::optional<double>(180.0);
        // A 50 ms load delay means setActiveForLockScreen runs before the duration is known;
        // advancing 100 ms goes past the load.
        platform.addMedia("https://example.test/slow", slow);
        js("globalThis.n = new A.AudioPlayer({ uri: 'https://example.test/slow' }, 100000, false, 0);"
           "n.setActiveForLockScreen(true);");
        advance(100);
        auto now = info();
        EXPECT_EQ(now.count(MPMediaItemPropertyPlaybackDuration), live ? 0u : 1u);
        EXPECT_EQ(now.count(MPNowPlayingInfoPropertyElapsedPlaybackTime), live ? 0u : 1u);
        EXPECT_EQ(now.count(MPNowPlayingInfoPropertyIsLiveStream), live ? 1u : 0u);
        EXPECT_EQ(center()->changePlaybackPositionCommand()->isEnabled(), !live);
        js("n.clearLockScreenControls(); n.release();");
    }
}

TEST_F(MediaControllerTest, ArtworkOfTheLatestRequestAndNoRefetchOfAFailure) {
    queueplayer::testsupport::LoopbackServer server;
    server.serve("/small.png", queueplayer::testsupport::pngData(2, 3));
    server.serve("/large.png", queueplayer::testsupport::pngData(5, 7));
    // Two requests in a row: the image from the later URL (5 by 7) must be the one shown,
    // whichever download finishes first.
    js("p.setActiveForLockScreen(true, { title: 'A', artworkUrl: '" + server.url("/small.png") +
       "' }); p.updateLockScreenMetadata({ title: 'A', artworkUrl: '" + server.url("/large.png") + "' });");
    auto artwork = info()[MPMediaItemPropertyArtwork].object<MPMediaItemArtwork>();
    ASSERT_NE(artwork, nullptr);
    EXPECT_EQ(artwork->boundsSize().width, 5);
    EXPECT_EQ(artwork->boundsSize().height, 7);

    // A URL that answers no image is fetched once for this item, whatever
    // the updates that follow.
    const std::string missing = server.url("/missing.png");
    js("p.updateLockScreenMetadata({ title: 'A', artworkUrl: '" + missing + "' });");
    js("p.updateLockScreenMetadata({ title: 'A', artworkUrl: '" + missing + "' }); p.seekTo(5); p.play();");
    advance(500);
    // Two updates, a seek and playback all keep the same failing URL on the same item, yet it is
    // requested only once.
    EXPECT_EQ(server.requestCount("/missing.png"), 1);
    EXPECT_EQ(info().count(MPMediaItemPropertyArtwork), 1u);  // the earlier artwork stays

    // A new item tries again.
    js("p.replace({ uri: 'https://example.test/b.mp3' }); p.updateLockScreenMetadata({ artworkUrl: '" + missing +
       "' });");
    // After the item is replaced, the failure no longer counts, so the URL is requested again.
    EXPECT_GE(server.requestCount("/missing.png"), 2);
}

TEST_F(MediaControllerTest, ASupersededArtworkDownloadIsDropped) {
    // The first image comes slowly (five seconds) and is replaced as soon as
    // its request arrives: its download must not go on holding one of the
    // session's few transfer slots.
    queueplayer::testsupport::LoopbackServer server;
    queueplayer::testsupport::LoopbackServer::Delivery trickle;
    trickle.trickleBytes = 4096;
    server.serve("/slow.png", std::string(trickle.trickleBytes * 50, 'x'), trickle, "image/png");
    server.serve("/b.png", queueplayer::testsupport::pngData(5, 7));
    // The superseding update is queued on the JavaScript thread only after the slow request has
    // reached the server, so the slow download is already under way when it is replaced.
    std::thread replace([&] {
        server.waitForRequest("/slow.png");
        auto host = h.factory->hostInstance();
        const std::string source =
            "p.updateLockScreenMetadata({ title: 'A', artworkUrl: '" + server.url("/b.png") + "' });";
        host->jsThread()->async([host, source] { host->runtime()->evaluate(source, "test-input.js"); });
    });
    js("p.setActiveForLockScreen(true, { title: 'A', artworkUrl: '" + server.url("/slow.png") + "' });");
    replace.join();
    // Evaluating nothing lets the update queued from the other thread run before the artwork is
    // checked.
    js("");
    auto artwork = info()[MPMediaItemPropertyArtwork].object<MPMediaItemArtwork>();
    ASSERT_NE(artwork, nullptr);
    EXPECT_EQ(artwork->boundsSize().width, 5);
    // The slow body was never sent to the end, which shows its download was cancelled rather than
    // left running.
    EXPECT_FALSE(server.deliveredToTheEnd("/slow.png"));
}

}  // namespace
