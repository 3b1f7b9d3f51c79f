// AVURLAsset: key loading with per-key status, cancel, metadata, and the
// refusal of unsafe request headers.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/SystemMediaPlayer.h"
#include "platform/testing/ScriptedPlatform.h"

namespace platform {
namespace {

using foundation::milliseconds;
using testing::ScriptedMedia;
using testing::ScriptedPlatform;

// Dereferences the parsed URL without a check, so every caller passes a URL that parses.
std::shared_ptr<AVURLAsset> assetFor(const std::string& url, const foundation::Dictionary& options = {}) {
    return AVURLAsset::create(*foundation::URL::parse(url), options);
}

// The common key is set only when one is given, so a null key stands for a format-specific tag
// with just an identifier.
AVMetadataItem titled(const char* identifier, const char* commonKey, const char* value) {
    AVMetadataItem item;
    item.identifier = identifier;
    if (commonKey) item.commonKey = commonKey;
    item.value = value;
    return item;
}

// The scripted media answers every key after 50 ms: advancing 49 ms must give no completion and
// the next 1 ms exactly one.
TEST(AssetTest, KeysLoadAfterTheDelayAndTheCompletionRunsOffTheCallingThread) {
    ScriptedPlatform platform;
    ScriptedMedia m;
    m.loadDelay = milliseconds(50);
    m.duration = 215.5;
    m.commonMetadata = {titled(metadata::CommonIdentifierTitle, "title", "Song")};
    m.chapterLocales = {"en", "de"};
    AVTimedMetadataGroup intro{{titled("chapter/title", "title", "Intro")}, {CMTime::zero(), CMTime::make(10, 1)}};
    m.chaptersByLocale = {{"en", {intro}}};
    m.metadataFormats = {metadata::FormatID3};
    m.metadataByFormat = {{metadata::FormatID3, {titled("id3/TIT2", nullptr, "Song")}}};
    platform.addMedia("scripted://song", m);

    auto asset = assetFor("scripted://song");
    std::atomic<int> completions{0};
    // Starts true so the final check passes only if the completion really ran and found itself off
    // the main thread.
    std::atomic<bool> onMain{true};
    asset->loadValuesAsynchronouslyForKeys(
        {"playable", "duration", "commonMetadata", "availableChapterLocales", "availableMetadataFormats"}, [&] {
            onMain = foundation::MainLoop::isMainThread();
            ++completions;
        });
    // Right after the request, the key reports Loading and the asset is not yet playable.
    EXPECT_EQ(asset->statusOfValueForKey("playable"), AVKeyValueStatus::Loading);
    EXPECT_FALSE(asset->isPlayable());
    platform.advance(milliseconds(49));
    EXPECT_EQ(completions, 0);
    platform.advance(milliseconds(1));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(onMain);

    EXPECT_EQ(asset->statusOfValueForKey("playable"), AVKeyValueStatus::Loaded);
    EXPECT_TRUE(asset->isPlayable());
    EXPECT_DOUBLE_EQ(asset->duration().seconds(), 215.5);
    ASSERT_EQ(asset->commonMetadata().size(), 1u);
    EXPECT_EQ(asset->availableChapterLocales(), (std::vector<std::string>{"en", "de"}));
    EXPECT_EQ(asset->chapterMetadataGroupsWithTitleLocale("en").size(), 1u);
    // Asking the English chapters for "artist" only keeps the group but empties its items, since
    // the intro group holds only a title.
    EXPECT_TRUE(asset->chapterMetadataGroupsWithTitleLocale("en", {"artist"})[0].items.empty());
    // A locale the media does not list gives no groups at all.
    EXPECT_TRUE(asset->chapterMetadataGroupsWithTitleLocale("fr").empty());
    EXPECT_EQ(asset->metadataForFormat(metadata::FormatID3)[0].stringValue(), "Song");

    // Loaded keys answer again without another probe.
    asset->loadValuesAsynchronouslyForKeys({"duration"}, [&] { ++completions; });
    // The second load asks only for an already loaded key; its completion still runs, yet the
    // backend sees no new request.
    platform.drain();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(platform.backend().requests().size(), 1u);  // one probe answered every key
}

// Each case maps a failure to its error code: an unregistered URL gives FileDoesNotExist, a
// scripted probe error passes its own code through, and a key the asset does not know gives
// AVErrorUnknown even though the media exists.
TEST(AssetTest, FailuresGiveTheFailedStatusAndTheError) {
    struct Case {
        const char* name;
        std::optional<ScriptedMedia> media;
        const char* key;
        int64_t code;
    };
    ScriptedMedia broken;
    broken.probeError = NSError{NSURLErrorDomain, NSURLErrorCannotConnectToHost, "no"};
    for (const auto& c : {Case{"unknown url", std::nullopt, "playable", NSURLErrorFileDoesNotExist},
                          Case{"probe error", broken, "duration", NSURLErrorCannotConnectToHost},
                          Case{"unknown key", ScriptedMedia{}, "lyrics", AVErrorUnknown}}) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform platform;
        if (c.media) platform.addMedia("scripted://x", *c.media);
        auto asset = assetFor("scripted://x");
        bool done = false;
        asset->loadValuesAsynchronouslyForKeys({c.key}, [&] { done = true; });
        platform.drain();
        EXPECT_TRUE(done);
        std::optional<NSError> error;
        // The error out-parameter is filled only for a failed key, so the test asserts it is
        // present before reading its code.
        EXPECT_EQ(asset->statusOfValueForKey(c.key, &error), AVKeyValueStatus::Failed);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code);
    }
}

