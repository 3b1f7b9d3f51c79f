// The file recorder on GStreamer, recording the counted virtual input:
// files that ffprobe reads with the requested format and length, pauses
// that leave no audio behind, metering, and takes finished on release.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

#include "CaptureSupport.h"
#include "GstTestSupport.h"
#include "platform/AVAudioRecorder.h"
#include "platform/AVAudioSettings.h"
#include "platform/gst/GstCaptureSource.h"
#include "platform/gst/LivePipelines.h"

namespace {

using namespace capturetest;
using namespace platform;
using foundation::Dictionary;
using foundation::URL;

std::shared_ptr<AVAudioRecorder> makeRecorder(const std::filesystem::path& file, const Dictionary& settings) {
    NSError error;
    auto recorder = AVAudioRecorder::initWithURL(URL::fileURL(file), settings, &error);
    // A failure is reported together with the error's text, and null is returned; callers check
    // it.
    EXPECT_TRUE(recorder) << error.localizedDescription;
    return recorder;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override { gst_init(nullptr, nullptr); }
    CountedInput input;
    CaptureEnvironment environment{input};
    gsttest::ScratchDir dir;
    // One delegate is shared by every take a test makes.
    std::shared_ptr<WaitingDelegate> delegate = std::make_shared<WaitingDelegate>();
};

// Each row gives a file, its settings, and the codec, rate and channels ffprobe must report. Rows
// that leave out a key check the recorder's defaults: no channel count probes as mono, and µ-law
// or A-law with no rate probes at 8000 Hz.
TEST_F(RecorderTest, OneSecondInEachFormatIsAFileOfThatFormat) {
    const struct {
        const char* file;
        Dictionary settings;
        const char* codec;
        int rate, channels;
    } cases[] = {
        {"aac.m4a",
         {{AVFormatIDKey, double(kAudioFormatMPEG4AAC)},
          {AVSampleRateKey, 44100.0},
          {AVNumberOfChannelsKey, 2.0},
          {AVEncoderBitRateKey, 128000.0}},
         "aac",
         44100,
         2},
        {"pcm16.wav",
         {{AVFormatIDKey, double(kAudioFormatLinearPCM)}, {AVSampleRateKey, 16000.0}, {AVNumberOfChannelsKey, 1.0}},
         "pcm_s16le",
         16000,
         1},
        {"pcm24.wav",
         {{AVFormatIDKey, double(kAudioFormatLinearPCM)},
          {AVSampleRateKey, 48000.0},
          {AVNumberOfChannelsKey, 2.0},
          {AVLinearPCMBitDepthKey, 24.0}},
         "pcm_s24le",
         48000,
         2},
        {"float.wav",
         {{AVFormatIDKey, double(kAudioFormatLinearPCM)},
          {AVSampleRateKey, 22050.0},
          {AVLinearPCMIsFloatKey, true},
          {AVLinearPCMBitDepthKey, 32.0}},
         "pcm_f32le",
         22050,
         1},
        {"pcm.aiff",
         {{AVFormatIDKey, double(kAudioFormatLinearPCM)}, {AVSampleRateKey, 44100.0}},
         "pcm_s16be",
         44100,
         1},
        {"alac.m4a",
         {{AVFormatIDKey, double(kAudioFormatAppleLossless)}, {AVSampleRateKey, 44100.0}, {AVNumberOfChannelsKey, 2.0}},
         "alac",
         44100,
         2},
        {"lossless.flac", {{AVFormatIDKey, double(kAudioFormatFLAC)}, {AVSampleRateKey, 32000.0}}, "flac", 32000, 1},
        {"three.flac",
         {{AVFormatIDKey, double(kAudioFormatFLAC)}, {AVSampleRateKey, 48000.0}, {AVNumberOfChannelsKey, 3.0}},
         "flac",
         48000,
         3},
        {"ulaw.wav", {{AVFormatIDKey, double(kAudioFormatULaw)}}, "pcm_mulaw", 8000, 1},
        {"alaw.wav", {{AVFormatIDKey, double(kAudioFormatALaw)}, {AVNumberOfChannelsKey, 2.0}}, "pcm_alaw", 8000, 2},
    };
    // SCOPED_TRACE puts the file name in every failure message; an ASSERT ends the whole test at
    // the first failing format.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto recorder = makeRecorder(dir / c.file, c.settings);
        ASSERT_TRUE(recorder);
        recorder->setDelegate(delegate);
        ASSERT_TRUE(recorder->recordForDuration(1.0));
        EXPECT_TRUE(recorder->isRecording());
        // A failed finish prints the delegate's error text, if it has one.
        ASSERT_EQ(delegate->waitFinished(), true) << (delegate->error() ? delegate->error()->localizedDescription : "");
        EXPECT_FALSE(recorder->isRecording());
        auto probe = ffprobe(dir / c.file);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, c.codec);
        EXPECT_EQ(probe->sampleRate, c.rate);
        EXPECT_EQ(probe->channels, c.channels);
        EXPECT_NEAR(probe->duration, 1.0, 0.05);
    }
}

