// Track dictionaries: locations, the metadata rules, the item protocol
// answers and artwork loading.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/Dispatch.h"
#include "platform/AVURLAsset.h"
#include "platform/app/NSBundle.h"
#include "platform/net/URLSession.h"
#include "queueplayer/Track.h"
#include "tests/queueplayer/TestSupport.h"

namespace queueplayer {
namespace {

using foundation::Dictionary;
using foundation::Value;
using testsupport::pngData;

// One row of the location table; isLocal and sourceUrl are read only when makesTrack is true.
struct LocationCase {
    const char* name;
    Value url;
    bool makesTrack;
    bool isLocal = false;
    std::string sourceUrl = {};
};

// A relative path resolves against the main bundle; a file URL, even in capitals, is local with a
// decoded path, while a bare absolute path becomes a percent-encoded file URL that is not local;
// asset dictionaries use uri before url, and a URL string with a space makes no track.
TEST(TrackLocation, TableOfLocations) {
    // Relative locations name resources of the main bundle.
    struct MainBundle {
        // Set and cleared in the constructor and destructor, so the bundle path is restored even
        // when an ASSERT ends the test early.
        MainBundle() { platform::NSBundle::setMainBundlePathForTesting("/opt/Corvessa.app"); }
        ~MainBundle() { platform::NSBundle::setMainBundlePathForTesting({}); }
    } mainBundle;
    const LocationCase cases[] = {
        {"absent", Value(), false},
        {"a number", Value(3), false},
        {"an empty string", Value(""), false},
        {"a relative path", Value("songs/a.mp3"), true, false, "file:///opt/Corvessa.app/songs/a.mp3"},
        {"a string with a space", Value("https://x.test/a b.mp3"), false},
        {"an asset without uri or url", Value(Dictionary{{"bundle", "Sounds"}}), false},
        {"https", Value("https://x.test/a.mp3"), true, false, "https://x.test/a.mp3"},
        {"file scheme in capitals", Value("FILE:///tmp/a%20b.mp3"), true, true, "/tmp/a b.mp3"},
        {"a bare absolute path", Value("/tmp/a b.mp3"), true, false, "file:///tmp/a%20b.mp3"},
        {"asset with an absolute path", Value(Dictionary{{"uri", "/tmp/a.mp3"}}), true, true, "/tmp/a.mp3"},
        {"asset in a resource bundle", Value(Dictionary{{"uri", "a.wav"}, {"bundle", "Sounds"}}), true, true,
         "/opt/Corvessa.app/Sounds.bundle/a.wav"},
        {"asset uri not a string, url https", Value(Dictionary{{"uri", 5}, {"url", "https://x.test/b.mp3"}}), true,
         false, "https://x.test/b.mp3"},
        {"asset uri in capitals", Value(Dictionary{{"uri", "HTTPS://x.test/c.mp3"}}), true, false,
         "HTTPS://x.test/c.mp3"},
    };
    for (const auto& c : cases) {
        Dictionary dictionary{{"title", "T"}};
        // A null row leaves the url key out, so "absent" tests a missing key rather than a null
        // value.
        if (!c.url.isNull()) dictionary["url"] = c.url;
        auto track = Track::create(dictionary);
        ASSERT_EQ(bool(track), c.makesTrack) << c.name;
        // Rows that make no track have nothing more to check.
        if (!track) continue;
        EXPECT_EQ(track->url().isLocal, c.isLocal) << c.name;
        EXPECT_EQ(track->getSourceUrl(), c.sourceUrl) << c.name;
        // The source type follows isLocal alone, so the bare absolute path, though given a file
        // URL, counts as a stream.
        EXPECT_EQ(track->getSourceType(), c.isLocal ? engine::SourceType::file : engine::SourceType::stream) << c.name;
        // The url value is kept as given, dictionaries included.
        EXPECT_EQ(track->url().originalObject, c.url) << c.name;
    }
}

TEST(TrackLocation, BundleNameComesFirst) {
    // The asset's location is "<bundle>.bundle/<uri>"; an absolute bundle
    // path keeps it absolute, and it counts as local.
    auto url = MediaURL::create(Value(Dictionary{{"uri", "a.mp3"}, {"bundle", "/app/Sounds"}}));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isLocal);
    // Built as the bundle path, then ".bundle/", then the uri: "/app/Sounds" and "a.mp3" give
    // "/app/Sounds.bundle/a.mp3".
    EXPECT_EQ(url->value.path(), "/app/Sounds.bundle/a.mp3");
}

// On update, title and artist keep their value when the key is absent or not a string, while
// album, duration and isLiveStream are cleared; every key given is merged into the original
// dictionary, but the source URL, pitch algorithm and asset options keep their values from
// construction.
TEST(TrackMetadata, UpdateRules) {
    auto track = Track::create({{"url", "https://x.test/a.mp3"},
                                {"title", "A"},
                                {"artist", "Ann"},
                                {"album", "First"},
                                {"duration", 12},
                                {"isLiveStream", true},
                                {"rating", 3},
                                {"headers", Dictionary{{"X-Token", "1"}}},
                                {"userAgent", "UA"},
                                {"pitchAlgorithm", "music"}});
    ASSERT_TRUE(track);
    // An integer duration is read as seconds in a double.
    EXPECT_EQ(track->duration(), 12.0);
    EXPECT_EQ(track->isLiveStream(), true);

    track->updateMetadata({{"title", 7},
                           {"mood", "x"},
                           {"duration", "20"},
                           {"url", "https://x.test/other.mp3"},
                           {"headers", "none"},
                           {"userAgent", "Other"},
                           {"pitchAlgorithm", "linear"}});
    EXPECT_EQ(track->title(), "A") << "a title that is not a string keeps the title";
    EXPECT_EQ(track->artist(), "Ann") << "an absent artist keeps the artist";
    EXPECT_EQ(track->album(), std::nullopt) << "an absent album clears it";
    // A duration must be a number; a string of digits clears it.
    EXPECT_EQ(track->duration(), std::nullopt) << "a string of digits is no duration";
    EXPECT_EQ(track->isLiveStream(), std::nullopt);

    track->updateMetadata({{"title", "B"}});
    EXPECT_EQ(track->getTitle(), "B");

    // Every key given is merged in; the construction-only fields stay.
    Dictionary expected{{"url", "https://x.test/other.mp3"},
                        {"title", "B"},
                        {"artist", "Ann"},
                        {"album", "First"},
                        {"duration", "20"},
                        {"isLiveStream", true},
                        {"rating", 3},
                        {"mood", "x"},
                        {"headers", "none"},
                        {"userAgent", "Other"},
                        {"pitchAlgorithm", "linear"}};
    EXPECT_EQ(Value(track->originalObject()), Value(expected));
    // Still the URL from construction, although the dictionary now holds the other URL.
    EXPECT_EQ(track->getSourceUrl(), "https://x.test/a.mp3");
    EXPECT_EQ(track->getPitchAlgorithmType(), platform::AVAudioTimePitchAlgorithm::Spectral);
    EXPECT_EQ(Value(track->getAssetOptions()),
              Value(Dictionary{{platform::AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"X-Token", "1"}}},
                               {platform::AVURLAssetHTTPUserAgentKey, "UA"}}));
}

