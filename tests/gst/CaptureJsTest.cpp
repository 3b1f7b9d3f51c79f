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
        globalThis.seen = { buffers: [], upward: 0, last: 0, rates: new Set(), channels: new Set() };
        s.addListener('audioStreamBuffer', (e) => {
          const samples = new Int16Array(e.data);
          seen.rates.add(e.sampleRate);
          seen.channels.add(e.channels);
          for (const v of samples) {
            if (seen.last < 0 && v >= 0) seen.upward++;
            seen.last = v;
          }
          seen.buffers.push([samples.length, e.timestamp]);
        });
        await s.start();
        report(s.isStreaming);
      })();
    )JS");
    ASSERT_TRUE(waitReports(1)) << h.logText();
    ASSERT_EQ(reports()[0], Value(true));
    ASSERT_TRUE(input.waitFrames(2 * 48000));
    // Frames per second of capture time: the frames before the last buffer
    // over the time from the first buffer to the last.
    h.evaluate(R"JS(
      s.stop();
      const b = seen.buffers, frames = b.reduce((n, [f]) => n + f, 0);
      report([b.slice(0, -1).reduce((n, [f]) => n + f, 0) / b[b.length - 1][1], seen.upward / (frames / 16000),
              b[0][1], [...seen.rates], [...seen.channels]]);
    )JS");
    ASSERT_TRUE(waitReports(2));
    const auto summary = reports()[1];
    const auto* values = summary.asArray();
    ASSERT_TRUE(values && values->size() == 5) << summary.debugDescription();
    EXPECT_NEAR(*(*values)[0].asDouble(), 16000, 400) << summary.debugDescription();
    EXPECT_NEAR(*(*values)[1].asDouble(), 440, 10) << "upward zero crossings a second";
    EXPECT_EQ((*values)[2], Value(0.0)) << "timestamps count from the first buffer";
    EXPECT_EQ((*values)[3], Value(foundation::Array{16000.0}));
    EXPECT_EQ((*values)[4], Value(foundation::Array{1.0}));
}

}  // namespace
