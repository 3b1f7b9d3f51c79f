// The renderer over HTTP from a loop-back server: request headers on every
// request, failures of the server and the connection, stalls, and ICY
// stream titles.
#include <gtest/gtest.h>

#include "GstTestSupport.h"
#include "platform/gst/GstBackend.h"

namespace gsttest {
namespace {

using namespace platform;

class HttpRendererTest : public ::testing::Test {
protected:
    std::unique_ptr<MediaRenderer> makeRenderer(gst::AudioOutput output) {
        return gst::makeBackend({.output = output})->createRenderer(listener);
    }
    RenderItemConfig configFor(const std::string& path) {
        RenderItemConfig config;
        config.request = urlRequest(server.url(path));
        return config;
    }
    // Serves a sine at path whose delivery stops after the headers (until
    // release()), and gives a renderer whose openings time out after 300 ms.
    std::unique_ptr<MediaRenderer> silentServerAndQuickRenderer(const std::string& path,
                                                                std::chrono::milliseconds openTime = 300ms) {
        TestServer::Delivery delivery;
        delivery.holdAt = 0;
        server.serve(path, readFile(makeSine(dir / "held.wav", 0.5, 440)), delivery);
        return gst::makeBackend({.output = gst::AudioOutput::null(), .probeTimeout = openTime})
            ->createRenderer(listener);
    }
    // A short local item opened, a next item from a server that sends
    // nothing attached behind it while paused, then played.
    std::unique_ptr<MediaRenderer> playedBeforeASilentNextItem(std::chrono::milliseconds openTime) {
        auto renderer = silentServerAndQuickRenderer("/next.wav", openTime);
        RenderItemConfig open;
        open.request = fileRequest(makeSine(dir / "sine.wav", 0.5, 440));
        renderer->open(1, open);
        EXPECT_TRUE(listener->waitFor(Report::Ready));
        renderer->setNextItem(2, configFor("/next.wav"));
        server.waitForRequest("/next.wav");
        renderer->setRate(1.0f);
        return renderer;
    }
    // Bytes of a WAV with this many seconds of 44.1 kHz stereo S16.
    static size_t wavBytes(double seconds) { return 44 + size_t(seconds * 44100) * 4; }

    ScratchDir dir;
    TestServer server;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(HttpRendererTest, HeadersAndUserAgentGoWithEveryRequestIncludingRangesAfterSeeks) {
    server.serve("/sine.wav", readFile(makeSine(dir / "sine.wav", 4.0, 440)));
    auto renderer = makeRenderer(gst::AudioOutput::null());
    RenderItemConfig config = configFor("/sine.wav");
    config.request.headers = {{"X-Token", "t0k3n"}, {"Accept-Language", "de"}};
    config.request.userAgent = "CorvessaTest/2.0";
    renderer->open(1, config);
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    SeekWaiter seek;
    renderer->seek(CMTime::make(3, 1), CMTime::zero(), CMTime::zero(), seek.completion());
    ASSERT_EQ(seek.wait(), true);

    auto requests = server.requests();
    bool rangedFromMiddle = false;
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("X-Token"), "t0k3n");
        EXPECT_EQ(request.header("Accept-Language"), "de");
        EXPECT_EQ(request.header("User-Agent"), "CorvessaTest/2.0");
        std::string range = request.header("Range");
        rangedFromMiddle |= range.starts_with("bytes=") && range != "bytes=0-";
    }
    EXPECT_TRUE(rangedFromMiddle) << requests.size() << " requests";
}

// An HLS stream's segments are requested with the item's headers and user
// agent, as its playlist is.
TEST_F(HttpRendererTest, HlsSegmentsCarryTheHeaders) {
    fs::path segment = dir / "segment.ts";
    ASSERT_TRUE(runPipeline(
        "audiotestsrc num-buffers=50 ! audio/x-raw,rate=44100,channels=2 ! voaacenc ! aacparse ! mpegtsmux ! "
        "filesink location=\"" +
        segment.string() + "\""));
    server.serve("/one.ts", readFile(segment));
    server.serve("/two.ts", readFile(segment));
    server.serve("/list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.1,\n" + server.url("/one.ts") +
                                   "\n#EXTINF:1.1,\n" + server.url("/two.ts") + "\n#EXT-X-ENDLIST\n");
    auto renderer = makeRenderer(gst::AudioOutput::null());
    RenderItemConfig config = configFor("/list.m3u8");
    config.request.headers = {{"X-Token", "t0k3n"}};
    config.request.userAgent = "CorvessaTest/2.0";
    renderer->open(1, config);
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setRate(1);
    ASSERT_TRUE(listener->waitFor(Report::End));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.header("X-Token"), "t0k3n");
        EXPECT_EQ(request.header("User-Agent"), "CorvessaTest/2.0");
    }
}

