// Probing assets: what a probe learns from files the tests make and
// from a loop-back server, and how failures and cancellation end.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <sys/stat.h>

#include "GstTestSupport.h"
#include "platform/gst/BusThread.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/PinnedFile.h"
#include "platform/gst/Reaper.h"
#include "tests/support/Sanitizers.h"

namespace gsttest {
namespace {

using namespace platform;

class ProbeTest : public ::testing::Test {
protected:
    // Probes request and waits for the one result; the probe ends with the
    // call unless kept (on the test's backend unless another is given).
    std::optional<ProbeResult> probe(const MediaRequest& request, MediaBackend* on = nullptr,
                                     std::unique_ptr<AssetProbe>* keep = nullptr) {
        auto probe = (on ? on : backend.get())->createProbe(request);
        std::mutex mutex;
        std::condition_variable done;
        std::optional<ProbeResult> result;
        probe->start([&](ProbeResult r) {
            std::lock_guard lock(mutex);
            result = std::move(r);
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait_for(lock, 30s, [&] { return result.has_value(); });
        if (keep) *keep = std::move(probe);
        return result;
    }

    static std::string valueOf(const std::vector<AVMetadataItem>& items, const std::string& identifier) {
        for (const auto& item : items) {
            if (item.identifier == identifier && item.value.asString()) return *item.value.asString();
        }
        return {};
    }

    ScratchDir dir;
    std::shared_ptr<MediaBackend> backend = gst::makeBackend({.output = gst::AudioOutput::null()});
};

TEST_F(ProbeTest, TaggedMp3GivesDurationCommonMetadataAndId3Items) {
    auto file = makeTaggedMp3(dir / "tagged.mp3", 2.0, "title=Song,artist=Band,album=Disc");
    ASSERT_FALSE(file.empty());
    auto result = probe(fileRequest(file));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->description) << result->error->localizedDescription;
    const AssetDescription& asset = *result->description;
    EXPECT_TRUE(asset.playable);
    EXPECT_NEAR(asset.duration.seconds(), 2.0, 0.1);
    EXPECT_EQ(valueOf(asset.commonMetadata, metadata::CommonIdentifierTitle), "Song");
    EXPECT_EQ(valueOf(asset.commonMetadata, metadata::CommonIdentifierArtist), "Band");
    EXPECT_EQ(valueOf(asset.commonMetadata, metadata::CommonIdentifierAlbumName), "Disc");
    EXPECT_EQ(asset.metadataFormats, std::vector<std::string>{metadata::FormatID3});
    EXPECT_EQ(valueOf(asset.metadataByFormat.at(metadata::FormatID3), "id3/TPE1"), "Band");
    EXPECT_TRUE(asset.chapterLocales.empty());
}

// Streams whose files carry no frame count (an MP3 without a Xing header,
// ADTS AAC): the duration is estimated from the bit rate of the frames
// parsed so far and the file's length, as soon as the asset is described,
// not left unknown (which reads as a live stream) until the parser's own
// estimate comes, well into playback.
TEST_F(ProbeTest, FilesWithoutAFrameCountGetAnEstimatedDuration) {
    struct Case {
        const char* name;
        const char* encoder;
    };
    for (const Case& c : {Case{"plain.mp3", "lamemp3enc target=bitrate cbr=true bitrate=128"},
                          Case{"plain.aac", "voaacenc bitrate=96000 ! audio/mpeg,stream-format=adts"}}) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / c.name;
        ASSERT_TRUE(runPipeline(std::string("audiotestsrc num-buffers=431 samplesperbuffer=1024 ! "
                                            "audio/x-raw,rate=44100,channels=2 ! ") +
                                c.encoder + " ! filesink location=\"" + file.string() + "\""));
        auto result = probe(fileRequest(file));
        ASSERT_TRUE(result && result->description);
        EXPECT_TRUE(result->description->playable);
        EXPECT_NEAR(result->description->duration.seconds(), 10.0, 0.2);
    }
}

TEST_F(ProbeTest, ChaptersComeFromTheTableOfContents) {
    auto file = makeChaptered(dir / "chapters.mka", 3.0, {0, 1000, 2000});
    ASSERT_FALSE(file.empty());
    auto result = probe(fileRequest(file));
    ASSERT_TRUE(result && result->description);
    const AssetDescription& asset = *result->description;
    ASSERT_EQ(asset.chapterLocales, std::vector<std::string>{"und"});
    const auto& groups = asset.chaptersByLocale.at("und");
    ASSERT_EQ(groups.size(), 3u);
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_NEAR(groups[i].timeRange.startSeconds(), double(i), 1e-6);
        EXPECT_NEAR(groups[i].timeRange.durationSeconds(), 1.0, 0.01);
        EXPECT_EQ(valueOf(groups[i].items, metadata::CommonIdentifierTitle), "Chapter " + std::to_string(i + 1));
    }
    EXPECT_EQ(valueOf(asset.commonMetadata, metadata::CommonIdentifierTitle), "Chaptered");
}

TEST_F(ProbeTest, UnusableSourcesFailWithAnError) {
    fs::path junk = dir / "junk.mp3";
    std::ofstream(junk) << std::string(5000, 'x');
    fs::path cut = dir / "cut.wav";
    std::ofstream(cut, std::ios::binary) << readFile(makeSine(dir / "sine.wav", 0.5, 440)).substr(0, 20);
    // A PCM header claiming one byte a second: its samples would be timed
    // hours apart.
    fs::path slow = dir / "slow.wav";
    std::ofstream(slow, std::ios::binary)
        << readFile(dir / "sine.wav").replace(28, 4, std::string("\x01\x00\x00\x00", 4));
    TestServer server;
    server.serve("/slow.wav", readFile(slow));
    ExpectedFailure cases[] = {
        {"missing file", fileRequest(dir / "missing.mp3"), NSURLErrorDomain, NSURLErrorFileDoesNotExist},
        {"not audio", fileRequest(junk), AVFoundationErrorDomain, AVErrorFileFormatNotRecognized},
        {"truncated header", fileRequest(cut), AVFoundationErrorDomain, AVErrorFileFormatNotRecognized},
        {"byte rate of one", fileRequest(slow), AVFoundationErrorDomain, AVErrorFailedToParse},
        {"byte rate of one over HTTP", urlRequest(server.url("/slow.wav")), AVFoundationErrorDomain,
         AVErrorFailedToParse},
        {"unknown scheme", urlRequest("rtmp://127.0.0.1/live"), NSURLErrorDomain, NSURLErrorUnsupportedURL},
        {"404", urlRequest(server.url("/nothing.mp3")), NSURLErrorDomain, NSURLErrorResourceUnavailable},
        {"nothing listening", urlRequest("http://127.0.0.1:1/a.mp3"), NSURLErrorDomain, NSURLErrorCannotConnectToHost},
        {"unknown host", urlRequest("http://no-such-host.invalid/a.mp3"), NSURLErrorDomain, NSURLErrorCannotFindHost},
    };
    for (const ExpectedFailure& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = probe(c.request);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->error);
        EXPECT_FALSE(result->description);
        EXPECT_EQ(result->error->domain, c.domain);
        EXPECT_EQ(result->error->code, c.code) << result->error->localizedDescription;
    }
}

