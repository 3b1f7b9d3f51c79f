// The renderer on local files, played to a WAV file as fast as decoding
// allows: what comes out (length, pitch), seeking, transport reports,
// failures and the threading contract.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <gst/base/gstbasesrc.h>

#include "GstTestSupport.h"
#include "foundation/Log.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstRendererPipeline.h"
#include "platform/gst/LivePipelines.h"
#include "platform/gst/Reaper.h"

namespace gsttest {
namespace {

using namespace platform;

class RendererTest : public ::testing::Test {
protected:
    std::unique_ptr<MediaRenderer> makeRenderer(gst::AudioOutput output) {
        return gst::makeBackend({.output = output})->createRenderer(listener);
    }
    std::unique_ptr<MediaRenderer> makeWavRenderer() { return makeRenderer(gst::AudioOutput::wavFile(out.string())); }

    static RenderItemConfig configFor(MediaRequest request,
                                      AVAudioTimePitchAlgorithm algorithm = AVAudioTimePitchAlgorithm::TimeDomain) {
        RenderItemConfig config;
        config.request = std::move(request);
        config.pitchAlgorithm = algorithm;
        return config;
    }

    ScratchDir dir;
    fs::path out = dir / "out.wav";
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

struct RateCase {
    const char* name;
    float rate;
    AVAudioTimePitchAlgorithm algorithm;
    double lengthFactor;     // output length / source length
    double frequencyFactor;  // output pitch / source pitch
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class RenderRateTest : public RendererTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RenderRateTest, OutputLengthAndPitchFollowRateAndAlgorithm) {
    const RateCase& c = GetParam();
    auto source = makeSine(dir / "sine.wav", 2.0, 440);
    ASSERT_FALSE(source.empty());
    auto renderer = makeWavRenderer();
    renderer->open(1, configFor(fileRequest(source), c.algorithm));
    auto ready = listener->waitFor(Report::Ready);
    ASSERT_TRUE(ready);
    EXPECT_NEAR(ready->duration.seconds(), 2.0, 0.05);
    ASSERT_EQ(ready->ranges.size(), 1u);
    EXPECT_NEAR(ready->ranges[0].endSeconds(), 2.0, 0.05);

    renderer->setRate(c.rate);
    ASSERT_TRUE(listener->waitForPlayback(RenderPlayback::Playing));
    ASSERT_TRUE(listener->waitFor(Report::End));
    EXPECT_NEAR(renderer->currentTime().seconds(), 2.0, 0.05);
    renderer.reset();  // finishes the WAV file

    auto pcm = readWav(out);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(pcm->seconds(), 2.0 * c.lengthFactor, 0.1 * c.lengthFactor);
    EXPECT_NEAR(pcm->frequency(), 440 * c.frequencyFactor, 440 * c.frequencyFactor * 0.03);
    EXPECT_FALSE(listener->overlapped());
    EXPECT_FALSE(listener->onTestThread());
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RenderRateTest,
    ::testing::Values(RateCase{"Normal", 1.0f, AVAudioTimePitchAlgorithm::TimeDomain, 1.0, 1.0},
                      RateCase{"DoubleVarispeed", 2.0f, AVAudioTimePitchAlgorithm::Varispeed, 0.5, 2.0},
                      RateCase{"DoubleTimeDomain", 2.0f, AVAudioTimePitchAlgorithm::TimeDomain, 0.5, 1.0},
                      RateCase{"HalfSpectral", 0.5f, AVAudioTimePitchAlgorithm::Spectral, 2.0, 1.0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(RendererTest, VolumeAndMuteScaleTheOutput) {
    auto source = makeSine(dir / "sine.wav", 0.5, 440);
    int sourcePeak = readWav(source)->peak();
    struct Case {
        float volume;
        bool muted;
        double factor;
        // Varispeed's pitch element takes floats: the volume applies to those.
        AVAudioTimePitchAlgorithm algorithm = AVAudioTimePitchAlgorithm::TimeDomain;
    } cases[] = {{1.0f, false, 1.0},
                 {0.5f, false, 0.5},
                 {1.0f, true, 0.0},
                 {0.5f, false, 0.5, AVAudioTimePitchAlgorithm::Varispeed},
                 {1.0f, true, 0.0, AVAudioTimePitchAlgorithm::Varispeed},
                 // Out of range: clamped, or ignored (NaN), never handed to the element.
                 {std::numeric_limits<float>::quiet_NaN(), false, 1.0},
                 {std::numeric_limits<float>::infinity(), false, 1.0},
                 {1e30f, false, 1.0},
                 {-1.0f, false, 0.0}};
    // GObject warns when a property gets a value outside its range.
    static std::atomic<int> propertyWarnings{0};
    guint handler = g_log_set_handler(
        "GLib-GObject", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++propertyWarnings; }, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " muted " << c.muted);
        auto renderer = makeWavRenderer();
        renderer->setVolume(c.volume);
        renderer->setMuted(c.muted);
        size_t mark = listener->count();
        renderer->open(1, configFor(fileRequest(source), c.algorithm));
        renderer->setRate(1.0f);
        ASSERT_TRUE(listener->waitFor(Report::End, mark));
        renderer.reset();
        auto pcm = readWav(out);
        ASSERT_TRUE(pcm);
        EXPECT_NEAR(pcm->peak(), sourcePeak * c.factor, sourcePeak * 0.02);
    }
    g_log_remove_handler("GLib-GObject", handler);
    EXPECT_EQ(propertyWarnings, 0);
}

TEST_F(RendererTest, ChangingTheAlgorithmOfAnOpenItemTakesEffect) {
    auto source = makeSine(dir / "sine.wav", 2.0, 440);
    auto renderer = makeWavRenderer();
    renderer->open(1, configFor(fileRequest(source), AVAudioTimePitchAlgorithm::TimeDomain));
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setPitchAlgorithm(AVAudioTimePitchAlgorithm::Varispeed);
    renderer->setRate(2.0f);
    ASSERT_TRUE(listener->waitFor(Report::End));
    renderer.reset();
    auto pcm = readWav(out);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(pcm->frequency(), 880, 880 * 0.03);
    EXPECT_NEAR(pcm->seconds(), 1.0, 0.1);
}

TEST_F(RendererTest, AccurateSeekLandsOnTheTargetAndPlaysFromThere) {
    auto source = makeSine(dir / "sine.wav", 3.0, 440);
    auto renderer = makeWavRenderer();
    renderer->open(1, configFor(fileRequest(source)));
    ASSERT_TRUE(listener->waitFor(Report::Ready));

    SeekWaiter seek;
    renderer->seek(CMTime::make(1750, 1000), CMTime::zero(), CMTime::zero(), seek.completion());
    ASSERT_EQ(seek.wait(), true);
    EXPECT_NEAR(renderer->currentTime().seconds(), 1.75, 0.010);

    renderer->setRate(1.0f);
    ASSERT_TRUE(listener->waitFor(Report::End));
    renderer.reset();
    auto pcm = readWav(out);
    ASSERT_TRUE(pcm);
    // What was played is exactly what follows the target in the source.
    EXPECT_NEAR(pcm->seconds(), readWav(source)->seconds() - 1.75, 0.010);
}

TEST_F(RendererTest, SeekBeforeReadyIsAppliedOnceReadyAndSeekWithoutItemFails) {
    auto source = makeSine(dir / "sine.wav", 2.0, 440);
    auto renderer = makeRenderer(gst::AudioOutput::null());
    SeekWaiter noItem, early;
    renderer->seek(CMTime::make(1, 1), CMTime::zero(), CMTime::zero(), noItem.completion());
    EXPECT_EQ(noItem.wait(), false);
    EXPECT_FALSE(renderer->currentTime().isValid());

    renderer->open(1, configFor(fileRequest(source)));
    renderer->seek(CMTime::make(1, 1), CMTime::zero(), CMTime::zero(), early.completion());
    EXPECT_NEAR(renderer->currentTime().seconds(), 1.0, 1e-9);
    ASSERT_EQ(early.wait(), true);
    EXPECT_NEAR(renderer->currentTime().seconds(), 1.0, 0.010);

    // Past the end, asked for before the length is known: it lands at the end.
    for (CMTime past : {CMTime::make(5, 1), CMTime::positiveInfinity()}) {
        SeekWaiter late;
        renderer->open(2, configFor(fileRequest(source)));
        renderer->seek(past, CMTime::zero(), CMTime::zero(), late.completion());
        ASSERT_EQ(late.wait(), true);
        EXPECT_NEAR(renderer->currentTime().seconds(), 2.0, 0.010);
    }
}

TEST_F(RendererTest, ANewerSeekSupersedesAPendingOne) {
    // The source holds back its data until released, so both seeks are
    // still pending when the second one comes.
    TestServer server;
    TestServer::Delivery held;
    held.holdAt = 0;
    server.serve("/held.wav", readFile(makeSine(dir / "sine.wav", 2.0, 440)), held);
    auto renderer = makeRenderer(gst::AudioOutput::null());
    renderer->open(1, configFor(urlRequest(server.url("/held.wav"))));
    SeekWaiter older, newer;
    renderer->seek(CMTime::make(500, 1000), CMTime::zero(), CMTime::zero(), older.completion());
    renderer->seek(CMTime::make(1500, 1000), CMTime::zero(), CMTime::zero(), newer.completion());
    EXPECT_EQ(older.wait(), false);
    server.release();
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    ASSERT_EQ(newer.wait(), true);
    EXPECT_NEAR(renderer->currentTime().seconds(), 1.5, 0.010);
}

TEST_F(RendererTest, RateZeroPausesAndOpeningAnotherItemCancelsItsSeek) {
    auto file = makeSine(dir / "a.wav", 2.0, 440);
    auto renderer = makeRenderer(gst::AudioOutput::null());
    renderer->open(1, configFor(fileRequest(file)));
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setRate(1.0f);
    ASSERT_TRUE(listener->waitForPlayback(RenderPlayback::Playing));
    size_t mark = listener->count();
    renderer->setRate(0.0f);
    ASSERT_TRUE(listener->waitForPlayback(RenderPlayback::Paused, mark));

    // A source that never delivers keeps the seek pending until the next open.
    TestServer server;
    TestServer::Delivery never;
    never.holdAt = 0;
    server.serve("/never.wav", readFile(file), never);
    renderer->open(2, configFor(urlRequest(server.url("/never.wav"))));
    SeekWaiter replaced;
    renderer->seek(CMTime::make(1, 1), CMTime::zero(), CMTime::zero(), replaced.completion());
    renderer->open(3, configFor(fileRequest(file)));
    EXPECT_EQ(replaced.wait(), false);
    auto ready = listener->waitFor(Report::Ready, mark);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->item, 3u);
    EXPECT_NEAR(renderer->currentTime().seconds(), 0.0, 0.010);
}

TEST_F(RendererTest, BadSourcesFailTheItemAndTheRendererStaysUsable) {
    fs::path junk = dir / "junk.mp3";
    std::ofstream(junk) << std::string(4096, 'x');
    auto good = makeSine(dir / "sine.wav", 1.0, 440);
    std::string wav = readFile(good);
    fs::path truncatedHeader = dir / "cut.wav";
    std::ofstream(truncatedHeader, std::ios::binary) << wav.substr(0, 20);

    fs::path fifo = dir / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    MediaRequest badHeader = fileRequest(good);
    badHeader.headers["X-Bad"] = "a\r\nInjected: yes";
    MediaRequest badHeaderName = fileRequest(good);
    badHeaderName.headers["X Bad:"] = "a";
    ExpectedFailure cases[] = {
        {"missing", fileRequest(dir / "missing.wav"), NSURLErrorDomain, NSURLErrorFileDoesNotExist},
        {"not audio", fileRequest(junk), AVFoundationErrorDomain, AVErrorFileFormatNotRecognized},
        {"fifo", fileRequest(fifo), NSURLErrorDomain, NSURLErrorNoPermissionsToReadFile},
        {"directory", fileRequest(dir.path()), NSURLErrorDomain, NSURLErrorFileIsDirectory},
        {"truncated header", fileRequest(truncatedHeader), AVFoundationErrorDomain, AVErrorFileFormatNotRecognized},
        {"unknown scheme", urlRequest("gopher://example.com/a.mp3"), NSURLErrorDomain, NSURLErrorUnsupportedURL},
        {"line break in header", badHeader, NSURLErrorDomain, NSURLErrorBadURL},
        {"header name that is no token", badHeaderName, NSURLErrorDomain, NSURLErrorBadURL},
    };
    auto renderer = makeWavRenderer();
    RenderItemId id = 0;
    for (const ExpectedFailure& c : cases) {
        SCOPED_TRACE(c.name);
        size_t mark = listener->count();
        renderer->open(++id, configFor(c.request));
        auto failure = listener->waitFor(Report::ItemFailed, mark);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->item, id);
        EXPECT_EQ(failure->error.domain, c.domain);
        EXPECT_EQ(failure->error.code, c.code) << failure->error.localizedDescription;
    }
    size_t mark = listener->count();
    renderer->open(++id, configFor(fileRequest(good)));
    auto ready = listener->waitFor(Report::Ready, mark);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->item, id);
}

// A next item whose file cannot open is no part of the open item's
// playback: the open item plays to its end, paused and played again on the
// way, and closing it stops the pipeline.
TEST_F(RendererTest, ANextItemThatCannotOpenLeavesTheOpenItemPlaying) {
    auto good = makeSine(dir / "sine.wav", 0.5, 440);
    auto renderer = makeWavRenderer();
    renderer->open(1, configFor(fileRequest(good)));
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setNextItem(2, configFor(fileRequest(dir / "missing.wav")));
    renderer->setRate(0.0f);
    renderer->setRate(1.0f);
    auto end = listener->waitFor([](const Report& r) { return r.kind == Report::End || r.kind == Report::ItemFailed; });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, Report::End) << end->error.localizedDescription;
    EXPECT_EQ(end->item, 1u);
    renderer->close();
    renderer.reset();
}