TEST_F(RecorderTest, AacAtTheLowestBitRatesStillEncodesAtHighSampleRates) {
    // The encoder crashed on its first buffer when a low bit rate was kept for
    // many samples a second; such rates are raised to one it can encode.
    const struct {
        double rate, channels, bitRate;
    } cases[] = {{96000, 2, 1}, {96000, 2, 10000}, {88200, 2, 1}, {88200, 2, 10000}, {96000, 1, 1}, {48000, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bitRate << " b/s");
        auto file = dir / "low.m4a";
        auto recorder = makeRecorder(file, {{AVFormatIDKey, double(kAudioFormatMPEG4AAC)},
                                            {AVSampleRateKey, c.rate},
                                            {AVNumberOfChannelsKey, c.channels},
                                            {AVEncoderBitRateKey, c.bitRate}});
        ASSERT_TRUE(recorder);
        recorder->setDelegate(delegate);
        ASSERT_TRUE(recorder->recordForDuration(0.3));
        ASSERT_EQ(delegate->waitFinished(), true);
        auto probe = ffprobe(file);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "aac");
        EXPECT_EQ(probe->sampleRate, int(c.rate));
        EXPECT_EQ(probe->channels, int(c.channels));
        EXPECT_NEAR(probe->duration, 0.3, 0.05);
    }
}

TEST_F(RecorderTest, ATakeOfAVanishingDurationStillLeavesAReadableFile) {
    // Durations far below one frame round to no frames at all; the take keeps one.
    for (double duration : {1e-12, 1e-300, 5e-324}) {
        SCOPED_TRACE(duration);
        auto file = dir / "tiny.m4a";
        auto recorder = makeRecorder(file, {{AVFormatIDKey, double(kAudioFormatMPEG4AAC)}, {AVSampleRateKey, 44100.0}});
        ASSERT_TRUE(recorder);
        recorder->setDelegate(delegate);
        ASSERT_TRUE(recorder->recordForDuration(duration));
        ASSERT_EQ(delegate->waitFinished(), true);
        auto probe = ffprobe(file);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->codec, "aac");
        EXPECT_LT(probe->duration, 0.05);
    }
}

TEST_F(RecorderTest, PausedStretchIsLeftOutAndStopFinalisesTheFile) {
    // How much is recorded depends on how soon this thread runs after each
    // wait, so the upper bounds come from the input's own count, read around
    // the calls that start and end each stretch; the paused stretch (half a
    // second of input) lies outside them.
    const auto seconds = [](uint64_t frames) { return double(frames) / 48000; };
    constexpr double slop = 0.05;  // buffers in flight, the encoder's padding
    auto recorder =
        makeRecorder(dir / "paused.m4a", {{AVFormatIDKey, double(kAudioFormatMPEG4AAC)}, {AVSampleRateKey, 48000.0}});
    recorder->setDelegate(delegate);
    ASSERT_TRUE(recorder->prepareToRecord());
    double deviceStart = recorder->deviceCurrentTime();
    const uint64_t started = input.frames();
    ASSERT_TRUE(recorder->record());
    // Each wait is another 24000 frames, half a second of input.
    ASSERT_TRUE(input.waitFrames(24000));
    recorder->pause();
    const uint64_t paused = input.frames();
    EXPECT_FALSE(recorder->isRecording());
    double atPause = recorder->currentTime();
    ASSERT_TRUE(input.waitFrames(24000));
    EXPECT_DOUBLE_EQ(recorder->currentTime(), atPause);  // nothing written while paused
    const uint64_t resumed = input.frames();
    ASSERT_TRUE(recorder->record());
    ASSERT_TRUE(input.waitFrames(24000));
    const double recorded = recorder->currentTime();
    const uint64_t read = input.frames();
    EXPECT_GE(recorded, 1.0 - slop);
    // The recording spans two half-second stretches, so it is at least 1 s less slop. It can be no
    // longer than the frames counted across the two stretches.
    EXPECT_LE(recorded, seconds(paused - started) + seconds(read - resumed) + slop);
    // Three half-second waits have passed since deviceStart, the paused one included.
    EXPECT_GE(recorder->deviceCurrentTime() - deviceStart, 1.5 - 0.05);  // the device clock kept running
    recorder->stop();
    const uint64_t stopped = input.frames();
    EXPECT_FALSE(recorder->isRecording());
    // After stop, currentTime reads 0.
    EXPECT_EQ(recorder->currentTime(), 0);
    ASSERT_EQ(delegate->waitFinished(), true);
    auto probe = ffprobe(dir / "paused.m4a");
    ASSERT_TRUE(probe);
    EXPECT_GE(probe->duration, recorded - slop);
    // The file may hold audio up to the stop, so the upper bound uses the count taken after stop.
    EXPECT_LE(probe->duration, seconds(paused - started) + seconds(stopped - resumed) + slop);
}