// A playlist from a server names its variants and segments by URI: those on
// the network play, a local file it names is not opened.
TEST_F(ProbeTest, HlsPlaylistsReachOnlyTheNetwork) {
    fs::path segment = dir / "segment.ts";
    ASSERT_TRUE(runPipeline(
        "audiotestsrc num-buffers=100 ! audio/x-raw,rate=44100,channels=2 ! voaacenc ! aacparse ! mpegtsmux ! filesink location=\"" +
        segment.string() + "\""));
    TestServer server;
    server.serve("/segment.ts", readFile(segment));
    auto playlist = [](const std::string& uri) {
        return "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:2.3,\n" + uri + "\n#EXT-X-ENDLIST\n";
    };
    server.serve("/network.m3u8", playlist(server.url("/segment.ts")));
    server.serve("/local.m3u8", playlist("file://" + segment.string()));

    auto network = probe(urlRequest(server.url("/network.m3u8")));
    ASSERT_TRUE(network && network->description)
        << (network && network->error ? network->error->localizedDescription : "");
    EXPECT_TRUE(network->description->playable);
    // A variant playlist is fetched outside the pipeline: /dev/zero would be
    // read without end.
    server.serve("/variant.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nfile:///dev/zero\n");
    for (const char* path : {"/local.m3u8", "/variant.m3u8"}) {
        SCOPED_TRACE(path);
        auto local = probe(urlRequest(server.url(path)));
        ASSERT_TRUE(local);
        EXPECT_FALSE(local->description && local->description->playable);
        EXPECT_TRUE(local->error);
    }
}

