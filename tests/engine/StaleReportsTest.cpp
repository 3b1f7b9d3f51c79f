// Reports of an item that a skip, load or clear replaced while they were on
// their way: a failure, a stall, a duration or metadata of the old item must
// not reach the item that took its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/AVPlayerWrapper.h"
#include "tests/engine/CaseName.h"
#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

using testsupport::media;
using testsupport::streamItem;
using S = AVPlayerWrapperState;
using K = PlaybackError::Kind;
using ItemPtr = std::shared_ptr<platform::AVPlayerItem>;

// A URL-domain error whose code each case chooses. The state machine table maps
// NotConnectedToInternet to notConnectedToInternet and BadServerResponse to playbackFailed.
platform::NSError openFailure(int64_t code) { return platform::NSError{platform::NSURLErrorDomain, code, "error"}; }

// The first track fails to open. The system player marks it failed and
// reports its "currentItem.status" before its own "status", on the same
// thread: in between, the app replaces the track.
struct ReplacedAsItFailsCase {
    const char* name;
    // Runs inside the observer, on the thread that reports the status, between the two status
    // reports.
    std::function<void(QueuedAudioPlayer&)> replace;
    // The player state expected once 500 ms of scripted time have passed.
    S state;                 // in the end
    // If set, the test expects exactly one failed state, one logged failure and this error kind.
    // If empty, it expects none of them.
    std::optional<K> error;  // the one failure reported, if any
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ReplacedAsItFailsCase& c, std::ostream* os) { *os << c.name; }

class EngineReplacedAsItFails : public testsupport::EnginePlayerFixture,
                                public ::testing::WithParamInterface<ReplacedAsItFailsCase> {};

// Only the first track can fail when it opens, so the one failure allowed, if any, must have the
// kind of the track that took its place. For example, in the load case the expected kind is
// playbackFailed, from the broken track's bad server response. The first track's error would have
// given notConnectedToInternet.
TEST_P(EngineReplacedAsItFails, TheFailureStaysWithTheReplacedTrack) {
    const auto& c = GetParam();
    auto offline = media(2);
    offline.openError = openFailure(platform::NSURLErrorNotConnectedToInternet);
    platform.addMedia("scripted://first", offline);
    platform.addMedia("scripted://second", media(2));
    auto broken = media(2);
    broken.openError = openFailure(platform::NSURLErrorBadServerResponse);
    platform.addMedia("scripted://broken", broken);
    player->add(std::vector<AudioItemPtr>{streamItem("scripted://first"), streamItem("scripted://second")}, true);
    drain();

    // The observer goes on the system player itself, so it runs within the same report as the
    // status change.
    auto system = player->wrapper()->avPlayer();
    std::atomic<bool> replaced{false};
    auto token = system->addObserver(
        "currentItem.status", foundation::KVONew, [&](const std::string&, const foundation::Dictionary& change, void*) {
            auto status = change.at(foundation::kKVOChangeNewKey).numberAsInteger();
            // exchange returns the old value, so only the first Failed status calls replace. In
            // the load case, the broken track's own Failed status would otherwise load it again.
            if (status == int(platform::AVPlayerItemStatus::Failed) && !replaced.exchange(true)) c.replace(*player);
        });
    advance(500);
    // The observer is removed before the checks, so no later status can call replace during them.
    system->removeObserver(token);
    ASSERT_TRUE(replaced);

    auto states = log->states();
    // The count of failed states is 1 with an expected error and 0 without one. A failure carried
    // over from the first track would raise it.
    EXPECT_EQ(std::count(states.begin(), states.end(), S::failed), c.error ? 1 : 0);
    EXPECT_EQ(player->playerState(), c.state);
    auto failures = log->failures();
    ASSERT_EQ(failures.size(), c.error ? 1u : 0u);
    ASSERT_EQ(player->playbackError().has_value(), c.error.has_value());
    if (c.error) {
        ASSERT_TRUE(failures[0]);
        EXPECT_EQ(failures[0]->kind(), *c.error) << "the error is the new track's own";
        EXPECT_EQ(player->playbackError()->kind(), *c.error);
    }
}

// Skipping moves on to a playable track, which plays. Loading the broken track fails with its own
// kind. Clearing leaves nothing, so the player goes idle.
INSTANTIATE_TEST_SUITE_P(
    Engine, EngineReplacedAsItFails,
    ::testing::ValuesIn(std::vector<ReplacedAsItFailsCase>{
        {"skip to the next track", [](QueuedAudioPlayer& p) { p.next(); }, S::playing, std::nullopt},
        {"load a track that fails too", [](QueuedAudioPlayer& p) { p.load(streamItem("scripted://broken")); },
         S::failed, K::playbackFailed},
        {"clear", [](QueuedAudioPlayer& p) { p.clear(); }, S::idle, std::nullopt},
    }),
    [](const ::testing::TestParamInfo<ReplacedAsItFailsCase>& testInfo) {
        // Builds each instance's test name from the case's name.
        return testsupport::caseName(testInfo.param.name);
    });