TEST_F(RecorderTest, DelayedStartWritesFromItsDeviceTime) {
    auto recorder = makeRecorder(dir / "late.wav", {{AVSampleRateKey, 48000.0}});
    recorder->setDelegate(delegate);
    ASSERT_TRUE(recorder->prepareToRecord());
    ASSERT_TRUE(input.waitFrames(4800));  // the input runs
    // Starts half a second after the device's present time and records for half a second.
    ASSERT_TRUE(recorder->recordAtTime(recorder->deviceCurrentTime() + 0.5, 0.5));
    EXPECT_TRUE(recorder->isRecording());
    ASSERT_TRUE(input.waitFrames(12000));
    EXPECT_EQ(recorder->currentTime(), 0);  // 0.25 s in: not yet
    ASSERT_EQ(delegate->waitFinished(), true);
    auto probe = ffprobe(dir / "late.wav");
    ASSERT_TRUE(probe);
    // An uncompressed WAV must match the half second to within 5 ms.
    EXPECT_NEAR(probe->duration, 0.5, 0.005);
}

TEST_F(RecorderTest, StopWithNothingPreparedDoesNothing) {
    auto recorder = makeRecorder(dir / "never.wav", {});
    recorder->setDelegate(delegate);
    // With nothing prepared, stop and pause create no file.
    recorder->stop();
    recorder->pause();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(std::filesystem::exists(dir / "never.wav"));
    // A NaN or negative duration and an infinite start time are refused.
    EXPECT_FALSE(recorder->recordForDuration(std::nan("")));
    EXPECT_FALSE(recorder->recordForDuration(-1));
    EXPECT_FALSE(recorder->recordAtTime(INFINITY));
}

TEST_F(RecorderTest, PrepareRefusesASpecialFileInThePlaceOfTheRecording) {
    // A directory stands at the recording's path, so prepare and record both fail.
    std::filesystem::create_directory(dir / "taken.wav");
    auto recorder = makeRecorder(dir / "taken.wav", {});
    EXPECT_FALSE(recorder->prepareToRecord());
    EXPECT_FALSE(recorder->record());
}

// The GStreamer backend, keeping every take it makes so a test can wait
// for one whose recorder is gone.
class KeepingBackend final : public CaptureBackend {
public:
    std::shared_ptr<RecordingSession> createRecordingSession(const std::string& path, const RecorderFormat& format,
                                                             const std::string& uid,
                                                             std::shared_ptr<RecordingListener> listener) override {
        // Each session is kept as a shared_ptr, so it outlives the recorder that asked for it.
        auto session = inner->createRecordingSession(path, format, uid, std::move(listener));
        sessions.push_back(session);
        return session;
    }
    std::unique_ptr<InputCapture> createInputCapture(const std::string& uid) override {
        return inner->createInputCapture(uid);
    }
    // Initialised when the object is built, before a test installs it with setCurrent, so inner is
    // the backend in place before, not this one.
    std::shared_ptr<CaptureBackend> inner = CaptureBackend::current();
    std::vector<std::shared_ptr<RecordingSession>> sessions;
};

TEST_F(RecorderTest, ReleasingAPausedRecorderFinishesItsFile) {
    auto backend = std::make_shared<KeepingBackend>();
    CaptureBackend::setCurrent(backend);
    auto recorder =
        makeRecorder(dir / "released.m4a", {{AVFormatIDKey, double(kAudioFormatMPEG4AAC)}, {AVSampleRateKey, 48000.0}});
    ASSERT_TRUE(recorder->record());
    ASSERT_TRUE(input.waitFrames(24000));
    recorder->pause();
    // The recorder goes away paused; only the kept session is left to finish the file.
    recorder.reset();
    ASSERT_EQ(backend->sessions.size(), 1u);
    ASSERT_TRUE(backend->sessions[0]->waitUntilEnded(std::chrono::seconds(10)));
    auto probe = ffprobe(dir / "released.m4a");
    ASSERT_TRUE(probe);
    // Half a second was recorded before the pause, so the file must be about 0.5 s long.
    EXPECT_NEAR(probe->duration, 0.5, 0.05);
}