// Media without an audio stream is described, as not playable.
TEST_F(ProbeTest, MediaWithoutAudioIsNotPlayable) {
    fs::path video = dir / "video.ogg";
    ASSERT_TRUE(runPipeline("videotestsrc num-buffers=10 ! theoraenc ! oggmux ! filesink location=" + video.string()));
    auto result = probe(fileRequest(video));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->description) << result->error->localizedDescription;
    EXPECT_FALSE(result->description->playable);
}

// The renderer that opens a probed request plays the pipeline the probe
// prerolled, whether the probe has answered or is still under way: the
// source is fetched once, and the item plays from its start to its end.
TEST_F(ProbeTest, TheRendererPlaysWhatTheProbeOpened) {
    TestServer server;
    server.serve("/sine.wav", readFile(makeSine(dir / "sine.wav", 1.0, 440)));
    for (bool answeredFirst : {true, false}) {
        SCOPED_TRACE(answeredFirst ? "probe answered before the open" : "probe under way at the open");
        size_t before = server.requests().size();
        fs::path out = dir / "out.wav";
        auto wavBackend = gst::makeBackend({.output = gst::AudioOutput::wavFile(out.string())});
        RenderItemConfig config;
        config.request = urlRequest(server.url("/sine.wav"));
        // Kept, as an asset keeps its probe.
        std::unique_ptr<AssetProbe> kept;
        if (answeredFirst) {
            auto result = probe(config.request, wavBackend.get(), &kept);
            ASSERT_TRUE(result && result->description);
        } else {
            kept = wavBackend->createProbe(config.request);
            kept->start([](ProbeResult) {});
        }
        auto listener = std::make_shared<RecordingListener>();
        auto renderer = wavBackend->createRenderer(listener);
        renderer->open(1, config);
        auto ready = listener->waitFor(Report::Ready);
        ASSERT_TRUE(ready);
        EXPECT_NEAR(ready->duration.seconds(), 1.0, 0.05);
        renderer->setRate(1);
        ASSERT_TRUE(listener->waitFor(Report::End));
        renderer.reset();
        EXPECT_EQ(server.requests().size(), before + 1);
        auto pcm = readWav(out);
        ASSERT_TRUE(pcm);
        EXPECT_NEAR(pcm->seconds(), 1.0, 0.05);
        EXPECT_NEAR(pcm->frequency(), 440, 10);
    }
}

// A renderer that waits for a probe of its request which then times out
// fails with the probe's time-out, and a seek made meanwhile completes
// unfinished; opening the source once more would make it wait as long again.
TEST_F(ProbeTest, ARendererWaitingForAProbeThatTimesOutFailsWithIt) {
    TestServer server;
    TestServer::Delivery silent;
    silent.holdAt = 0;
    server.serve("/silent.wav", readFile(makeSine(dir / "sine.wav", 0.5, 440)), silent);
    auto timing = gst::makeBackend({.output = gst::AudioOutput::null(), .probeTimeout = 2s});
    RenderItemConfig config;
    config.request = urlRequest(server.url("/silent.wav"));
    auto kept = timing->createProbe(config.request);
    kept->start([](ProbeResult) {});
    server.waitForRequest("/silent.wav");  // the probe is under way
    auto listener = std::make_shared<RecordingListener>();
    auto renderer = timing->createRenderer(listener);
    renderer->open(1, config);
    SeekWaiter seek;
    renderer->seek(CMTime::make(1, 10), CMTime::zero(), CMTime::zero(), seek.completion());
    auto failure = listener->waitFor(Report::ItemFailed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error.code, NSURLErrorTimedOut);
    EXPECT_EQ(seek.wait(5s), std::optional<bool>(false));
    renderer.reset();
    kept.reset();
    EXPECT_EQ(server.requests().size(), 1u);
    server.release();
}