// A seek the player makes as the open item ends into the next one, before it
// opens that one, is for the item that ended: it completes unfinished and
// the next item plays from its start.
TEST_F(RendererTest, ASeekAsTheOpenItemEndsIntoTheNextIsNotAppliedToTheNext) {
    struct SeekingAtEnd : RecordingListener {
        MediaRenderer* renderer = nullptr;
        RenderItemConfig next;
        SeekWaiter seek;
        void renderReachedEnd(RenderItemId id) override {
            RecordingListener::renderReachedEnd(id);
            if (id != 1) return;
            renderer->seek(CMTime::make(2, 1), CMTime::zero(), CMTime::zero(), seek.completion());
            renderer->open(2, next);
            renderer->setNextItem(0, {});
        }
    };
    auto seeking = std::make_shared<SeekingAtEnd>();
    seeking->next = configFor(fileRequest(makeSine(dir / "next.wav", 3.0, 880)));
    auto renderer = gst::makeBackend({.output = gst::AudioOutput::wavFile(out.string())})->createRenderer(seeking);
    seeking->renderer = renderer.get();
    renderer->open(1, configFor(fileRequest(makeSine(dir / "sine.wav", 0.5, 440))));
    ASSERT_TRUE(seeking->waitFor(Report::Ready));
    renderer->setNextItem(2, seeking->next);
    renderer->setRate(1.0f);
    EXPECT_EQ(seeking->seek.wait(), std::optional<bool>(false));
    ASSERT_TRUE(seeking->waitFor([](const Report& r) { return r.kind == Report::End && r.item == 2; }));
    renderer->close();
    renderer.reset();
    auto pcm = readWav(out);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(pcm->seconds(), 3.5, 0.1);
}

