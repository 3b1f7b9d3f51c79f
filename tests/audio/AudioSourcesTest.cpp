// Player items from audio sources (request headers, local files, audio data
// URIs in private temporary files), the component registry, and preloading.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioUtils.h"
#include "foundation/Base64.h"
#include "platform/AVURLAsset.h"
#include "tests/audio/AudioTestSupport.h"

namespace {

using audio::AudioSource;
using audio::AudioUtils;
using audiotest::AudioModuleTest;
using audiotest::FakePlayer;
using audiotest::FakePlaylist;
using audiotest::FakeRecorder;
namespace fs = std::filesystem;

// Builds a source from a parsed URI; headers stay unset unless given, which the item tests use to
// tell header-less sources from those that send headers.
AudioSource source(const std::string& uri, std::optional<std::map<std::string, std::string>> headers = std::nullopt) {
    AudioSource s;
    s.uri = foundation::URL::parse(uri);
    s.headers = std::move(headers);
    return s;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Encoded with the library encoder from the five bytes, so the expected file content "hello" never
// depends on a hand-written base64 literal.
const std::string kHello = foundation::base64Encode(foundation::Data{'h', 'e', 'l', 'l', 'o'});

// The extension comes from the MIME type without regard to case (MP4 gives m4a), and an unknown
// audio type falls back to dat; a missing payload, a second comma or padding followed by more data
// gives no file at all.
TEST(AudioUtilsTest, DataUrisDecodeToFilesWithThePreferredExtension) {
    struct Case {
        std::string uri;
        std::optional<std::string> extension;  // none: not decoded
    };
    const Case cases[] = {
        {"data:audio/mpeg;base64," + kHello, "mp3"},
        {"data:audio/MP4;base64," + kHello, "m4a"},
        {"data:audio/x-wav;base64," + kHello, "wav"},
        {"data:audio/x-unheard-of;base64," + kHello, "dat"},
        {"data:audio/mpeg;base64,aGVs\nbG8=", "mp3"},  // characters outside the alphabet are skipped
        {"data:audio/mpeg;base64," + kHello + ",extra", std::nullopt},
        {"data:audio/mpeg;base64", std::nullopt},
        {"data:audio/mpeg;base64,aGVsbG8=A", std::nullopt},  // misplaced padding
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        // Each decoded case writes a new file, which is removed at the end of the iteration so
        // later cases and tests start from the same folder contents.
        auto url = AudioUtils::handleBase64Asset(c.uri);
        ASSERT_EQ(url.has_value(), c.extension.has_value());
        if (!url) continue;
        const fs::path path = url->path();
        EXPECT_EQ(path.extension(), "." + *c.extension);
        EXPECT_EQ(path.parent_path(), AudioUtils::temporaryFolder());
        EXPECT_EQ(fileText(path), "hello");
        fs::remove(path);
    }
}

// Counting the folder's entries before and after shows that a partial file is deleted, not just
// that no URL is returned.
TEST(AudioUtilsTest, ADataUriThatCannotBeWrittenWholeGivesNoFile) {
    const fs::path folder = AudioUtils::temporaryFolder();
    const auto filesIn = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
    const auto before = filesIn();
    // Files may grow to 4 bytes: "hello" fits the stream's buffer, so only
    // the flush when the file is closed fails.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going over the size limit makes the write fail with an error instead
    // of ending the test process.
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limits and the signal handler are put back before any assertion runs, so a failing check
    // cannot leave the process limited to 4-byte files.
    auto url = AudioUtils::handleBase64Asset("data:audio/mpeg;base64," + kHello);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(url) << fileText(url->path());
    EXPECT_EQ(filesIn(), before) << "the cut-short file is removed";
}

// The folder must be readable only by its owner (mode 0700), and a decoded file must outlive the
// first item for as long as a player or another item still uses its asset.
TEST(AudioUtilsTest, TemporaryFilesLiveInAPrivateFolderAndGoWithTheLastItemOfTheirAsset) {
    platform::testing::ScriptedPlatform platform;
    struct stat info {};
    ASSERT_EQ(::stat(AudioUtils::temporaryFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto item = AudioUtils::createAVPlayerItem(source("data:audio/mpeg;base64," + kHello));
    ASSERT_TRUE(item);
    const fs::path path = item->asset()->URL().path();
    EXPECT_TRUE(fs::exists(path));
    auto player = platform::AVPlayer::create(item);
    // A looping player plays copies made on the same asset.
    auto copy = platform::AVPlayerItem::create(item->asset());
    item.reset();
    EXPECT_TRUE(fs::exists(path)) << "still held by the player";
    player->replaceCurrentItemWithPlayerItem(copy);
    // Releases reach the platform asynchronously; draining after each step makes the existence
    // checks see every release made so far.
    platform.drain();
    EXPECT_TRUE(fs::exists(path)) << "still held by the copy";
    copy.reset();
    player->replaceCurrentItemWithPlayerItem(nullptr);
    platform.drain();
    player.reset();
    platform.drain();
    // Only after the copy, the player's current item and the player itself are all gone is the
    // temporary file deleted.
    EXPECT_FALSE(fs::exists(path));
}

// A missing source and a source without a URI both give no item; every other source gives an item,
// even when its asset later fails to load.
TEST(AudioUtilsTest, ItemsKeepTheirSourceOrFailWithIt) {
    platform::testing::ScriptedPlatform platform;
    platform.addMedia("https://example.test/a.mp3", {});
    const std::map<std::string, std::string> headers{{"Authorization", "Bearer 1"}, {"X-Trace", "abc"}};

    EXPECT_FALSE(AudioUtils::createAVPlayerItem(std::nullopt));
    EXPECT_FALSE(AudioUtils::createAVPlayerItem(AudioSource{}));

    // The headers must reach the backend's first request exactly as given, with nothing added or
    // dropped.
    auto remote = AudioUtils::createAVPlayerItem(source("https://example.test/a.mp3", headers));
    auto local = AudioUtils::createAVPlayerItem(source("file:///music/a%20b.mp3"));
    // Only audio data URIs are decoded to files: the image URI and the two-comma URI stay as the
    // asset's URL unchanged.
    auto image = AudioUtils::createAVPlayerItem(source("data:image/png;base64," + kHello));
    auto twoCommas = AudioUtils::createAVPlayerItem(source("data:audio/mpeg;base64,aGk=,aGk="));
    // A header value containing CR LF is not sent; the item still exists but its duration fails to
    // load.
    auto badHeader = AudioUtils::createAVPlayerItem(source("https://example.test/a.mp3", {{{"X-Bad", "a\r\nb"}}}));
    // Asset keys load asynchronously, so the statuses below are read only after the platform has
    // been drained.
    platform.drain();

    ASSERT_FALSE(platform.backend().requests().empty());
    EXPECT_EQ(platform.backend().requests().front().headers, headers);
    EXPECT_EQ(remote->asset()->statusOfValueForKey(platform::assetkeys::Duration), platform::AVKeyValueStatus::Loaded);
    EXPECT_EQ(local->asset()->URL().absoluteString(), "file:///music/a%20b.mp3");
    EXPECT_EQ(image->asset()->URL().absoluteString(), "data:image/png;base64," + kHello);
    EXPECT_EQ(twoCommas->asset()->URL().absoluteString(), "data:audio/mpeg;base64,aGk=,aGk=");
    for (const auto& failing : {twoCommas, badHeader}) {
        EXPECT_EQ(failing->asset()->statusOfValueForKey(platform::assetkeys::Duration),
                  platform::AVKeyValueStatus::Failed);
    }
}

// The cases cover a name that is too short, an empty name, a non-ASCII byte within the first four
// characters (no id) and extra characters after the fourth, which are ignored even when they are
// not ASCII.
TEST(AudioUtilsTest, FormatIdsAreFourCharacterCodes) {
    const std::pair<std::string, std::optional<uint32_t>> cases[] = {
        {"lpcm", 0x6c70636d},          {"aac", 0x61616300},          {"alac!", 0x616c6163},
        {"ac", std::nullopt},          {"", std::nullopt},           {"m\xc3\xa4p4", std::nullopt},
        {"aac\xc3\xa4", std::nullopt}, {"aacp\xc3\xa4", 0x61616370},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(AudioUtils::getFormatIDFromString(name), id) << name;
}

class RegistryTest : public AudioModuleTest {};

// Adding a second object under an existing id replaces the first, players come before playlists in
// allPlayables, and once removeAll has cleared the back-references, a late release cannot remove
// objects registered afterwards.
TEST_F(RegistryTest, KeepsObjectsByIdPlayersFirstAndLetsGoOfBackReferences) {
    auto& registry = *module->registry();
    auto first = add<FakePlayer>("a");
    auto replacement = add<FakePlayer>("a");
    auto other = add<FakePlayer>("b");
    auto playlist = add<FakePlaylist>("c");
    auto playables = registry.allPlayables();
    ASSERT_EQ(playables.size(), 3u);
    EXPECT_EQ(playables[2]->id(), "c");
    EXPECT_EQ(registry.allPlayers().at("a"), replacement);

    // Releasing an object removes it from the registry it points back to.
    other->sharedObjectWillRelease();  // what JavaScript's release does
    EXPECT_EQ(registry.allPlayers().count("b"), 0u);

    registry.removeAll();
    EXPECT_TRUE(registry.allPlayables().empty());
    EXPECT_FALSE(replacement->owningRegistry());
    auto late = add<FakeRecorder>("r", audio::RecordingState::idle);
    // The replacement no longer points to the registry, so its release leaves the recorder added
    // after removeAll in place.
    replacement->sharedObjectWillRelease();
    EXPECT_EQ(registry.allRecorders().size(), 1u);
}

// A second preload of the same URI keeps the first player and its buffer of 7; a trailing slash
// makes a separate key; an empty source is ignored; clearing a URI that was never preloaded does
// nothing.
TEST_F(RegistryTest, PreloadKeepsTheFirstPlayerPerUriAndClearingEmptiesThem) {
    platform.addMedia("https://example.test/a.mp3", {});
    module->preload(source("https://example.test/a.mp3"), 7);
    module->preload(source("https://example.test/a.mp3"), 30);
    module->preload(source("https://example.test/a.mp3/"), 0);
    module->preload(AudioSource{}, 5);
    module->clearPreloadedSource(source("https://example.test/never"));
    auto keys = module->getPreloadedSources();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"https://example.test/a.mp3", "https://example.test/a.mp3/"}));

    auto& registry = *module->registry();
    auto taken = registry.removePreloadedPlayer("https://example.test/a.mp3");
    // Taking the player removes it, so a second take of the same URI returns nothing.
    ASSERT_TRUE(taken && taken->currentItem());
    EXPECT_EQ(taken->currentItem()->preferredForwardBufferDuration(), 7);
    EXPECT_FALSE(registry.removePreloadedPlayer("https://example.test/a.mp3"));

    // A negative buffer duration still preloads a player, which is taken and put back to check
    // that a re-added player is cleared too.
    module->preload(source("https://example.test/b.mp3"), -1);
    auto kept = registry.removePreloadedPlayer("https://example.test/b.mp3");
    registry.addPreloadedPlayer(kept, "https://example.test/b.mp3");
    module->clearAllPreloadedSources();
    EXPECT_TRUE(module->getPreloadedSources().empty());
    // Clearing all sources also detaches the player's item, even from a player that the test still
    // holds.
    EXPECT_FALSE(kept->currentItem());
}

}  // namespace
