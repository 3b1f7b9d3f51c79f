// The playback state machine as one table: each case scripts a source,
// drives the player and checks the stateChange events, the playbackEnd
// reasons and the last error. Then the threads the wrapper's callbacks run
// on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/AVPlayerWrapper.h"
#include "tests/engine/CaseName.h"
#include "tests/engine/EngineFixture.h"

namespace engine {
namespace {

using testsupport::media;
using testsupport::streamItem;
using PER = PlaybackEndedReason;
using S = AVPlayerWrapperState;
using K = PlaybackError::Kind;
using platform::testing::ScriptedMedia;

// Declared ahead because StateCase holds a function that takes this fixture.
class EngineStateMachine;

struct StateCase {
    const char* name;
    // Edits the default scripted song before it is registered; null keeps it as it is.
    std::function<void(ScriptedMedia&)> script;
    std::function<void(EngineStateMachine&)> drive;
    std::vector<S> states;
    std::vector<PER> ends;
    std::optional<K> error = std::nullopt;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class EngineStateMachine : public testsupport::EnginePlayerFixture, public ::testing::WithParamInterface<StateCase> {
public:
    // The optional flag is passed through, so std::nullopt reaches the player as it is.
    void loadSong(std::optional<bool> playWhenReady) { player->load(streamItem("scripted://song"), playWhenReady); }
    // The source string is not a URL, so the load fails with invalidSourceUrl. The table expects a
    // failed state with no loading state before it.
    void loadNotAUrl() {
        player->load(std::make_shared<DefaultAudioItem>("not a url", std::nullopt, std::nullopt, std::nullopt,
                                                        SourceType::stream),
                     true);
    }
    // Advances scripted time, not the wall clock.
    void wait(double ms) { advance(ms); }
    QueuedAudioPlayer& p() { return *player; }
};

platform::NSError urlError(int64_t code) { return platform::NSError{platform::NSURLErrorDomain, code, "error"}; }

const std::vector<StateCase>& stateCases() {
    // One case a line or two: the table reads as a table.
    // clang-format off
    static const std::vector<StateCase> cases = {
        {"load and play", nullptr, [](auto& t) { t.loadSong(true); t.wait(300); },
         {S::loading, S::buffering, S::ready, S::playing}, {}},
        {"load paused", nullptr, [](auto& t) { t.loadSong(false); t.wait(300); }, {S::loading, S::ready}, {}},
        {"load without a flag keeps it false", nullptr, [](auto& t) { t.loadSong(std::nullopt); t.wait(300); },
         {S::loading, S::ready}, {}},
        {"pause while playing", nullptr,
         [](auto& t) { t.loadSong(true); t.wait(300); t.p().pause(); t.wait(100); },
         {S::loading, S::buffering, S::ready, S::playing, S::paused}, {}},
        {"stall while playing", [](ScriptedMedia& m) { m.stalls = {{0.5, foundation::milliseconds(300)}}; },
         [](auto& t) { t.loadSong(true); t.wait(1500); },
         {S::loading, S::buffering, S::ready, S::playing, S::buffering, S::ready, S::playing}, {}},
        {"item plays to its end", nullptr, [](auto& t) { t.loadSong(true); t.wait(3000); },
         {S::loading, S::buffering, S::ready, S::playing, S::ended}, {PER::playedUntilEnd}},
        {"stop while playing", nullptr, [](auto& t) { t.loadSong(true); t.wait(300); t.p().stop(); t.wait(100); },
         {S::loading, S::buffering, S::ready, S::playing, S::stopped}, {PER::playerStopped}},
        {"stop when idle emits no end", nullptr, [](auto& t) { t.p().stop(); t.wait(100); }, {S::stopped}, {}},
        {"play after stop reloads", nullptr,
         [](auto& t) { t.loadSong(true); t.wait(300); t.p().stop(); t.wait(100); t.p().play(); t.wait(300); },
         {S::loading, S::buffering, S::ready, S::playing, S::stopped, S::loading, S::buffering, S::ready, S::playing},
         {PER::playerStopped}},
        {"clear while playing", nullptr, [](auto& t) { t.loadSong(true); t.wait(300); t.p().clear(); t.wait(100); },
         {S::loading, S::buffering, S::ready, S::playing, S::idle}, {PER::cleared}},
        {"unplayable asset", [](ScriptedMedia& m) { m.playable = false; }, [](auto& t) { t.loadSong(true); t.wait(300); },
         {S::loading, S::buffering, S::failed}, {PER::failed}, K::itemWasUnplayable},
        {"asset keys fail to load", [](ScriptedMedia& m) { m.probeError = urlError(platform::NSURLErrorTimedOut); },
         [](auto& t) { t.loadSong(true); t.wait(300); }, {S::loading, S::buffering, S::failed}, {PER::failed},
         K::failedToLoadKeyValue},
        {"item fails to open offline",
         [](ScriptedMedia& m) { m.openError = urlError(platform::NSURLErrorNotConnectedToInternet); },
         [](auto& t) { t.loadSong(true); t.wait(300); }, {S::loading, S::buffering, S::failed}, {PER::failed},
         K::notConnectedToInternet},
        {"item fails to open", [](ScriptedMedia& m) { m.openError = urlError(platform::NSURLErrorBadServerResponse); },
         [](auto& t) { t.loadSong(true); t.wait(300); }, {S::loading, S::buffering, S::failed}, {PER::failed},
         K::playbackFailed},
        {"playback breaks off: fail and end reported twice", [](ScriptedMedia& m) { m.failAt = 0.5; },
         [](auto& t) { t.loadSong(true); t.wait(1500); },
         {S::loading, S::buffering, S::ready, S::playing, S::failed}, {PER::failed, PER::failed}, K::playbackFailed},
        {"source string that is not a URL", nullptr, [](auto& t) { t.loadNotAUrl(); t.wait(300); },
         {S::failed}, {PER::failed}, K::invalidSourceUrl},
        {"paused without an item goes idle", nullptr,
         [](auto& t) {
             // Loading fails with no item in the system player. The pause that follows goes from
             // failed to idle, keeping the error and the single failed end.
             t.loadNotAUrl();
             t.wait(300);
             t.p().pause();  // the system player stops waiting for an item
             t.wait(100);
         },
         {S::failed, S::idle}, {PER::failed}, K::invalidSourceUrl},
    };
    // clang-format on
    return cases;
}

TEST_P(EngineStateMachine, Transitions) {
    const StateCase& c = GetParam();
    ScriptedMedia song = media(2);
    if (c.script) c.script(song);
    platform.addMedia("scripted://song", song);

    c.drive(*this);
    // Drains the queues so that events queued by the last step are logged before the comparisons.
    drain();

    EXPECT_EQ(log->states(), c.states);
    EXPECT_EQ(log->playbackEnds(), c.ends);
    ASSERT_EQ(player->playbackError().has_value(), c.error.has_value());
    if (c.error) {
        EXPECT_EQ(player->playbackError()->kind(), *c.error);
    }
    // One logged failure for each failed end reason. For example, the breaks-off case has two
    // failed ends, so it needs two failures.
    EXPECT_EQ(log->failures().size(), size_t(std::count(c.ends.begin(), c.ends.end(), PER::failed)));
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineStateMachine, ::testing::ValuesIn(stateCases()),
                         [](const ::testing::TestParamInfo<StateCase>& testInfo) {
                             return testsupport::caseName(testInfo.param.name);
                         });

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Where each wrapper callback ran: the state queue, the main thread, the
// thread that called into the wrapper, or some other thread.
class ThreadRecordingDelegate : public AVPlayerWrapperDelegate {
public:
    // Set on the calling threads only. A thread id would not do: a thread
    // started after the caller is joined may be given the same id.
    static inline thread_local bool onCaller = false;

