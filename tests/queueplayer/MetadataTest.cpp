// Metadata conversion for the metadata events, and now-playing updates with
// their artwork downloads.
#include <gtest/gtest.h>

#include "engine/NowPlayingInfoController.h"
#include "engine/QueuedAudioPlayer.h"
#include "engine/RemoteCommandController.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "queueplayer/Metadata.h"
#include "queueplayer/MetadataAdapter.h"
#include "queueplayer/Track.h"
#include "tests/queueplayer/TestSupport.h"
#include "tests/support/RecordingInfoCenter.h"

namespace queueplayer {
namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using platform::AVMetadataItem;
namespace md = platform::metadata;

// Builds an item with only its identifier and value set, so every other field (key, key space,
// common key, time) keeps its default.
AVMetadataItem item(const std::string& identifier, Value value) {
    AVMetadataItem item;
    item.identifier = identifier;
    item.value = std::move(value);
    return item;
}

// For each common key the test expects the value from the first matching item that carries a
// usable value, and items with identifiers outside the known lists are dropped.
TEST(MetadataAdapterTest, CommonKeysTakeTheFirstIdentifierThatHasAnItem) {
    std::vector<AVMetadataItem> items = {
        item(md::CommonIdentifierTitle, "Song"),
        item(md::CommonIdentifierArtist, "Band"),
        // The ID3 composer has no string value, so the iTunes one answers,
        // not the second ID3 item.
        item(md::IdentifierID3MetadataComposer, foundation::Data{1, 2}),
        item(md::IdentifierID3MetadataComposer, "Second ID3"),
        item(md::IdentifieriTunesMetadataComposer, "iTunes"),
        item(md::IdentifierQuickTimeMetadataComposer, "QuickTime"),
        item(md::IdentifieriTunesMetadataTrackSubTitle, "Sub"),
        item(md::IdentifierQuickTimeMetadataYear, "1999"),
        item(md::IdentifierID3MetadataTrackNumber, 7),
        item("id3/TXXX", "unknown"),
    };
    // Passing true leaves the "raw" entry out, so the whole dictionary can be compared. The
    // integer track number 7 comes back as the string "7", and the iTunes composer wins over the
    // QuickTime one listed after it.
    EXPECT_EQ(Value(MetadataAdapter::convertToCommonMetadata(items, true)), Value(Dictionary{{"title", "Song"},
                                                                                             {"artist", "Band"},
                                                                                             {"composer", "iTunes"},
                                                                                             {"subtitle", "Sub"},
                                                                                             {"creationYear", "1999"},
                                                                                             {"trackNumber", "7"}}));
    // Only unknown identifiers yield an empty dictionary, not a null value.
    EXPECT_EQ(Value(MetadataAdapter::convertToCommonMetadata({item("id3/TXXX", "x")}, true)), Value(Dictionary{}));
}

// Raw entries carry only the fields an item actually has, plus its time in seconds.
TEST(MetadataAdapterTest, RawItemsLeaveOutWhatIsMissing) {
    AVMetadataItem full = item(md::CommonIdentifierTitle, "Song");
    full.key = "TIT2";
    full.keySpace = "org.id3";
    full.commonKey = "title";
    // A time of 3 over a timescale of 2 is 3 / 2 = 1.5 seconds, the "time" expected below.
    full.time = platform::CMTime::make(3, 2);
    // This item has no value, key, key space or common key, so its raw entry is expected to hold
    // only {"time": 0.0}.
    AVMetadataItem bare;
    bare.identifier = "x/y";
    bare.time = platform::CMTime::make(0, 1);

    // Passing false adds the "raw" array, one entry per item in input order.
    auto common = MetadataAdapter::convertToCommonMetadata({full, bare}, false);
    EXPECT_EQ(
        common["raw"],
        Value(Array{
            Dictionary{
                {"time", 1.5}, {"value", "Song"}, {"key", "TIT2"}, {"commonKey", "title"}, {"keySpace", "org.id3"}},
            Dictionary{{"time", 0.0}},
        }));

    // An empty group still yields a dictionary holding an empty "raw" array.
    platform::AVTimedMetadataGroup empty;
    platform::AVTimedMetadataGroup titled;
    titled.items = {item(md::CommonIdentifierTitle, "Chapter")};
    // Each group converts separately, one result per group in the same order.
    auto grouped = MetadataAdapter::convertToGroupedMetadata({empty, titled});
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0], Value(Dictionary{{"raw", Array{}}}));
    EXPECT_EQ(grouped[1]["title"], Value("Chapter"));
    // The titled group's "raw" holds its single item.
    EXPECT_EQ(grouped[1]["raw"].asArray()->size(), 1u);
}