TEST_F(ProbeTest, HeadersAndUserAgentReachTheServer) {
    TestServer server;
    auto file = makeSine(dir / "sine.wav", 1.0, 440);
    server.serve("/sine.wav", readFile(file));
    MediaRequest request = urlRequest(server.url("/sine.wav"));
    request.headers = {{"X-Token", "t0k3n"}};
    request.userAgent = "CorvessaProbe/1.0";
    auto result = probe(request);
    ASSERT_TRUE(result && result->description);
    EXPECT_NEAR(result->description->duration.seconds(), 1.0, 0.05);
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("X-Token"), "t0k3n");
        EXPECT_EQ(r.header("User-Agent"), "CorvessaProbe/1.0");
    }
}

TEST_F(ProbeTest, CancelStopsAProbeThatCannotFinish) {
    TestServer server;
    TestServer::Delivery held;
    held.holdAt = 0;
    server.serve("/held.wav", readFile(makeSine(dir / "sine.wav", 1.0, 440)), held);
    auto probe = backend->createProbe(urlRequest(server.url("/held.wav")));
    std::atomic<bool> called{false};
    probe->start([&](ProbeResult) { called = true; });
    probe->cancel();
    EXPECT_FALSE(called);
    probe.reset();
    EXPECT_FALSE(called);
}

// Runs body on a thread of its own and fails when it has not returned within
// bound: a cancel that hangs must fail the test, not freeze it.
void finishesWithin(std::chrono::seconds bound, std::function<void()> body) {
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([body = std::move(body), finished] {
        body();
        finished->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(bound), std::future_status::ready) << "still running after " << bound.count() << " s";
}

TEST_F(ProbeTest, CancellingProbesAtAnyPointNeverHangs) {
    auto file = makeSine(dir / "long.wav", 30.0, 440);
    // Generous for the sanitizer builds; a hang never ends. The body holds
    // copies, as it outlives the test when it hangs.
    const int rounds = testsupport::kSanitized ? 40 : 300;
    finishesWithin(240s, [file, backend = backend, rounds] {
        for (int round = 0; round < rounds; ++round) {
            auto probe = backend->createProbe(fileRequest(file));
            std::atomic<bool> calledAfterCancel{false}, cancelled{false};
            probe->start([&](ProbeResult) { calledAfterCancel = cancelled.load(); });
            // Cancel at varying points of the discovery.
            for (int spin = 0; spin < (round % 7) * 2000; ++spin) std::this_thread::yield();
            probe->cancel();
            cancelled = true;
            probe.reset();
            EXPECT_FALSE(calledAfterCancel) << "round " << round;
        }
        // The teardowns handed off must finish too.
        gst::Reaper::shared().drain();
    });
}

// A probe stops its own thread from its last task, and its teardown on
// another thread stops it again before freeing what that task uses: the
// second stop waits for the task, and the object then goes without the
// thread left running.
TEST(BusThreadTest, AStopFromElsewhereWaitsForTheTaskThatStoppedTheThread) {
    auto bus = std::make_unique<gst::BusThread>("self-stop");
    std::promise<void> selfStopped;
    std::atomic<bool> taskEnded{false};
    bus->post([&] {
        bus->stop();
        selfStopped.set_value();
        std::this_thread::sleep_for(50ms);  // leaves the other stop time to return too early
        taskEnded = true;
    });
    selfStopped.get_future().wait();
    bus->stop();
    EXPECT_TRUE(taskEnded);
    bus.reset();
}

TEST_F(ProbeTest, ManyProbesOpenTheirMediaAFewAtATime) {
    // A playlist of many items probes them all at once: only a few open
    // their source at a time, and all of them answer.
    TestServer server;
    const auto body = readFile(makeSine(dir / "sine.wav", 0.2, 440));
    constexpr int kProbes = 10;
    for (int i = 0; i < kProbes; ++i) {
        const std::string path = "/" + std::to_string(i) + ".wav";
        server.serve(path, body);
        server.hold(path);
    }
    std::mutex mutex;
    std::condition_variable answered;
    int descriptions = 0, answers = 0;
    std::vector<std::unique_ptr<AssetProbe>> probes;
    for (int i = 0; i < kProbes; ++i) {
        probes.push_back(backend->createProbe(urlRequest(server.url("/" + std::to_string(i) + ".wav"))));
        probes.back()->start([&](ProbeResult result) {
            std::lock_guard lock(mutex);
            ++answers;
            if (result.description) ++descriptions;
            answered.notify_all();
        });
    }
    // The first four are under way, held by the server; the others wait.
    for (int i = 0; i < 4; ++i) server.waitForRequest("/" + std::to_string(i) + ".wav");
    EXPECT_EQ(server.requests().size(), 4u);
    server.release();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, 60s, [&] { return answers == kProbes; }));
    EXPECT_EQ(descriptions, kProbes);
}

