// The capture classes from JavaScript on GStreamer and the counted virtual
// input (48 kHz stereo, 440 Hz): a one-second recording that ffprobe reads
// in the requested format, and a 16 kHz mono int16 stream of the tone.
#include <chrono>
#include <thread>

#include "CaptureSupport.h"
#include "tests/audio/CaptureJsSupport.h"

namespace {

using foundation::Value;

class CaptureJsTest : public capturejs::CaptureJsTest {
protected:
    CaptureJsTest() { gst_init(nullptr, nullptr); }

    // Serves the JavaScript thread until the bundle has reported count
    // values; false after 15 s.
    bool waitReports(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (reports().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            h.time.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    capturetest::CountedInput input;
    capturetest::CaptureEnvironment environment{input};
};

TEST_F(CaptureJsTest, ASecondOfAacIsAFileOfThatFormatAndLength) {
    start(R"JS(
      (async () => {
        await A.setAudioModeAsync({ playsInSilentMode: true, allowsRecording: true });
        const r = new A.AudioRecorder({ extension: '.m4a', outputFormat: 'aac ', sampleRate: 44100, numberOfChannels: 2,
                                        bitRate: 128000 });
        r.addListener('recordingStatusUpdate', (e) => report(e));
        await r.prepareToRecordAsync();
        r.record({ forDuration: 1 });
      })();
    )JS");
    ASSERT_TRUE(waitReports(1)) << h.logText();
    const auto event = reports()[0];
    EXPECT_EQ(event["hasError"], Value(false)) << event.debugDescription();
    auto url = foundation::URL::parse(*event["url"].asString());
    ASSERT_TRUE(url);
    auto probe = capturetest::ffprobe(url->path());
    ASSERT_TRUE(probe) << url->path();
    EXPECT_EQ(probe->codec, "aac");
    EXPECT_EQ(probe->sampleRate, 44100);
    EXPECT_EQ(probe->channels, 2);
    EXPECT_NEAR(probe->duration, 1.0, 0.05);
}

TEST_F(CaptureJsTest, AStreamAt16kHzMonoInt16DeliversTheToneAtThatRate) {
    start(R"JS(
      (async () => {
        const s = globalThis.s = new A.AudioStream({ sampleRate: 16000, channels: 1, encoding: 'int16' });
        globalThis.seen = { frames: 0, upward: 0, last: 0, rates: new Set(), channels: new Set() };
        s.addListener('audioStreamBuffer', (e) => {
          const samples = new Int16Array(e.data);
          seen.rates.add(e.sampleRate);
          seen.channels.add(e.channels);
          for (const v of samples) {
            if (seen.last < 0 && v >= 0) seen.upward++;
            seen.last = v;
          }
          seen.frames += samples.length;
        });
        await s.start();
        report(s.isStreaming);
      })();
    )JS");
    ASSERT_TRUE(waitReports(1)) << h.logText();
    ASSERT_EQ(reports()[0], Value(true));
    // Two seconds of input after the first buffer arrived.
    h.evaluate("globalThis.first = new Promise((r) => s.addListener('audioStreamBuffer', r));");
    h.evaluate("first.then(() => report(seen.frames));");
    ASSERT_TRUE(waitReports(2)) << h.logText();
    const uint64_t before = input.frames();
    const double framesBefore = *reports()[1].asDouble();
    ASSERT_TRUE(input.waitFrames(96000));
    const uint64_t produced = input.frames() - before;
    h.evaluate("s.stop(); report([seen.frames, seen.upward, [...seen.rates], [...seen.channels]]);");
    ASSERT_TRUE(waitReports(3));
    const auto summary = reports()[2];
    const auto* values = summary.asArray();
    ASSERT_TRUE(values && values->size() == 4) << summary.debugDescription();
    const double frames = *(*values)[0].asDouble() - framesBefore;
    const double seconds = double(produced) / 48000;
    EXPECT_NEAR(frames / seconds, 16000, 1600) << "frames " << frames << " in " << seconds << " s";
    EXPECT_NEAR(*(*values)[1].asDouble() / (*(*values)[0].asDouble() / 16000), 440, 10);
    EXPECT_EQ((*values)[2], Value(foundation::Array{16000.0}));
    EXPECT_EQ((*values)[3], Value(foundation::Array{1.0}));
}

}  // namespace