// Keeps every now-playing dictionary pushed to it, and reads their artwork.
class RecordingInfoCenter final : public ::testsupport::RecordingInfoCenter {
public:
    // The artwork width of every push (0 for a push without artwork).
    std::vector<double> artworkWidths() const {
        std::vector<double> widths;
        for (const auto& push : pushes()) widths.push_back(width(push));
        return widths;
    }
    // Reads the dictionary the center holds now, rather than the history of pushes.
    double currentArtworkWidth() const { return width(nowPlayingInfo()); }

private:
    // Gives 0 when there is no dictionary or no artwork object under the artwork key. Otherwise it
    // checks that the image matches the artwork's bounds and returns the bounds width.
    static double width(const std::optional<Dictionary>& info) {
        if (!info) return 0;
        auto artwork = Value(*info)[platform::MPMediaItemPropertyArtwork].object<platform::MPMediaItemArtwork>();
        if (!artwork) return 0;
        // The handler answers the same image for any size.
        auto image = std::dynamic_pointer_cast<platform::UIImage>(artwork->imageWithSize({1, 1}));
        // A failed check is reported but does not stop the width being returned.
        EXPECT_TRUE(image && image->size() == artwork->boundsSize());
        return artwork->boundsSize().width;
    }
};

// Each test gets its own scripted platform, loopback server and recording center, with the center
// wired into a fresh player through its now-playing controller.
class NowPlayingMetadata : public ::testing::Test {
protected:
    void update(const Dictionary& metadata) { Metadata::update(player, metadata); }

    platform::testing::ScriptedPlatform platform;
    testsupport::LoopbackServer server;
    // Declared before the player, so the center exists when the player's initializer passes it to
    // the controller.
    std::shared_ptr<RecordingInfoCenter> center = std::make_shared<RecordingInfoCenter>();
    std::shared_ptr<engine::QueuedAudioPlayer> player = engine::QueuedAudioPlayer::create(
        engine::NowPlayingInfoController::create(center), engine::RemoteCommandController::create());
};

// Later updates change only the keys they carry with a usable value, but an update without
// "artwork" removes the artwork shown.
TEST_F(NowPlayingMetadata, WritesOnlyWhatIsGivenAndRemovesArtworkWhenNoneIsGiven) {
    server.serve("/a.png", testsupport::pngData(10, 10));
    update({{"title", "Old"},
            {"artist", "Ann"},
            {"album", "LP"},
            {"duration", 100},
            {"elapsedTime", 5},
            {"isLiveStream", false},
            {"artwork", server.url("/a.png")}});
    // Drains so the download finishes and its push reaches the center before the check.
    platform.drain();
    EXPECT_EQ(center->currentArtworkWidth(), 10);

    // A string duration and a string live flag are not applied: duration stays 100 and the live
    // flag stays false. Keys not given, such as artist and album, keep their old values.
    update({{"title", "New"}, {"duration", "12"}, {"isLiveStream", "yes"}, {"elapsedTime", 7}});
    platform.drain();
    EXPECT_EQ(center->current(platform::MPMediaItemPropertyTitle), Value("New"));
    EXPECT_EQ(center->current(platform::MPMediaItemPropertyArtist), Value("Ann"));
    EXPECT_EQ(center->current(platform::MPMediaItemPropertyAlbumTitle), Value("LP"));
    EXPECT_EQ(center->current(platform::MPMediaItemPropertyPlaybackDuration), Value(100.0));
    EXPECT_EQ(center->current(platform::MPNowPlayingInfoPropertyElapsedPlaybackTime), Value(7.0));
    EXPECT_EQ(center->current(platform::MPNowPlayingInfoPropertyIsLiveStream), Value(false));
    EXPECT_EQ(center->currentArtworkWidth(), 0) << "an update without artwork removes it";
}

// Each update supersedes the download of the one before, so only the latest URL's image may
// appear.
TEST_F(NowPlayingMetadata, OnlyTheLatestUpdatesArtworkIsEverShown) {
    server.serve("/first.png", testsupport::pngData(11, 11));
    server.serve("/second.png", testsupport::pngData(22, 22));
    // Holds the first image's response until release, so it cannot finish before the second
    // update.
    server.hold("/first.png");
    update({{"artwork", server.url("/first.png")}});
    // Waits until the first download is in flight before superseding it.
    server.waitForRequest("/first.png");
    update({{"artwork", server.url("/second.png")}});
    platform.drain();
    // Lets the held first response arrive only after the second update has been made.
    server.release();
    platform.drain();
    EXPECT_EQ(center->currentArtworkWidth(), 22);
    // No push in the whole history carried the 11-pixel image, not even briefly.
    for (double width : center->artworkWidths()) EXPECT_NE(width, 11) << "the cancelled download changed nothing";

    // The first download finishing after the second one still changes nothing.
    server.serve("/late.png", testsupport::pngData(33, 33));
    server.serve("/latest.png", testsupport::pngData(44, 44));
    // No hold here: two back-to-back updates must still end on the 44-pixel image whichever
    // response lands first.
    update({{"artwork", server.url("/late.png")}});
    update({{"artwork", server.url("/latest.png")}});
    platform.drain();
    EXPECT_EQ(center->currentArtworkWidth(), 44);
}