TEST(TrackMetadata, TracksMadeWithTheSameKeysStayIndependent) {
    // Tracks of one list share their key list; an update of one, with a
    // key the others lack, changes that track alone.
    TrackKeysPtr keys;
    // keys is passed in and updated on each call: tracks with the same key set share one list, and
    // a track with different keys gets a new list, which then replaces it here.
    auto first = Track::create({{"url", "https://x.test/a.mp3"}, {"title", "A"}, {"rating", 1}}, &keys);
    auto second = Track::create({{"url", "https://x.test/b.mp3"}, {"title", "B"}, {"rating", 2}}, &keys);
    auto other = Track::create({{"url", "https://x.test/c.mp3"}, {"album", "C"}}, &keys);
    ASSERT_TRUE(first && second && other);
    EXPECT_EQ(first->keys(), second->keys());
    EXPECT_NE(other->keys(), first->keys());
    EXPECT_EQ(keys, other->keys()) << "the latest key list is the one offered to the next track";

    // mood and zeta are keys that second lacks, so first must change alone; album 5 is merged into
    // the dictionary but clears the typed album, as it is not a string.
    first->updateMetadata({{"mood", "x"}, {"title", "A2"}, {"album", 5}, {"zeta", true}});
    EXPECT_EQ(Value(first->originalObject()), Value(Dictionary{{"url", "https://x.test/a.mp3"},
                                                               {"title", "A2"},
                                                               {"rating", 1},
                                                               {"mood", "x"},
                                                               {"album", 5},
                                                               {"zeta", true}}));
    EXPECT_EQ(first->album(), std::nullopt);
    EXPECT_EQ(Value(second->originalObject()),
              Value(Dictionary{{"url", "https://x.test/b.mp3"}, {"title", "B"}, {"rating", 2}}));
    // The shared key list did not carry first's update into second.
    EXPECT_EQ(second->title(), "B");
}