TEST_F(HttpRendererTest, ServerAndConnectionFailuresFailTheItem) {
    ExpectedFailure cases[] = {
        {"404", urlRequest(server.url("/missing.wav")), NSURLErrorDomain, NSURLErrorResourceUnavailable},
        {"nothing listening", urlRequest("http://127.0.0.1:1/a.wav"), NSURLErrorDomain, NSURLErrorCannotConnectToHost},
        {"unknown host", urlRequest("http://no-such-host.invalid/a.wav"), NSURLErrorDomain, NSURLErrorCannotFindHost},
    };
    auto renderer = makeRenderer(gst::AudioOutput::null());
    RenderItemId id = 0;
    for (const ExpectedFailure& c : cases) {
        SCOPED_TRACE(c.name);
        size_t mark = listener->count();
        RenderItemConfig config;
        config.request = c.request;
        renderer->open(++id, config);
        auto failure = listener->waitFor(Report::ItemFailed, mark);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->item, id);
        EXPECT_EQ(failure->error.domain, c.domain);
        EXPECT_EQ(failure->error.code, c.code) << failure->error.localizedDescription;
    }
}

// A next item that fails only once the open item has reached its end (a
// seek to that end while paused, then the next one's connection drops): the
// seek completes and the open item plays to its end. Before, the open item
// ended into the next item's branch before that had a stream, the branch's
// error cancelled the output's new preroll, and releasing the branch made
// concat push the end into the paused output from the renderer's own
// thread, which waited there for good.
TEST_F(HttpRendererTest, ANextItemFailingAfterTheOpenItemsEndLetsItEnd) {
    auto renderer = makeRenderer(gst::AudioOutput::null());
    RenderItemConfig open;
    open.request = fileRequest(makeSine(dir / "sine.wav", 0.5, 440));
    renderer->open(1, open);
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    // Its headers at once, then nothing until released, then a byte and the
    // connection drops.
    TestServer::Delivery delivery;
    delivery.holdAt = 0;
    delivery.dropAt = 1;
    server.serve("/next.wav", readFile(makeSine(dir / "next.wav", 0.5, 440)), delivery);
    renderer->setNextItem(2, configFor("/next.wav"));
    server.waitForRequest("/next.wav");
    SeekWaiter seek;
    renderer->seek(CMTime::make(10, 1), CMTime::zero(), CMTime::zero(), seek.completion());
    server.release();
    ASSERT_EQ(seek.wait(), true);
    renderer->setRate(1.0f);
    auto end = listener->waitFor(Report::End);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->item, 1u);
}

// A next item whose stream never starts (its server sends the headers, then
// nothing, for longer than the source's own time-out of 15 s) no longer
// holds the open item at its end: it is dropped after the open time. That
// time also bounds the first item's opening, so it leaves room for a
// loaded sanitizer build.
TEST_F(HttpRendererTest, ANextItemThatNeverStartsIsDroppedAfterTheOpenTime) {
    auto renderer = playedBeforeASilentNextItem(2s);
    auto end = listener->waitFor(Report::End, 0, 10s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->item, 1u);
    renderer.reset();
    server.release();
}

// A next item still starting (its server trickles) when the open item is
// played stays out of the pipeline's move to playing: taken along, it
// answered each try with "not yet", and the pipeline tried again at once, in
// a loop that kept a core busy and the open item from playing until the
// next one was dropped.
TEST_F(HttpRendererTest, ANextItemStillStartingLeavesTheOpenItemFreeToPlay) {
    auto renderer = playedBeforeASilentNextItem(60s);
    EXPECT_TRUE(listener->waitForPlayback(RenderPlayback::Playing));
    renderer.reset();
    server.release();
}

// An item whose own pipeline neither prerolls nor fails (here the server
// sends its headers, then nothing) fails with a time-out, as a probe does.
TEST_F(HttpRendererTest, AnOpeningThatNeverEndsFailsWithATimeOut) {
    auto renderer = silentServerAndQuickRenderer("/silent.wav");
    renderer->open(1, configFor("/silent.wav"));
    auto failure = listener->waitFor(Report::ItemFailed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.domain, NSURLErrorDomain);
    EXPECT_EQ(failure->error.code, NSURLErrorTimedOut);
    renderer.reset();
    server.release();
}