// The app's exit stops every live pipeline before the process ends: a take
// still recording is finished by then, so its file is complete.
TEST_F(RecorderTest, TheExitWaitsForAnOpenTakeToFinishItsFile) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary, away
    // from the parent's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto file = dir / "exit.m4a";
    EXPECT_EXIT(
        {
            alarm(120);  // a stop that never returns fails the test instead of hanging it
            static auto recorder =
                makeRecorder(file, {{AVFormatIDKey, double(kAudioFormatMPEG4AAC)}, {AVSampleRateKey, 48000.0}});
            if (!recorder->record() || !input.waitFrames(24000)) std::exit(2);
            gst::LivePipelines::shared().stopAll();
            auto probe = ffprobe(file);
            std::exit(probe && probe->duration >= 0.45 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RecorderTest, ANewTakeAfterStopReplacesTheFileOnceTheOldOneIsFinished) {
    auto recorder =
        makeRecorder(dir / "twice.m4a", {{AVFormatIDKey, double(kAudioFormatMPEG4AAC)}, {AVSampleRateKey, 48000.0}});
    recorder->setDelegate(delegate);
    ASSERT_TRUE(recorder->record());
    ASSERT_TRUE(input.waitFrames(48000));
    recorder->stop();
    // The second take goes to the same path. Two finishes are awaited, and the file must be the
    // second take's 0.25 s, not the first take's second.
    ASSERT_TRUE(recorder->recordForDuration(0.25));  // while the first take may still be finishing
    ASSERT_EQ(delegate->waitFinished(), true);
    ASSERT_EQ(delegate->waitFinished(), true);
    auto probe = ffprobe(dir / "twice.m4a");
    ASSERT_TRUE(probe);
    EXPECT_NEAR(probe->duration, 0.25, 0.05);
}

// The largest magnitude among a 16-bit WAV file's samples; -1 without data.
int wavPeak(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first occurrence of "data" in the file is taken as the chunk header.
    const auto data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return -1;
    uint32_t size = 0;
    // Builds the little-endian size from the highest byte down: bytes 00 10 00 00 give 4096.
    for (int i = 3; i >= 0; --i) size = size << 8 | uint8_t(bytes[data + 4 + size_t(i)]);
    // The end is clamped to the file, so a size larger than what was written still stops at the
    // last byte.
    const size_t end = std::min(bytes.size(), data + 8 + size);
    if (size == 0) return -1;
    int peak = 0;
    // i + 1 < end skips a trailing odd byte; each pair is one little-endian sample.
    for (size_t i = data + 8; i + 1 < end; i += 2) {
        const auto sample = int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1])) << 8);
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

TEST_F(RecorderTest, AStopBeforeAnyAudioStillLeavesAReadableFile) {
    // The input's first buffer comes 10 ms after the take starts: a stop
    // before it must neither leave encoders that never saw audio (no
    // readable file) nor hang the take's end on the sink's first buffer. A
    // take that was not recording writes that buffer as silence.
    const struct {
        const char* extension;
        double format;
        const char* codec;
    } formats[] = {{"wav", double(kAudioFormatLinearPCM), "pcm_s16le"},
                   {"m4a", double(kAudioFormatMPEG4AAC), "aac"},
                   {"flac", double(kAudioFormatFLAC), "flac"}};
    const struct {
        const char* name;
        bool recording;
        void (*begin)(AVAudioRecorder&);
    } starts[] = {
        {"recording", true, [](AVAudioRecorder& r) { EXPECT_TRUE(r.record()); }},
        {"prepared", false, [](AVAudioRecorder& r) { EXPECT_TRUE(r.prepareToRecord()); }},
        {"paused", false,
         [](AVAudioRecorder& r) {
             EXPECT_TRUE(r.record());
             r.pause();
         }},
        {"delayed", false, [](AVAudioRecorder& r) { EXPECT_TRUE(r.recordAtTime(r.deviceCurrentTime() + 3600)); }},
    };
    // Four ways to start times three formats make twelve files.
    for (const auto& start : starts) {
        for (const auto& f : formats) {
            const std::string file = std::string(start.name) + "." + f.extension;
            SCOPED_TRACE(file);
            auto recorder = makeRecorder(dir / file, {{AVFormatIDKey, f.format}, {AVSampleRateKey, 48000.0}});
            recorder->setDelegate(delegate);
            start.begin(*recorder);
            recorder->stop();
            ASSERT_EQ(delegate->waitFinished(), true);
            auto probe = ffprobe(dir / file);
            ASSERT_TRUE(probe);
            EXPECT_EQ(probe->codec, f.codec);
            EXPECT_LT(probe->duration, 0.2);  // a buffer or so (AAC's priming may hide it all)
            // Only takes that never recorded must be near-silent; a recording take's WAV may hold
            // a real buffer of tone.
            if (!start.recording && std::string(f.extension) == "wav") {
                EXPECT_LE(wavPeak(dir / file), 2);  // silence, dithered
            }
        }
    }
}