TEST(TrackMetadata, TitleSetDirectlyOrReplacedByAnotherKindKeepsItsText) {
    auto track = Track::create({{"url", "https://x.test/a.mp3"}, {"title", "A"}, {"artist", "Ann"}});
    ASSERT_TRUE(track);
    // A value of the wrong kind is merged into the dictionary, but the typed artist keeps its
    // text.
    track->updateMetadata({{"artist", false}});
    EXPECT_EQ(track->artist(), "Ann") << "the dictionary now holds false; the artist stays";
    track->updateMetadata({{"artist", 3}});
    EXPECT_EQ(track->artist(), "Ann");
    track->setTitle("Set");
    // An empty dictionary is not a string, so the title set directly stays.
    track->updateMetadata({{"title", Dictionary{}}});
    EXPECT_EQ(track->title(), "Set");
    track->updateMetadata({{"title", "Given"}, {"artist", "Bo"}});
    EXPECT_EQ(track->title(), "Given");
    EXPECT_EQ(track->artist(), "Bo");
    // The setters change only the typed fields, so the dictionary keeps "Bo".
    track->setArtist(std::nullopt);
    EXPECT_EQ(track->artist(), std::nullopt);
    EXPECT_EQ(track->originalObject().at("artist"), Value("Bo"));
}

// Only "linear" (Varispeed) and "music" (Spectral) are recognised, and matching is case-sensitive;
// absent, other or non-string values give TimeDomain.
TEST(TrackMetadata, PitchAlgorithmsAndAssetOptions) {
    using Algorithm = platform::AVAudioTimePitchAlgorithm;
    const std::pair<Value, Algorithm> pitches[] = {
        {Value(), Algorithm::TimeDomain},        {Value("linear"), Algorithm::Varispeed},
        {Value("music"), Algorithm::Spectral},   {Value("Linear"), Algorithm::TimeDomain},
        {Value("voice"), Algorithm::TimeDomain}, {Value(2), Algorithm::TimeDomain},
    };
    for (const auto& [given, expected] : pitches) {
        Dictionary dictionary{{"url", "https://x.test/a.mp3"}, {"pitchAlgorithm", given}};
        // Dereferenced without a check, because the https url always makes a track in these rows.
        EXPECT_EQ(Track::create(dictionary)->getPitchAlgorithmType(), expected) << given.debugDescription();
    }

    // Headers are passed on only as a dictionary, with their values as given, and userAgent as a
    // string; a header line in a string adds no option.
    const std::pair<Dictionary, Dictionary> options[] = {
        {{}, {}},
        {{{"headers", "X-A: 1"}}, {}},
        {{{"userAgent", "UA"}}, {{platform::AVURLAssetHTTPUserAgentKey, "UA"}}},
        {{{"headers", Dictionary{{"A", 1}}}}, {{platform::AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"A", 1}}}}},
    };
    for (const auto& [given, expected] : options) {
        Dictionary dictionary = given;
        dictionary["url"] = "https://x.test/a.mp3";
        EXPECT_EQ(Value(Track::create(dictionary)->getAssetOptions()), Value(expected))
            << Value(given).debugDescription();
    }
}

// The handler's answers: whether it ran on the calling thread, on which
// queue, and the image size it got (none for no image).
struct ArtworkAnswer {
    // How many times the handler ran; each case expects exactly one.
    int calls = 0;
    bool synchronous = false;
    bool onSessionQueue = false;
    // Left empty when the handler got no image.
    std::optional<platform::CGSize> size;
};