TEST_F(HttpRendererTest, ADroppedConnectionFailsPlaybackToTheEnd) {
    // The item gets ready on the first second; once it plays, the server
    // cuts every connection half a second further on.
    TestServer::Delivery drop;
    drop.holdAt = wavBytes(1.0);
    drop.dropAt = wavBytes(1.5);
    server.serve("/drop.wav", readFile(makeSine(dir / "sine.wav", 3.0, 440)), drop);
    auto renderer = makeRenderer(gst::AudioOutput::wavFile((dir / "out.wav").string()));
    renderer->open(1, configFor("/drop.wav"));
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setRate(1.0f);
    server.release();
    auto failure = listener->waitFor(Report::FailedToEnd);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.domain, NSURLErrorDomain);
    EXPECT_EQ(failure->error.code, NSURLErrorNetworkConnectionLost) << failure->error.localizedDescription;
    EXPECT_FALSE(listener->waitFor(Report::End, 0, 0ms));
}

TEST_F(HttpRendererTest, DataStoppingMidStreamStallsAndPlaybackResumesWhenItFlowsAgain) {
    TestServer::Delivery held;
    held.holdAt = wavBytes(1.0);
    server.serve("/held.wav", readFile(makeSine(dir / "sine.wav", 2.0, 440)), held);
    auto renderer = makeRenderer(gst::AudioOutput::null());
    RenderItemConfig config = configFor("/held.wav");
    config.preferredForwardBufferDuration = 0.25;
    renderer->open(1, config);
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setRate(1.0f);
    auto playing = listener->waitForPlayback(RenderPlayback::Playing);
    ASSERT_TRUE(playing);
    // Buffer reports from before playback started describe the start-up fill,
    // not the stall: look only at what follows.
    const size_t started = listener->count();

    auto waiting = listener->waitFor(
        [](const Report& r) { return r.kind == Report::Playback && r.playback == RenderPlayback::Waiting; }, started);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->reason, RenderWaitReason::ToMinimizeStalls);
    ASSERT_TRUE(listener->waitFor(Report::Stalled, started));
    auto empty = listener->waitFor([](const Report& r) { return r.kind == Report::Buffer && !r.buffer.likelyToKeepUp; },
                                   started);
    ASSERT_TRUE(empty);
    // What arrived is the first second, no more.
    ASSERT_EQ(empty->buffer.loadedTimeRanges.size(), 1u);
    EXPECT_NEAR(empty->buffer.loadedTimeRanges[0].startSeconds(), 0.0, 1e-6);
    EXPECT_NEAR(empty->buffer.loadedTimeRanges[0].endSeconds(), 1.0, 0.01);
    EXPECT_GT(renderer->currentTime().seconds(), 0.5);

    size_t mark = listener->count();
    server.release();
    ASSERT_TRUE(listener->waitFor(Report::End, mark));
    // Playing when it ended. On a loaded machine the first wait may come
    // before the hold (the download thread fell behind) and playback go on
    // with what arrived up to it, so "playing" may precede the release.
    std::optional<RenderPlayback> last;
    for (const auto& r : listener->reports()) {
        if (r.kind == Report::End) break;
        if (r.kind == Report::Playback) last = r.playback;
    }
    EXPECT_EQ(last, RenderPlayback::Playing);
}

// A forward buffer longer than the pipeline's queues hold (here without
// end) is never reached: playback starts once the download stands still.
TEST_F(HttpRendererTest, AForwardBufferBeyondWhatThePipelineHoldsStillPlays) {
    server.serve("/long.wav", readFile(makeSine(dir / "long.wav", 60.0, 440)));
    auto renderer = makeRenderer(gst::AudioOutput::null());
    RenderItemConfig config = configFor("/long.wav");
    config.preferredForwardBufferDuration = std::numeric_limits<double>::infinity();
    renderer->open(1, config);
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setRate(1.0f);
    EXPECT_TRUE(listener->waitForPlayback(RenderPlayback::Playing));
}

TEST_F(HttpRendererTest, IcyStreamTitlesArriveAsTimedMetadata) {
    TestServer::Delivery icy;
    icy.icyInterval = 8192;
    icy.icyTitle = "Artist - Live Song";
    server.serve("/radio", readFile(makeTaggedMp3(dir / "radio.mp3", 3.0, "title=File Title")), icy);
    auto renderer = makeRenderer(gst::AudioOutput::wavFile((dir / "out.wav").string()));
    renderer->open(1, configFor("/radio"));
    auto ready = listener->waitFor(Report::Ready);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->duration.isIndefinite());
    renderer->setRate(1.0f);
    auto timed = listener->waitFor([](const Report& r) {
        return r.kind == Report::Timed && !r.metadata.empty() &&
               r.metadata[0].identifier == metadata::IdentifierIcyMetadataStreamTitle;
    });
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->metadata[0].value, foundation::Value("Artist - Live Song"));
    EXPECT_EQ(timed->metadata[0].keySpace, metadata::KeySpaceIcy);
}

}  // namespace
}  // namespace gsttest