    // The places of every call to one callback, in the order they were recorded.
    std::vector<std::string> where(const std::string& callback) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [name, place] : calls_) {
            if (name == callback) out.push_back(place);
        }
        return out;
    }

    void AVWrapperDidChangeState(AVPlayerWrapperState) override { record("state"); }
    void AVWrapperSecondsElapsed(double) override { record("seconds"); }
    void AVWrapperFailedWithError(std::optional<PlaybackError>) override { record("failed"); }
    void AVWrapperSeekTo(double, bool) override { record("seek"); }
    void AVWrapperDidUpdateDuration(double) override { record("duration"); }
    void AVWrapperDidReceiveCommonMetadata(const std::vector<platform::AVMetadataItem>&) override { record("common"); }
    void AVWrapperDidReceiveChapterMetadata(const std::vector<platform::AVTimedMetadataGroup>&) override {}
    void AVWrapperDidReceiveTimedMetadata(const std::vector<platform::AVTimedMetadataGroup>&) override {}
    void AVWrapperDidChangePlayWhenReady(bool) override { record("playWhenReady"); }
    void AVWrapperItemDidPlayToEndTime(const std::shared_ptr<platform::AVPlayerItem>&) override { record("end"); }
    void AVWrapperItemFailedToPlayToEndTime() override {}
    void AVWrapperItemPlaybackStalled() override {}
    void AVWrapperDidRecreateAVPlayer() override { record("recreate"); }

private:
    // The state-queue check comes first, so a callback run on that queue counts as "state queue"
    // whatever thread it runs on. The main-thread check comes before onCaller.
    void record(const char* name) {
        std::string place = "other";
        // The queue is found by its label, so any queue with the label kStateQueueLabel counts as
        // the state queue.
        if (auto* queue = foundation::DispatchQueue::current(); queue && queue->label() == kStateQueueLabel) {
            place = "state queue";
        } else if (foundation::MainLoop::isMainThread()) {
            place = "main";
        } else if (onCaller) {
            place = "caller";
        }
        std::lock_guard lock(mutex_);
        calls_.emplace_back(name, place);
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> calls_;
};

// Two loads come from short-lived caller threads: a song with a title, and then an item whose
// asset probe times out. The test then checks where each callback ran. The all() helper needs at
// least one call, so each callback checked with it must have happened.
TEST(EngineWrapperThreads, EachCallbackRunsWhereItsOwnerExpectsIt) {
    platform::testing::ScriptedPlatform platform;
    auto song = media(1);
    platform::AVMetadataItem title;
    title.identifier = platform::metadata::CommonIdentifierTitle;
    song.commonMetadata = {title};
    platform.addMedia("scripted://song", song);
    auto broken = media(1);
    broken.probeError = platform::NSError{platform::NSURLErrorDomain, platform::NSURLErrorTimedOut, "timed out"};
    platform.addMedia("scripted://broken", broken);

    auto wrapper = AVPlayerWrapper::create();
    auto delegate = std::make_shared<ThreadRecordingDelegate>();
    wrapper->setDelegate(delegate);
    std::thread caller([&] {
        ThreadRecordingDelegate::onCaller = true;
        // playWhenReady is true here and in the second load, and one playWhenReady call in all is
        // expected, from a caller thread.
        wrapper->load("scripted://song", SourceType::stream, true, 0.5, std::nullopt);
    });
    caller.join();
    platform.advance(foundation::milliseconds(2000));
    // A second caller thread, joined at once. It is marked as a caller too, so onCaller is set on
    // both.
    std::thread([&] {
        ThreadRecordingDelegate::onCaller = true;
        wrapper->load("scripted://broken", SourceType::stream, true, std::nullopt, std::nullopt);
    }).join();
    platform.advance(foundation::milliseconds(300));

    using Places = std::vector<std::string>;
    auto all = [](const Places& places, const std::string& place) {
        return !places.empty() && std::all_of(places.begin(), places.end(), [&](auto& p) { return p == place; });
    };
    EXPECT_TRUE(all(delegate->where("state"), "state queue"));
    EXPECT_TRUE(all(delegate->where("seconds"), "main"));
    EXPECT_EQ(delegate->where("playWhenReady"), Places{"caller"});
    EXPECT_EQ(delegate->where("failed"), Places{"main"}) << "a key that failed to load is found on the main queue";
    // These callbacks must have run only on threads that are neither the state queue, the main
    // thread nor a caller.
    for (const char* backend : {"seek", "duration", "common", "end"}) {
        EXPECT_TRUE(all(delegate->where(backend), "other")) << backend;
    }
    // Neither load may recreate the system player.
    EXPECT_TRUE(delegate->where("recreate").empty());
    wrapper.reset();
    platform.drain();
}

// A renderer whose readiness the test delivers when it chooses (as a
// renderer that adopts an already prerolled pipeline can answer at once, on
// its own thread); everything else goes to the scripted renderer.
class EagerRenderer final : public platform::MediaRenderer {
public:
    // The listener is held weakly, so reportReady does nothing once it is gone.
    EagerRenderer(std::unique_ptr<platform::MediaRenderer> inner, std::weak_ptr<platform::RenderListener> listener)
        : inner_(std::move(inner)), listener_(std::move(listener)) {}
    // Reports the item as ready, with a duration of 1 s and one range from zero to that duration.
    // It then sends a buffer report that is likely to keep up and full, on the calling thread. It
    // does nothing before open has given it an item id, since 0 means none.
    void reportReady() {
        auto l = listener_.lock();
        if (!l || opened_ == 0) return;
        auto duration = platform::CMTime::makeWithSeconds(1, 1000);
        l->renderItemReady(opened_, duration, {platform::CMTimeRange{platform::CMTime::zero(), duration}});
        platform::BufferReport buffer;
        buffer.likelyToKeepUp = buffer.bufferFull = true;
        l->renderBuffer(opened_, buffer);
    }
    void open(platform::RenderItemId item, const platform::RenderItemConfig& config) override {
        // The id is recorded before forwarding, so a reportReady made while the inner renderer is
        // still opening already names this item.
        opened_ = item;
        inner_->open(item, config);
    }
    void close() override { inner_->close(); }
    void setRate(float rate) override { inner_->setRate(rate); }
    void seek(platform::CMTime time, platform::CMTime before, platform::CMTime after,
              std::function<void(bool)> completion) override {
        inner_->seek(time, before, after, std::move(completion));
    }
    platform::CMTime currentTime() const override { return inner_->currentTime(); }
    void setVolume(float volume) override { inner_->setVolume(volume); }
    void setMuted(bool muted) override { inner_->setMuted(muted); }
    void setPitchAlgorithm(platform::AVAudioTimePitchAlgorithm a) override { inner_->setPitchAlgorithm(a); }
    void setPreferredForwardBufferDuration(double s) override { inner_->setPreferredForwardBufferDuration(s); }
    void setAutomaticallyWaitsToMinimizeStalling(bool w) override {
        inner_->setAutomaticallyWaitsToMinimizeStalling(w);
    }
    void setAudioTap(platform::MTAudioProcessingTapRef tap) override { inner_->setAudioTap(tap); }
    void setNextItem(platform::RenderItemId item, const platform::RenderItemConfig& config) override {
        inner_->setNextItem(item, config);
    }

private:
    std::unique_ptr<platform::MediaRenderer> inner_;
    std::weak_ptr<platform::RenderListener> listener_;
    platform::RenderItemId opened_ = 0;
};

// Passes probes through. It wraps each renderer in an EagerRenderer and keeps a raw pointer to the
// last one made.
class EagerBackend final : public platform::MediaBackend {
public:
    explicit EagerBackend(std::shared_ptr<platform::MediaBackend> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<platform::AssetProbe> createProbe(const platform::MediaRequest& request) override {
        return inner_->createProbe(request);
    }
    std::unique_ptr<platform::MediaRenderer> createRenderer(std::weak_ptr<platform::RenderListener> l) override {
        auto made = std::make_unique<EagerRenderer>(inner_->createRenderer(l), l);
        // The caller owns the renderer through the returned pointer. This raw pointer stays valid
        // only while that owner keeps it.
        renderer = made.get();
        return made;
    }
    EagerRenderer* renderer = nullptr;

private:
    std::shared_ptr<platform::MediaBackend> inner_;
};

// Readiness reported in the moment the item is handed to the system player
// (after the player's own lock is released, before the wrapper goes on) is
// not lost: the item is watched before it is handed over.
TEST(EngineWrapperReadiness, ReadyReportedDuringTheHandOverReachesTheState) {
    platform::testing::ScriptedPlatform platform;
    platform.addMedia("scripted://song", media(1));
    auto scripted = platform::MediaBackend::current();
    auto eager = std::make_shared<EagerBackend>(scripted);
    platform::MediaBackend::setCurrent(eager);
    {
        auto wrapper = AVPlayerWrapper::create();
        // Creating the wrapper must already have made its renderer.
        ASSERT_NE(eager->renderer, nullptr);
        auto player = wrapper->avPlayer();
        // The observer fires when the item becomes the system player's current item, and readiness
        // is reported right then.
        auto token = player->addObserver(
            "currentItem", foundation::KVONew,
            [&](const std::string&, const foundation::Dictionary&, void*) { eager->renderer->reportReady(); });
        wrapper->load("scripted://song", SourceType::stream, false, std::nullopt, std::nullopt);
        platform.advance(foundation::milliseconds(300));
        // The readiness reported during the hand-over must have reached the wrapper's state within
        // 300 ms.
        EXPECT_EQ(wrapper->state(), S::ready);
        // The observer is removed before the wrapper goes, so it cannot call into a renderer that
        // is being destroyed.
        player->removeObserver(token);
        wrapper.reset();
        platform.drain();
    }
    platform::MediaBackend::setCurrent(scripted);
}

}  // namespace
}  // namespace engine