ArtworkAnswer loadArtwork(const Value& artwork) {
    // Shared with the handler, which may run later on the session's delegate queue, so it stays
    // alive for that call.
    auto answer = std::make_shared<ArtworkAnswer>();
    Dictionary dictionary{{"url", "https://x.test/a.mp3"}};
    if (!artwork.isNull()) dictionary["artwork"] = artwork;
    Track::create(dictionary)
        ->getArtwork([answer, caller = std::this_thread::get_id()](std::shared_ptr<platform::UIImage> image) {
            ++answer->calls;
            // True when the handler ran on the thread that called getArtwork.
            answer->synchronous = std::this_thread::get_id() == caller;
            answer->onSessionQueue = platform::URLSession::sharedSession()->delegateQueue()->isCurrent();
            if (image) answer->size = image->size();
        });
    // Runs all queued work, so an asynchronous handler has run before the answer is copied.
    foundation::drainAllQueues();
    return *answer;
}

// Missing, unreadable and local artwork is answered on the calling thread; remote artwork on the
// session's delegate queue; failures of either kind answer once with no image.
TEST(TrackArtwork, LoadsFromFilesAtOnceAndFromTheNetworkOnTheSessionQueue) {
    testsupport::ScratchDir dir;
    testsupport::LoopbackServer server;
    // The local and remote images have different sizes, so the size shows which one was loaded.
    auto file = dir.write("cover.png", pngData(4, 3));
    server.serve("/cover.png", pngData(6, 5));
    // A successful response whose bytes decode to no image.
    server.serve("/page.html", {'<', 'p', '>'}, "text/html");

    struct Case {
        const char* name;
        Value artwork;
        bool synchronous;
        std::optional<platform::CGSize> size;
    };
    const Case cases[] = {
        {"none", Value(), true, std::nullopt},
        {"unreadable", Value(42), true, std::nullopt},
        {"local file", Value("file://" + file.string()), true, platform::CGSize{4, 3}},
        {"local asset", Value(Dictionary{{"uri", file.string()}}), true, platform::CGSize{4, 3}},
        {"missing local file", Value("file://" + (dir.path() / "no.png").string()), true, std::nullopt},
        {"remote", Value(server.url("/cover.png")), false, platform::CGSize{6, 5}},
        {"remote, not an image", Value(server.url("/page.html")), false, std::nullopt},
        {"remote, not found", Value(server.url("/absent.png")), false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto answer = loadArtwork(c.artwork);
        EXPECT_EQ(answer.calls, 1) << c.name;
        EXPECT_EQ(answer.synchronous, c.synchronous) << c.name;
        EXPECT_EQ(answer.onSessionQueue, !c.synchronous) << c.name;
        EXPECT_EQ(answer.size, c.size) << c.name;
    }
    // The remote image was requested only once over the whole table.
    EXPECT_EQ(server.requestCount("/cover.png"), 1);
}

// Two handlers wait on one held download; cancelArtwork answers both with no image at once, and
// releasing the server afterwards brings no further calls.
TEST(TrackArtwork, CancellingEndsTheDownloadsUnderWayWithNone) {
    testsupport::LoopbackServer server;
    server.serve("/slow.png", pngData(6, 5));
    // The server keeps the request unanswered until release.
    server.hold("/slow.png");
    auto track = Track::create(Dictionary{{"url", "https://x.test/a.mp3"}, {"artwork", server.url("/slow.png")}});
    // Atomic because the handlers run on the session queue while the test thread reads them.
    std::atomic<int> calls{0};
    std::atomic<int> images{0};
    for (int i = 0; i < 2; ++i) {
        track->getArtwork([&](std::shared_ptr<platform::UIImage> image) {
            ++calls;
            if (image) ++images;
        });
    }
    // Waits until the download has reached the server, so the cancellation ends one under way.
    server.waitForRequest("/slow.png");
    track->cancelArtwork();
    // The handlers have run without waiting for the server.
    platform::URLSession::sharedSession()->delegateQueue()->sync([] {});
    EXPECT_EQ(calls, 2);
    server.release();
    // Lets any answer the server sends after release be processed, so the checks below would see a
    // late handler call.
    foundation::drainAllQueues();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(images, 0);
}

}  // namespace
}  // namespace queueplayer