TEST_F(ProbeTest, SpecialFilesFailWithoutBeingOpened) {
    fs::path fifo = dir / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.wav");
    struct Case {
        const char* name;
        fs::path path;
        int64_t code;
    } cases[] = {{"fifo", fifo, NSURLErrorNoPermissionsToReadFile},
                 {"directory", dir / "folder.wav", NSURLErrorFileIsDirectory},
                 {"device", "/dev/zero", NSURLErrorNoPermissionsToReadFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ProbeResult> result;
        finishesWithin(30s, [&] { result = probe(fileRequest(c.path)); });
        ASSERT_TRUE(result && result->error);
        EXPECT_EQ(result->error->domain, NSURLErrorDomain);
        EXPECT_EQ(result->error->code, c.code) << result->error->localizedDescription;
    }
}

// Network sources that fail over and over: each probe ends (with an error,
// or by its cancel) and leaves nothing allocated behind, which the leak
// checker of the sanitizer builds sees at exit.
TEST_F(ProbeTest, NetworkFailuresInALoopEndAndLeaveNothingBehind) {
    TestServer server;
    std::string wav = readFile(makeSine(dir / "sine.wav", 1.0, 440));
    TestServer::Delivery reset, stall;
    reset.dropAt = 20;
    stall.holdAt = 1000;
    server.redirect("/loop.wav", server.url("/loop.wav"));
    server.serve("/reset.wav", wav, reset);
    server.serve("/stall.wav", wav, stall);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        for (const char* path : {"/loop.wav", "/reset.wav"}) {
            auto result = probe(urlRequest(server.url(path)));
            ASSERT_TRUE(result) << path;
            EXPECT_TRUE(result->error) << path;
        }
        auto stalled = backend->createProbe(urlRequest(server.url("/stall.wav")));
        stalled->start([](ProbeResult) {});
        stalled->cancel();
    }
    gst::Reaper::shared().drain();
    server.release();
}

// A path checked as a regular file may be swapped for a FIFO before the
// source opens it: the source reads the file that was checked, or fails.
// Asked for its URI (typefinding's hint), the source still names the file
// by its own path, extension included.
TEST_F(ProbeTest, FileSourcesReadThePinnedFileOrNothing) {
    auto file = makeSine(dir / "sine.wav", 0.1, 440);
    fs::path fifo = dir / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string uri;
    auto locationAfterPin = [&uri](const fs::path& path, gst::PinnedFile& pinned) {
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        g_object_set(source, "location", path.c_str(), nullptr);
        pinned.pin(source);
        gchar* location = nullptr;
        g_object_get(source, "location", &location, nullptr);
        std::string result = location ? location : "";
        g_free(location);
        GstPad* out = gst_element_get_static_pad(source, "src");
        GstQuery* query = gst_query_new_uri();
        gchar* answer = nullptr;
        if (gst_pad_query(out, query)) gst_query_parse_uri(query, &answer);
        uri = answer ? answer : "";
        g_free(answer);
        gst_query_unref(query);
        gst_object_unref(out);
        gst_object_unref(source);
        return result;
    };
    gst::PinnedFile pinned;
    std::string regular = locationAfterPin(file, pinned);
    EXPECT_NE(regular, file.string());
    EXPECT_EQ(readFile(regular), readFile(file));
    EXPECT_EQ(uri, "file://" + file.string());
    std::string special;
    finishesWithin(10s, [&] { special = locationAfterPin(fifo, pinned); });
    EXPECT_NE(special, fifo.string());
    EXPECT_FALSE(fs::exists(special));
}

}  // namespace
}  // namespace gsttest