// The names of the wrapper's callbacks, in order.
class RecordingWrapperDelegate : public AVPlayerWrapperDelegate {
public:
    // Runs after each call is recorded, on the callback's thread.
    std::function<void(const std::string&)> onCall;

    // Returns a copy taken under the lock, so callers can look at it while callbacks on other
    // threads go on recording.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // Only the callbacks these tests check record a name; the others do nothing.
    void AVWrapperDidChangeState(AVPlayerWrapperState) override { record("state"); }
    void AVWrapperSecondsElapsed(double) override {}
    void AVWrapperFailedWithError(std::optional<PlaybackError>) override { record("failed"); }
    void AVWrapperSeekTo(double, bool) override {}
    void AVWrapperDidUpdateDuration(double) override { record("duration"); }
    void AVWrapperDidReceiveCommonMetadata(const std::vector<platform::AVMetadataItem>&) override { record("common"); }
    void AVWrapperDidReceiveChapterMetadata(const std::vector<platform::AVTimedMetadataGroup>&) override {
        record("chapter");
    }
    void AVWrapperDidReceiveTimedMetadata(const std::vector<platform::AVTimedMetadataGroup>&) override {
        record("timed");
    }
    void AVWrapperDidChangePlayWhenReady(bool) override {}
    void AVWrapperItemDidPlayToEndTime(const ItemPtr&) override {}
    void AVWrapperItemFailedToPlayToEndTime() override { record("failedToEnd"); }
    void AVWrapperItemPlaybackStalled() override { record("stalled"); }
    void AVWrapperDidRecreateAVPlayer() override {}

private:
    // The lock is released before onCall runs. onCall may call load, which can report back into
    // record on the same thread, and std::mutex is not recursive.
    void record(const char* name) {
        {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(name);
        }
        if (onCall) onCall(name);
    }

    // mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

bool contains(const std::vector<std::string>& calls, const std::string& name) {
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

class EngineWrapperReports : public ::testing::Test {
protected:
    // The wrapper is released and the platform's queued work is run here, while platform is still
    // alive. Members are destroyed only after this body, in reverse order of declaration.
    ~EngineWrapperReports() override {
        wrapper.reset();
        platform.drain();
    }
    void advance(double ms) { platform.advance(foundation::milliseconds(ms)); }
    void load(const char* url, bool playWhenReady) {
        wrapper->load(url, SourceType::stream, playWhenReady, std::nullopt, std::nullopt);
    }

    platform::testing::ScriptedPlatform platform;
    std::shared_ptr<AVPlayerWrapper> wrapper = AVPlayerWrapper::create();
    // Runs after wrapper is initialized, because members are initialized in declaration order.
    // Moving this field above wrapper would call setDelegate on an empty pointer.
    std::shared_ptr<RecordingWrapperDelegate> delegate = [this] {
        auto d = std::make_shared<RecordingWrapperDelegate>();
        wrapper->setDelegate(d);
        return d;
    }();
};

// A report of the item a load replaced, delivered late as if from its
// observer; the same report of the current item goes through.
struct LateReportCase {
    const char* name;
    // Calls the wrapper's report entry directly, as the observer of the given item would.
    std::function<void(AVPlayerWrapper&, const ItemPtr&)> deliver;
    // The call the same report of the current item makes; none for the
    // player's failure, which counts only with a failed current item.
    const char* current;
};

void PrintTo(const LateReportCase& c, std::ostream* os) { *os << c.name; }

class EngineLateItemReport : public EngineWrapperReports, public ::testing::WithParamInterface<LateReportCase> {};

// The first song's timed metadata at 0.1 s and its duration must reach the delegate while it is
// current. After the second load and a pause, the same reports for the first item, or for no item,
// must change nothing.
TEST_P(EngineLateItemReport, OfTheReplacedItemIsDropped) {
    const auto& c = GetParam();
    auto first = media(60);
    // A timed metadata group at 0.1 s, so that a "timed" call for the first item is made within
    // the first 300 ms.
    first.timedMetadata = {{0.1, {platform::AVMetadataItem{}}}};
    platform.addMedia("scripted://first", first);
    platform.addMedia("scripted://second", media(60));
    load("scripted://first", true);
    advance(300);
    auto replaced = wrapper->currentItem();
    ASSERT_TRUE(replaced);
    ASSERT_TRUE(contains(delegate->calls(), "duration")) << "reports of the current item go through";
    ASSERT_TRUE(contains(delegate->calls(), "timed"));

    load("scripted://second", true);
    advance(300);
    wrapper->pause();
    advance(100);
    // The state must be paused before the late reports. Clearing the log afterwards leaves only
    // what the deliveries cause.
    ASSERT_EQ(wrapper->state(), S::paused);
    delegate->clear();

    c.deliver(*wrapper, replaced);
    // A null item stands for a replaced item that has already been released; it must be dropped
    // too.
    c.deliver(*wrapper, nullptr);  // the item already gone
    platform.drain();
    EXPECT_EQ(delegate->calls(), std::vector<std::string>{});
    EXPECT_EQ(wrapper->state(), S::paused);
    // A dropped report must set no playback error either.
    EXPECT_FALSE(wrapper->playbackError());

    // The player-failure case has no call for the current item, so it stops here.
    if (!c.current) return;
    c.deliver(*wrapper, wrapper->currentItem());
    platform.drain();
    EXPECT_TRUE(contains(delegate->calls(), c.current));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, EngineLateItemReport,
    ::testing::ValuesIn(std::vector<LateReportCase>{
        {"player failure",
         [](AVPlayerWrapper& w, const ItemPtr&) { w.playerStatusDidChange(platform::AVPlayerStatus::Failed); },
         nullptr},
        {"failure to play to the end", [](AVPlayerWrapper& w, const ItemPtr& i) { w.itemFailedToPlayToEndTime(i); },
         "failedToEnd"},
        {"stall", [](AVPlayerWrapper& w, const ItemPtr& i) { w.itemPlaybackStalled(i); }, "stalled"},
        {"duration", [](AVPlayerWrapper& w, const ItemPtr& i) { w.itemDidUpdateDuration(i, 99); }, "duration"},
        {"likely to keep up",
         [](AVPlayerWrapper& w, const ItemPtr& i) { w.itemDidUpdatePlaybackLikelyToKeepUp(i, true); }, "state"},
        {"timed metadata",
         [](AVPlayerWrapper& w, const ItemPtr& i) {
             w.itemDidReceiveTimedMetadata(i, {platform::AVTimedMetadataGroup{}});
         },
         "timed"},
    }),
    [](const ::testing::TestParamInfo<LateReportCase>& testInfo) {
        return testsupport::caseName(testInfo.param.name);
    });

// The asset's metadata is reported in several calls; a load made during
// them (here by the delegate, on the loading thread) stops the rest.
struct MetadataLoadCase {
    const char* name;
    // true scripts two chapter locales; false scripts two metadata formats.
    bool chapters;                      // else formats
    const char* loadOn;                 // the call during which the next track is loaded
    // The metadata calls expected up to and including the one during which the load happened.
    std::vector<std::string> reported;  // the metadata calls made
};

void PrintTo(const MetadataLoadCase& c, std::ostream* os) { *os << c.name; }

class EngineMetadataDuringLoad : public EngineWrapperReports, public ::testing::WithParamInterface<MetadataLoadCase> {};

// The metadata is reported as common first, then chapters per locale or groups per format. The
// load made from the delegate must stop the calls that remain for the first item. For example,
// loading during the first chapter leaves "common", "chapter": the empty fr locale after it
// reports nothing more.
TEST_P(EngineMetadataDuringLoad, StopsAtTheLoad) {
    const auto& c = GetParam();
    platform::AVMetadataItem title;
    title.identifier = platform::metadata::CommonIdentifierTitle;
    auto song = media(60);
    song.commonMetadata = {title};
    if (c.chapters) {
        song.chapterLocales = {"en", "fr"};
        // The en locale has one chapter group holding the title, and fr has none.
        song.chaptersByLocale = {{"en", {platform::AVTimedMetadataGroup{{title}, {}}}}, {"fr", {}}};
    } else {
        song.metadataFormats = {platform::metadata::FormatID3, platform::metadata::FormatiTunes};
        // Only ID3 holds the title, and iTunes has no items. The format groups reach the delegate
        // as "timed" calls, as the third case expects.
        song.metadataByFormat = {{platform::metadata::FormatID3, {title}}};
    }
    platform.addMedia("scripted://first", song);
    platform.addMedia("scripted://second", media(60));
    std::atomic<bool> loaded{false};
    // Captures a raw pointer, because capturing the shared_ptr would make the delegate's function
    // own the wrapper. loaded ensures that only the first matching call loads.
    delegate->onCall = [&, w = wrapper.get()](const std::string& name) {
        if (name == c.loadOn && !loaded.exchange(true))
            w->load("scripted://second", SourceType::stream, false, std::nullopt, std::nullopt);
    };
    load("scripted://first", false);
    advance(300);
    ASSERT_TRUE(loaded);

    std::vector<std::string> reported;
    // Keeps only the metadata calls; state and duration calls come in any order around them.
    for (const auto& call : delegate->calls()) {
        if (call == "common" || call == "chapter" || call == "timed") reported.push_back(call);
    }
    EXPECT_EQ(reported, c.reported);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineMetadataDuringLoad,
                         ::testing::ValuesIn(std::vector<MetadataLoadCase>{
                             {"load on the common metadata", true, "common", {"common"}},
                             {"load on the first chapter", true, "chapter", {"common", "chapter"}},
                             {"load on the first format", false, "timed", {"common", "timed"}},
                         }),
                         [](const ::testing::TestParamInfo<MetadataLoadCase>& testInfo) {
                             return testsupport::caseName(testInfo.param.name);
                         });

}  // namespace
}  // namespace engine