// An error counts for the branch it was posted in, wherever its element went
// since: decodebin removes an element that failed while it plugged and posts
// its error afterwards, and judged by where that element was when the
// renderer read the error, the open item never failed (and never ended).
TEST_F(RendererTest, AnErrorCountsForTheBranchItWasPostedIn) {
    gst::RenderPipeline pipeline(fileRequest(makeSine(dir / "sine.wav", 0.2, 440)), gst::AudioOutput::null(),
                                 AVAudioTimePitchAlgorithm::TimeDomain);
    GstElement* gone = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("identity", nullptr)));
    GstElement* inside = nullptr;  // the branch's file source
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline.element()));
    GValue item = G_VALUE_INIT;
    while (!inside && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        if (GST_IS_BASE_SRC(element)) inside = GST_ELEMENT(gst_object_ref(element));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    ASSERT_TRUE(inside);
    GstBus* bus = pipeline.bus();
    auto errorOf = [&](GstElement* postedIn) {
        GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX, "broken");
        GstMessage* message = gst_message_new_error(GST_OBJECT(gone), error, nullptr);
        g_error_free(error);
        if (postedIn) {
            gst_element_post_message(postedIn, message);
        } else {
            gst_bus_post(bus, message);
        }
        return gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    };
    GstMessage* fromBranch = errorOf(inside);
    GstMessage* fromNowhere = errorOf(nullptr);
    ASSERT_TRUE(fromBranch && fromNowhere);
    EXPECT_TRUE(pipeline.isFromPipeline(fromBranch));
    EXPECT_FALSE(pipeline.isFromNext(fromBranch));
    EXPECT_FALSE(pipeline.isFromPipeline(fromNowhere));
    gst_message_unref(fromBranch);
    gst_message_unref(fromNowhere);
    gst_object_unref(bus);
    gst_object_unref(inside);
    gst_object_unref(gone);
}

