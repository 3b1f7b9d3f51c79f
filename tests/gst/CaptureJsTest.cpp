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

    // The input lives as long as the process: a capture closes in the
    // background and its counting probe may run after the test has ended.
    static capturetest::CountedInput& sharedInput() {
        static auto* input = new capturetest::CountedInput();
        return *input;
    }
    capturetest::CountedInput& input = sharedInput();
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
        // Kept cheap: the JavaScript thread must keep up with the input.
        globalThis.seen = [];
        s.addListener('audioStreamBuffer', (e) => seen.push(e));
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
      let upward = 0, last = 0, frames = 0;
      for (const e of seen) {
        for (const v of new Int16Array(e.data)) {
          if (last < 0 && v >= 0) upward++;
          last = v;
        }
        frames += e.data.byteLength / 2;
      }
      const lastBuffer = seen[seen.length - 1];
      report([(frames - lastBuffer.data.byteLength / 2) / lastBuffer.timestamp, upward / (frames / 16000), seen[0].timestamp,
              [...new Set(seen.map((e) => e.sampleRate))], [...new Set(seen.map((e) => e.channels))]]);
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