TEST_F(RecorderTest, AStopBeforeTheInputsFirstBufferEndsTheTakeQuietly) {
    // A live input whose first buffer is ten seconds away: the stop's end of
    // stream runs through the pipeline before any audio or segment has.
    platform::gst::setCaptureSourceFactory([](const std::string&) {
        return gst_parse_bin_from_description(
            "audiotestsrc is-live=true timestamp-offset=10000000000 ! "
            "capsfilter caps=audio/x-raw,format=F32LE,rate=48000,channels=2,layout=interleaved",
            TRUE, nullptr);
    });
    // The log handler is a captureless lambda turned into a plain function pointer, so the count
    // lives in a static, reset on each run.
    static std::atomic<int> criticals{0};
    criticals = 0;
    guint handler = g_log_set_handler(
        "GStreamer", G_LOG_LEVEL_CRITICAL, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; },
        nullptr);
    auto backend = std::make_shared<KeepingBackend>();
    CaptureBackend::setCurrent(backend);
    auto recorder = makeRecorder(dir / "early.wav", {});
    ASSERT_TRUE(recorder->prepareToRecord());
    recorder->stop();
    ASSERT_EQ(backend->sessions.size(), 1u);
    // The take must end well before the source's first buffer would arrive.
    EXPECT_TRUE(backend->sessions[0]->waitUntilEnded(std::chrono::seconds(10)));
    // The handler is removed before checking, so only criticals raised during prepare and stop are
    // counted.
    g_log_remove_handler("GStreamer", handler);
    EXPECT_EQ(criticals, 0);
}

}  // namespace

namespace {

using namespace capturetest;
using namespace platform;

// The parameter is true for a silent input.
class MeteringTest : public ::testing::TestWithParam<bool> {};

TEST_P(MeteringTest, ToneMetersNearItsLevelAndSilenceAtTheFloor) {
    gst_init(nullptr, nullptr);
    const bool silent = GetParam();
    CountedInput input(silent);
    CaptureEnvironment environment(input);
    gsttest::ScratchDir dir;
    NSError error;
    auto recorder =
        AVAudioRecorder::initWithURL(foundation::URL::fileURL(dir / "meter.wav"), {{AVSampleRateKey, 48000.0}}, &error);
    ASSERT_TRUE(recorder);
    recorder->setMeteringEnabled(true);
    recorder->updateMeters();
    // Before anything is prepared, the meters read the −160 dB floor.
    EXPECT_EQ(recorder->averagePowerForChannel(0), -160.0f);  // nothing prepared yet
    ASSERT_TRUE(recorder->record());
    // 19200 frames is 0.4 s of input at 48 kHz.
    ASSERT_TRUE(input.waitFrames(19200));
    recorder->updateMeters();
    float average = recorder->averagePowerForChannel(0);
    float peak = recorder->peakPowerForChannel(0);
    if (silent) {
        EXPECT_EQ(average, -160.0f);
        EXPECT_EQ(peak, -160.0f);
    } else {
        // A sine of amplitude 0.5: peak -6 dBFS, RMS -9 dBFS.
        EXPECT_NEAR(average, -9.0f, 1.0f);
        EXPECT_NEAR(peak, -6.0f, 1.0f);
    }
    // A channel the recording does not have reads the floor.
    EXPECT_EQ(recorder->averagePowerForChannel(7), -160.0f);  // no such channel
    recorder->setMeteringEnabled(false);
    recorder->updateMeters();
    // With metering turned off, updateMeters leaves the floor.
    EXPECT_EQ(recorder->averagePowerForChannel(0), -160.0f);
    recorder->stop();
}

// Names the cases: true becomes "Silence", false "Tone".
INSTANTIATE_TEST_SUITE_P(ToneAndSilence, MeteringTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Silence" : "Tone"; });

}  // namespace