TEST_F(RendererTest, AnOutputThatCannotStartFailsTheItemAndSaysWhy) {
    foundation::LogCapture log;
    auto renderer = makeRenderer(gst::AudioOutput::wavFile((dir / "no-such-folder" / "out.wav").string()));
    renderer->open(1, configFor(fileRequest(makeSine(dir / "sine.wav", 0.5, 440))));
    auto failure = listener->waitFor(Report::ItemFailed);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->error.localizedDescription.empty());
    EXPECT_TRUE(log.contains(foundation::LogChannel::System, "item 1: the pipeline refused to change to PAUSED"));
}

TEST_F(RendererTest, TruncatedAudioEndsWithoutHanging) {
    auto source = makeTaggedMp3(dir / "full.mp3", 2.0, "title=Cut");
    std::string bytes = readFile(source);
    fs::path cut = dir / "cut.mp3";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    auto renderer = makeWavRenderer();
    renderer->open(1, configFor(fileRequest(cut)));
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setRate(1.0f);
    auto end =
        listener->waitFor([](const Report& r) { return r.kind == Report::End || r.kind == Report::FailedToEnd; });
    ASSERT_TRUE(end);
}

// A header whose length lies, found out at the end: the item ends where its
// audio did, and its duration becomes that, also for the polls after it.
TEST_F(RendererTest, AnEndFarFromTheClaimedDurationCorrectsIt) {
    std::string mp3 = readFile(makeTaggedMp3(dir / "full.mp3", 2.0, "title=Lying"));
    size_t xing = mp3.find("Xing");
    ASSERT_NE(xing, std::string::npos);
    for (uint32_t frames : {1u, 0x7FFFFFFFu}) {  // the frame count, big-endian after the flags
        SCOPED_TRACE(frames);
        std::string lying = mp3;
        for (int i = 0; i < 4; ++i) lying[xing + 8 + i] = char(frames >> (8 * (3 - i)));
        fs::path file = dir / "lying.mp3";
        std::ofstream(file, std::ios::binary) << lying;
        size_t from = listener->count();
        auto renderer = makeRenderer(gst::AudioOutput::null());
        renderer->open(1, configFor(fileRequest(file)));
        auto ready = listener->waitFor(Report::Ready, from);
        ASSERT_TRUE(ready);
        EXPECT_GT(std::abs(ready->duration.seconds() - 2.0), 1.0);  // believed at first
        renderer->setRate(1.0f);
        ASSERT_TRUE(listener->waitFor(Report::End, from));
        EXPECT_NEAR(renderer->currentTime().seconds(), 2.0, 0.2);
        auto corrected = listener->waitFor(Report::Duration, from, 1s);
        ASSERT_TRUE(corrected);
        EXPECT_NEAR(corrected->duration.seconds(), 2.0, 0.2);
        // Seeking back does not bring the claimed duration back.
        SeekWaiter seek;
        renderer->seek(CMTime::make(1, 1), CMTime::zero(), CMTime::zero(), seek.completion());
        EXPECT_EQ(seek.wait(), std::optional<bool>(true));
        size_t after = listener->count();
        EXPECT_FALSE(listener->waitFor(Report::Duration, after, 500ms));
    }
}