// The player asks for its metadata keys and then for "playable"; a probe
// that fails at once can answer between the two.
TEST(AssetTest, AKeyAskedForAfterAFailedProbeAnsweredGetsAnAnswer) {
    ScriptedPlatform platform;
    auto asset = assetFor("scripted://missing");
    // A null completion is allowed; the call is made only to start the probe that fails at once.
    asset->loadValuesAsynchronouslyForKeys({"duration"}, nullptr);
    platform.drain();
    ASSERT_EQ(asset->statusOfValueForKey("duration"), AVKeyValueStatus::Failed);

    bool done = false;
    // Asking for a new key after the probe already failed must still complete, with the stored
    // error, instead of waiting on a probe that will never answer.
    asset->loadValuesAsynchronouslyForKeys({"playable"}, [&] { done = true; });
    platform.drain();
    EXPECT_TRUE(done);
    std::optional<NSError> error;
    EXPECT_EQ(asset->statusOfValueForKey("playable", &error), AVKeyValueStatus::Failed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NSURLErrorFileDoesNotExist);
}

// The load is cancelled halfway through the 100 ms probe; the completion runs once with Cancelled,
// and the probe's answer at 100 ms is dropped.
TEST(AssetTest, CancelCancelsLoadingKeysAndALaterLoadStartsAfresh) {
    ScriptedPlatform platform;
    ScriptedMedia m;
    m.loadDelay = milliseconds(100);
    platform.addMedia("scripted://song", m);
    auto asset = assetFor("scripted://song");
    int completions = 0;
    asset->loadValuesAsynchronouslyForKeys({"playable"}, [&] { ++completions; });
    platform.advance(milliseconds(50));
    asset->cancelLoading();
    platform.drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(asset->statusOfValueForKey("playable"), AVKeyValueStatus::Cancelled);
    platform.advance(milliseconds(100));
    // The key stays Cancelled after the old probe's time has passed.
    EXPECT_EQ(completions, 1);  // the cancelled probe never answers
    EXPECT_EQ(asset->statusOfValueForKey("playable"), AVKeyValueStatus::Cancelled);

    // A new load after a cancel starts its own probe, which takes the full 100 ms again before the
    // key is Loaded.
    asset->loadValuesAsynchronouslyForKeys({"playable"}, [&] { ++completions; });
    platform.advance(milliseconds(100));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(asset->statusOfValueForKey("playable"), AVKeyValueStatus::Loaded);
}

// Header names with a space, a colon or no text, values with CR or LF, values that are not
// strings, and a user agent with CRLF are all refused with NSURLErrorBadURL before any request
// reaches the backend.
TEST(AssetTest, RequestOptionsReachTheBackendOnlyWhenSafe) {
    using foundation::Dictionary;
    struct Case {
        const char* name;
        Dictionary options;
        bool accepted;
    };
    const Case cases[] = {
        {"headers and agent",
         {{AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"Authorization", "Bearer t"}}},
          {AVURLAssetHTTPUserAgentKey, "Corvessa/1.0"}},
         true},
        {"no options", {}, true},
        {"LF in a value", {{AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"X-A", "1\nX-B: 2"}}}}, false},
        {"CR in a value", {{AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"X-A", "1\r"}}}}, false},
        {"space in a name", {{AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"X A", "1"}}}}, false},
        {"colon in a name", {{AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"X-A:", "1"}}}}, false},
        {"empty name", {{AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"", "1"}}}}, false},
        {"non-string value", {{AVURLAssetHTTPHeaderFieldsKey, Dictionary{{"X-A", 1}}}}, false},
        {"CRLF in the agent", {{AVURLAssetHTTPUserAgentKey, "a\r\nX-Evil: 1"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatform platform;
        platform.addMedia("scripted://song", ScriptedMedia{});
        auto asset = assetFor("scripted://song", c.options);
        asset->loadValuesAsynchronouslyForKeys({"playable"}, nullptr);
        platform.drain();
        std::optional<NSError> error;
        auto status = asset->statusOfValueForKey("playable", &error);
        auto requests = platform.backend().requests();
        if (c.accepted) {
            EXPECT_EQ(status, AVKeyValueStatus::Loaded);
            ASSERT_EQ(requests.size(), 1u);
            // For accepted options, the backend receives exactly the headers and user agent that
            // the asset's request holds.
            EXPECT_EQ(requests[0].headers, asset->request()->headers);
            EXPECT_EQ(requests[0].userAgent, asset->request()->userAgent);
        } else {
            EXPECT_EQ(status, AVKeyValueStatus::Failed);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, NSURLErrorBadURL);
            EXPECT_TRUE(requests.empty());
        }
    }
}

// stringValue turns an integer and a real number into text but gives nothing for binary data.
TEST(AssetTest, MetadataHelpers) {
    AVMetadataItem number;
    number.value = 7;
    AVMetadataItem real;
    real.value = 2.5;
    AVMetadataItem data;
    data.value = foundation::Data{1, 2};
    EXPECT_EQ(number.stringValue(), "7");
    EXPECT_EQ(real.stringValue(), "2.5");
    EXPECT_EQ(data.stringValue(), std::nullopt);

    std::vector<AVMetadataItem> items = {titled("a", nullptr, "1"), titled("b", nullptr, "2"),
                                         titled("a", nullptr, "3")};
    // Filtering by identifier keeps the order of the input list, so the second match is the item
    // holding "3".
    auto filtered = metadataItemsFiltered(items, "a");
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(filtered[1].stringValue(), "3");
}

}  // namespace
}  // namespace platform