// The app's own update wins over the current track's artwork, even if that artwork finishes
// downloading afterwards.
TEST_F(NowPlayingMetadata, TheCurrentTracksArtworkStillLoadingNeverLandsOverTheAppsMetadata) {
    // Registers playable scripted media for the URL the track uses.
    platform.addMedia("scripted://a", platform::testing::ScriptedMedia{});
    server.serve("/track.png", testsupport::pngData(10, 10));
    server.hold("/track.png");
    // Adding the track starts its artwork download, which the server holds.
    player->add(Track::create(Dictionary{{"url", "scripted://a"}, {"artwork", server.url("/track.png")}}));
    server.waitForRequest("/track.png");
    // The app's update arrives while the track's artwork is still in flight.
    update({{"title", "Live"}});
    server.release();
    platform.drain();
    EXPECT_EQ(center->current(platform::MPMediaItemPropertyTitle), Value("Live"));
    // Every push, including those made after the release, had no artwork.
    for (double width : center->artworkWidths()) EXPECT_EQ(width, 0) << "the track's artwork showed";
}

// The app's artwork belongs with the now-playing information it was set
// with: once the player shows another track, or nothing, it never lands.
TEST_F(NowPlayingMetadata, TheAppsArtworkStillLoadingNeverLandsOnAnotherTrackOrAClearedPlayer) {
    // Two scripted media so the queue has a next track to move to.
    for (const char* url : {"scripted://a", "scripted://b"}) {
        platform.addMedia(url, platform::testing::ScriptedMedia{});
    }
    // One scenario: the change made while the app's artwork download is held, whether the player
    // keeps now-playing automatically, and the width expected at the end.
    struct Case {
        const char* name;
        std::function<void()> change;
        bool automaticNowPlaying;
        double width;  // of the artwork shown at the end
    };
    // Pausing keeps the same track, so the 10-pixel image lands. Moving to the next track or
    // clearing drops it. Without automatic now-playing the next track does not stop it.
    const Case cases[] = {
        {"the same track, paused", [&] { player->pause(); }, true, 10},
        {"the next track", [&] { player->next(); }, true, 0},
        {"cleared", [&] { player->clear(); }, true, 0},
        // The player leaves the now-playing information to the app.
        {"the next track, no automatic now-playing", [&] { player->next(); }, false, 10},
    };
    // The same player serves every case, so each case starts by clearing it and its own held
    // server.
    for (const auto& c : cases) {
        testsupport::LoopbackServer slow;  // holds its requests until released
        slow.serve("/app.png", testsupport::pngData(10, 10));
        slow.hold("/app.png");
        // Empties the queue left by the previous case before the new setting and tracks.
        player->clear();
        player->setAutomaticallyUpdateNowPlayingInfo(c.automaticNowPlaying);
        player->add({Track::create(Dictionary{{"url", "scripted://a"}, {"title", "A"}}),
                     Track::create(Dictionary{{"url", "scripted://b"}, {"title", "B"}})});
        // Lets the tracks load and automatic now-playing settle before the app's update.
        platform.drain();
        update({{"title", "App"}, {"artwork", slow.url("/app.png")}});
        // The change must happen while the app's download is in flight.
        slow.waitForRequest("/app.png");
        c.change();
        slow.release();
        platform.drain();
        EXPECT_EQ(center->currentArtworkWidth(), c.width) << c.name;
    }
}

// A failing download leaves the earlier artwork in place instead of removing it like an update
// without artwork.
TEST_F(NowPlayingMetadata, FailedDownloadsKeepTheArtworkShown) {
    server.serve("/a.png", testsupport::pngData(10, 10));
    // Served as text/html, so the body is not an image.
    server.serve("/page.html", {'<', 'p', '>'}, "text/html");
    update({{"artwork", server.url("/a.png")}});
    platform.drain();
    // Three failures: a path the server was not told to serve, a page that is not an image, and a
    // URL on port 1 of the loopback address.
    const Value failing[] = {Value(server.url("/absent.png")), Value(server.url("/page.html")),
                             Value("http://127.0.0.1:1/x.png")};
    for (const auto& artwork : failing) {
        // Carries a title too, so the update itself goes through even though its artwork fails.
        update({{"artwork", artwork}, {"title", "T"}});
        platform.drain();
        EXPECT_EQ(center->currentArtworkWidth(), 10) << artwork.debugDescription();
    }
}

// The download's completion must not reach the center once the player that started it has been
// destroyed.
TEST_F(NowPlayingMetadata, ADownloadCompletingAfterThePlayerIsGoneChangesNothing) {
    server.serve("/a.png", testsupport::pngData(10, 10));
    server.hold("/a.png");
    platform.drain();  // nothing but the test holds the player now
    update({{"artwork", server.url("/a.png")}});
    server.waitForRequest("/a.png");
    // Drops the test's reference, the last one per the drain above, so the player is destroyed
    // mid-download.
    player.reset();
    server.release();
    platform.drain();
    // The center never received artwork after the player was gone.
    EXPECT_EQ(center->currentArtworkWidth(), 0);
}

}  // namespace
}  // namespace queueplayer