TEST_F(RendererTest, DestroyingAPlayingRendererStopsItsReports) {
    auto source = makeSine(dir / "sine.wav", 5.0, 440);
    auto renderer = makeRenderer(gst::AudioOutput::null());
    renderer->open(1, configFor(fileRequest(source)));
    ASSERT_TRUE(listener->waitFor(Report::Ready));
    renderer->setRate(1.0f);
    SeekWaiter dropped;
    renderer->seek(CMTime::make(3, 1), CMTime::zero(), CMTime::zero(), dropped.completion());
    renderer.reset();
    size_t after = listener->count();
    // Nothing is left running that could report: a fresh renderer's whole
    // life passes without a single report for the old one.
    auto other = makeRenderer(gst::AudioOutput::null());
    other->open(7, configFor(fileRequest(source)));
    ASSERT_TRUE(listener->waitFor([](const Report& r) { return r.kind == Report::Ready && r.item == 7; }, after));
    other.reset();
    auto reports = listener->reports();
    for (size_t i = after; i < reports.size(); ++i) EXPECT_EQ(reports[i].item, 7u);
}

// The process's threads named name (as /proc shows them).
int threadsNamed(const std::string& name) {
    int found = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++found;
    }
    return found;
}

// An application that quits mid-play leaves its players alive; the process
// stops them before it exits, since a pipeline still running then could load
// a plugin while the exit unloads libraries. Afterwards no renderer or probe
// thread runs, the stopped objects take calls and can still go, and one made
// later is stopped at once. A stop that lets its own owner go does not wait
// for itself.
TEST_F(RendererTest, StopAllLeavesNoPipelineRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto source = makeSine(dir / "sine.wav", 5.0, 440);
    ASSERT_FALSE(source.empty());
    EXPECT_EXIT(
        {
            alarm(120);  // a stop that never returns fails the test instead of hanging it
            static auto backend = gst::makeBackend({.output = gst::AudioOutput::null()});
            // Never destroyed; reachable from here, so not reported as leaks.
            static MediaRenderer* playing = backend->createRenderer(listener).release();
            playing->open(1, configFor(fileRequest(source)));
            playing->setRate(1);
            if (!listener->waitForPlayback(RenderPlayback::Playing)) std::exit(2);
            auto going = backend->createRenderer(listener);
            going->open(1, configFor(fileRequest(source)));
            static AssetProbe* probing = backend->createProbe(fileRequest(source)).release();
            probing->start([](ProbeResult) {});

            // An owner let go by its own stop removes itself from inside stopAll.
            static gst::LivePipelines::Token selfRemoving =
                gst::LivePipelines::shared().add([] { gst::LivePipelines::shared().remove(selfRemoving); });

            gst::LivePipelines::shared().stopAll();
            if (threadsNamed("gst-render") + threadsNamed("gst-probe") != 0) std::exit(3);

            going.reset();
            playing->setRate(0.5);
            playing->open(2, configFor(fileRequest(source)));
            std::atomic<bool> reported{false};
            auto late = backend->createProbe(fileRequest(source));
            late->start([&](ProbeResult) { reported = true; });
            gst::Reaper::shared().drain();
            if (threadsNamed("gst-render") + threadsNamed("gst-probe") != 0) std::exit(4);
            std::exit(reported ? 5 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gsttest
