// "AudioStream" as JavaScript sees it, on the scripted input: buffers
// delivered as they come or converted to the requested format, interleaved
// frame by frame, timed from the first buffer of each start; start and stop
// reports; formats refused before the session changes; a failed start
// leaving the session as it was.
#include <cmath>
#include <future>

#include "CaptureJsSupport.h"
#include "audio/AudioStream.h"
#include "platform/AVAudioSession.h"
#include "sdk/Exceptions.h"

namespace {

using capturejs::at;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using platform::AVAudioFormat;
using platform::AVAudioPCMBuffer;
using platform::testing::ScriptedSession;

// Frames of the standard format where channel c of frame f holds
// f + c / 10 (so the order of samples shows in the output).
std::shared_ptr<AVAudioPCMBuffer> ramp(double rate, uint32_t channels, uint32_t frames) {
    // The buffer is built in the standard format at the given rate and channel count, with room
    // for exactly `frames` frames, so each test chooses the input's shape directly.
    auto buffer =
        AVAudioPCMBuffer::initWithPCMFormat(AVAudioFormat::initStandardFormatWithSampleRate(rate, channels), frames);
    for (uint32_t c = 0; c < channels; ++c) {
        for (uint32_t f = 0; f < frames; ++f) buffer->floatChannelData()[c][f] = float(f) + float(c) / 10;
    }
    // Marks every allocated frame as holding data, so a consumer reads the whole ramp and not just
    // part of it.
    buffer->setFrameLength(frames);
    return buffer;
}

platform::AVAudioTime at(double seconds) {
    // Only the host time varies with `seconds`. Streams report timestamps relative to the first
    // buffer of each start, so deliveries at 7.0 and 7.25 show up as 0 and 0.25 in the summary.
    return {platform::AVAudioTime::hostTimeForSeconds(seconds), true, 0, 48000};
}

// Reports each event: status events as {isStreaming}, buffers as
// [sampleRate, channels, timestamp, byteLength, first samples...].
constexpr const char* kSummary = R"JS(
  globalThis.summary = () => events.map((e) => e.event === 'audioStreamStatus' ? { isStreaming: e.isStreaming }
    : [e.sampleRate, e.channels, e.timestamp, e.data.byteLength,
       ...Array.from((e.data.byteLength % 4 ? new Int16Array(e.data) : new Float32Array(e.data)).slice(0, 6))]);
)JS";

// Adds a delivery helper to the shared capture fixture. Each test installs an input format, starts
// a script that builds and starts a stream, then feeds buffers and reads the reports.
class StreamJsTest : public capturejs::CaptureJsTest {
protected:
    // Fails the test if no stream has opened an input yet. It expects the input to accept the
    // buffer, then drains the clock's pending work so JavaScript has handled the buffer before the
    // test goes on.
    void deliver(std::shared_ptr<AVAudioPCMBuffer> buffer, double when) {
        ASSERT_TRUE(capture->lastInput());
        EXPECT_TRUE(capture->lastInput()->deliver(std::move(buffer), at(when)));
        h.time.drain();
    }
};

// Input and request agree on 48000 Hz stereo, so the float32 data should pass through unconverted
// and only be interleaved.
TEST_F(StreamJsTest, InputInTheRequestedFormatArrivesAsItIsInterleavedFrameByFrame) {
    capture->setInputFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 2));
    start(std::string(kSummary) + R"JS(
      (async () => {
        const s = globalThis.s = new A.AudioStream({ sampleRate: 48000, channels: 2 });
        listen(s, ['audioStreamStatus', 'audioStreamBuffer']);
        report([s.sampleRate, s.channels, s.isStreaming]);
        await s.start();
        report([s.sampleRate, s.channels, s.isStreaming]);
      })();
    )JS");
    // 4800 frames is a tenth of a second at the input's 48000 Hz.
    EXPECT_EQ(capture->lastInput()->requestedBufferSize(), 4800u);
    // 4 stereo float32 frames make 32 bytes, interleaved as 0, 0.1, 1, 1.1, 2, 2.1, 3, 3.1. The
    // summary keeps the first six.
    deliver(ramp(48000, 2, 4), 7.0);
    deliver(ramp(48000, 2, 2), 7.25);
    // The second stop must be harmless: the expected events below hold only one `isStreaming:
    // false`.
    h.evaluate("s.stop(); s.stop();");
    h.evaluate("report(summary()); report([s.sampleRate, s.channels, s.isStreaming]);");
    auto r = reports();
    ASSERT_EQ(r.size(), 4u) << h.logText();
    // Before start, the rate and channel count read as 0, not as the requested values.
    EXPECT_EQ(r[0], Value(Array{0.0, 0.0, false}));
    EXPECT_EQ(r[1], Value(Array{48000.0, 2.0, true}));
    EXPECT_EQ(
        r[2],
        Value(Array{Dictionary{{"isStreaming", true}}, Array{48000.0, 2.0, 0.0, 32.0, 0.0, 0.1f, 1.0, 1.1f, 2.0, 2.1f},
                    Array{48000.0, 2.0, 0.25, 16.0, 0.0, 0.1f, 1.0, 1.1f}, Dictionary{{"isStreaming", false}}}));
    // After stop, the stream keeps the rate and channels it streamed with.
    EXPECT_EQ(r[3], Value(Array{48000.0, 2.0, false}));
    EXPECT_FALSE(platform::AVAudioSession::sharedInstance()->isActive());
}

// The input's `deliver` is expected to succeed for every buffer, including ones dropped later, so
// any loss shows only on the JavaScript side.
TEST_F(StreamJsTest, AListenerThatFallsBehindLosesBuffersNotMemory) {
    // Forty buffers come while JavaScript is busy: a bounded number wait for
    // it, the rest are dropped; once it has caught up, buffers flow again.
    capture->setInputFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 1));
    start(std::string(kSummary) + R"JS(
      (async () => {
        const s = globalThis.s = new A.AudioStream({ sampleRate: 48000, channels: 1 });
        listen(s, ['audioStreamBuffer']);
        await s.start();
      })();
    )JS");
    ASSERT_TRUE(capture->lastInput());
    // JavaScript is busy until the forty have come.
    std::promise<void> busy;
    // Queues a task on the JavaScript thread that blocks until the promise is fulfilled, so every
    // buffer posted meanwhile has to wait.
    h.factory->hostInstance()->jsThread()->async([done = busy.get_future().share()] { done.wait(); });
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(capture->lastInput()->deliver(ramp(48000, 1, 4), at(1.0 + i * 0.1)));
    busy.set_value();
    // Lets the waiting buffers reach JavaScript before the final delivery.
    h.time.drain();
    deliver(ramp(48000, 1, 4), 5.0);
    h.evaluate("report(events.length); s.stop();");
    auto r = reports();
    ASSERT_EQ(r.size(), 1u) << h.logText();
    // 41 buffers were delivered in total and 33 events arrived, so exactly 8 were dropped.
    EXPECT_EQ(r[0], Value(33.0));
}

TEST_F(StreamJsTest, ConvertedBuffersCarryTheRequestedRateChannelsAndEncoding) {
    capture->setInputFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 2));
    start(std::string(kSummary) + R"JS(
      (async () => {
        const s = globalThis.s = new A.AudioStream({ sampleRate: 16000, channels: 1, encoding: 'int16' });
        listen(s, ['audioStreamBuffer']);
        s.start();
        await s.start();
        report([s.sampleRate, s.channels]);
      })();
    )JS");
    // The input's buffer size follows the input rate (48000 / 10), not the requested 16000 Hz.
    EXPECT_EQ(capture->lastInput()->requestedBufferSize(), 4800u) << "a tenth of a second of the input";
    // Ten buffers of 4800 frames make one second of stereo input.
    for (int i = 0; i < 10; ++i) deliver(ramp(48000, 2, 4800), 1.0 + i * 0.1);
    // Mono int16 uses 2 bytes per frame, so byteLength / 2 is the frame count of each event.
    h.evaluate(R"JS(
      report(events.map((e) => [e.sampleRate, e.channels, e.data.byteLength / 2]));
      s.stop();
    )JS");
    auto r = reports();
    ASSERT_EQ(r.size(), 2u) << h.logText();
    EXPECT_EQ(r[0], Value(Array{16000.0, 1.0}));
    const auto* buffers = r[1].asArray();
    ASSERT_TRUE(buffers);
    ASSERT_FALSE(buffers->empty());
    double frames = 0;
    for (const auto& b : *buffers) {
        EXPECT_EQ(at(b, 0), Value(16000.0));
        EXPECT_EQ(at(b, 1), Value(1.0));
        frames += *at(b, 2).asDouble();
    }
    // One second at 16000 Hz is 16000 frames: 16000 * 10 * 4800 / 48000. The tolerance of 100
    // allows for frames still held in the resampler.
    EXPECT_NEAR(frames, 16000 * 10 * 4800 / 48000.0, 100) << "a third of the input's frames, as int16";
}

TEST_F(StreamJsTest, AnInputOfMoreThanTwoChannelsIsMixedDownToTheRequestedFormat) {
    // Every channel of the input holds 0.5, so any mix of them does too.
    const struct {
        uint32_t inputChannels;
        int channels;
        const char* encoding;
    } cases[] = {{4, 1, "float32"}, {6, 2, "float32"}, {8, 1, "int16"}};
    // The script only defines the summary. Each case then builds, starts and releases its own
    // stream.
    start(std::string(kSummary));
    for (const auto& c : cases) {
        // The input format must be set before that case's start, which reads it.
        capture->setInputFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, c.inputChannels));
        h.evaluate(R"JS(
          (async () => {
            events.length = 0;
            globalThis.s = new A.AudioStream({ sampleRate: 48000, channels: )JS" +
                   std::to_string(c.channels) + ", encoding: '" + c.encoding + R"JS(' });
            listen(s, ['audioStreamBuffer']);
            await s.start();
          })();
        )JS");
        // An odd frame count, so that the summary reads int16 data as such.
        auto buffer = ramp(48000, c.inputChannels, 481);
        // Overwrites the ramp with 0.5 in every channel. With 481 frames, mono int16 data is 962
        // bytes, and 962 % 4 == 2 picks Int16Array in the summary. 480 frames would give 960
        // bytes, which would be misread as float32.
        for (uint32_t ch = 0; ch < c.inputChannels; ++ch) std::fill_n(buffer->floatChannelData()[ch], 481, 0.5f);
        deliver(buffer, 1.0);
        // Releasing each stream keeps the next case's events and input separate.
        h.evaluate("report([s.sampleRate, s.channels, ...summary()]); s.stop(); s.release();");
    }
    auto r = reports();
    ASSERT_EQ(r.size(), std::size(cases)) << h.logText();
    for (size_t i = 0; i < r.size(); ++i) {
        const auto& c = cases[i];
        const bool int16 = std::string(c.encoding) == "int16";
        // 0.5 as int16 is 0.5 * 32768 = 16384.
        const Value sample = int16 ? Value(16384.0) : Value(0.5);
        EXPECT_EQ(at(r[i], 0), Value(48000.0)) << i;
        EXPECT_EQ(at(r[i], 1), Value(double(c.channels))) << i;
        const auto& event = at(r[i], 2);
        EXPECT_EQ(at(event, 0), Value(48000.0)) << i;
        EXPECT_EQ(at(event, 1), Value(double(c.channels))) << i;
        // For example, 8 channels down to mono int16 gives 481 * 1 * 2 = 962 bytes, and 6 channels
        // down to stereo float32 gives 481 * 2 * 4 = 3848 bytes.
        EXPECT_EQ(at(event, 3), Value(481.0 * c.channels * (int16 ? 2 : 4))) << i;
        EXPECT_EQ(at(event, 4), sample) << i;
        EXPECT_EQ(at(event, 5), sample) << i;
    }
}

TEST_F(StreamJsTest, FarLowerRatesStillGetTheirFrames) {
    // Input that made no output yet used to be dropped, so the resampler
    // never filled its history and nothing ever came out. Its history is
    // some 30 output frames long: half a minute at 1 Hz.
    capture->setInputFormat(AVAudioFormat::initStandardFormatWithSampleRate(8000, 1));
    // Mono float32 uses 4 bytes per frame, so this sums the frame counts of all events.
    start("globalThis.frames = () => events.reduce((n, e) => n + e.data.byteLength / 4, 0);");
    const struct {
        double rate;
        int seconds;
    } cases[] = {{2000, 1}, {1000, 1}, {1, 40}};
    for (const auto& c : cases) {
        h.evaluate(R"JS(
          (async () => {
            events.length = 0;
            globalThis.s = new A.AudioStream({ sampleRate: )JS" +
                   std::to_string(c.rate) + R"JS(, channels: 1 });
            listen(s, ['audioStreamBuffer']);
            await s.start();
          })();
        )JS");
        // Each buffer holds 800 frames at 8000 Hz, which is 0.1 s, so seconds * 10 buffers give
        // the case's duration.
        for (int i = 0; i < c.seconds * 10; ++i) deliver(ramp(8000, 1, 800), 1.0 + i * 0.1);
        h.evaluate("report(frames()); s.stop(); s.release();");
    }
    auto r = reports();
    ASSERT_EQ(r.size(), std::size(cases)) << h.logText();
    for (size_t i = 0; i < r.size(); ++i) {
        // For example, 1 Hz over 40 s expects at most 40 frames and more than 8. 1000 Hz over 1 s
        // expects between 969 and 1000.
        const double expected = cases[i].rate * cases[i].seconds;
        EXPECT_GT(*r[i].asDouble(), 0) << cases[i].rate;
        EXPECT_LE(*r[i].asDouble(), expected) << cases[i].rate;
        EXPECT_GT(*r[i].asDouble(), expected - 32) << cases[i].rate;
    }
}

TEST_F(StreamJsTest, FormatsThatCannotBeMadeFailBeforeTheSessionChanges) {
    const auto session = platform::AVAudioSession::sharedInstance();
    // Saved so the test can check that no refused format changed the session's category.
    const auto category = session->category();
    start(R"JS(
      (async () => {
        for (const o of [{ sampleRate: 96000, channels: 8, encoding: 'int16' }, { sampleRate: 0 }, { sampleRate: -44100 },
                         { sampleRate: 1e300 }, { sampleRate: NaN }, { channels: 0 }, { channels: -1 }, { channels: 2 ** 40 }])
          await attempt(() => new A.AudioStream(o).start());
      })();
    )JS");
    auto r = reports();
    ASSERT_EQ(r.size(), 8u) << h.logText();
    const std::string tail =
        ") is not supported by this device. Try a different sample rate (48000, 44100, or 16000) or "
        "reduce the channel count to 1.";
    // Omitted options default to 48000 Hz, 1 channel and float32. NaN is shown as 0 Hz. 1e300 is
    // shown as the largest signed 64-bit integer. 2 ** 40 channels is 1099511627776.
    const char* heads[] = {"96000 Hz, 8 ch, int16",    "0 Hz, 1 ch, float32",
                           "-44100 Hz, 1 ch, float32", "9223372036854775807 Hz, 1 ch, float32",
                           "0 Hz, 1 ch, float32",      "48000 Hz, 0 ch, float32",
                           "48000 Hz, -1 ch, float32", "48000 Hz, 1099511627776 ch, float32"};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(r[i]["message"], Value("The audio format (" + std::string(heads[i]) + tail)) << i;
    EXPECT_EQ(session->category(), category);
    // Refusal happens before activation, so the session stays inactive.
    EXPECT_FALSE(session->isActive());
}

TEST_F(StreamJsTest, AStartThatFailsLeavesNothingRunningAndTheSessionAsItWas) {
    // With permission denied, the first start fails with the permission message (r[0]).
    ScriptedSession::setRecordPermission(platform::AVAudioSessionRecordPermission::Denied);
    start(R"JS(
      (async () => {
        globalThis.s = new A.AudioStream({});
        listen(s, ['audioStreamStatus']);
        await attempt(() => s.start());
      })();
    )JS");
    ScriptedSession::setRecordPermission(platform::AVAudioSessionRecordPermission::Granted);
    const auto session = platform::AVAudioSession::sharedInstance();
    const auto category = session->category();
    // With no input format, the next start fails with "No audio input is available". The report
    // after it shows no status event was sent.
    capture->setInputFormat(nullptr);
    // `attempt` reports the error first, then the script reports `[isStreaming, events.length]`.
    // That gives two reports per start attempt.
    h.evaluate(R"JS((async () => { await attempt(() => s.start()); report([s.isStreaming, events.length]); })();)JS");
    EXPECT_EQ(session->category(), category);
    EXPECT_FALSE(session->isActive());

    capture->setInputFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 1));
    // Activation now fails with an error whose message, "Busy", becomes the start's error (r[3]).
    ScriptedSession::refuseActivation(platform::NSError{"Session", 5, "Busy"});
    h.evaluate(R"JS((async () => { await attempt(() => s.start()); report([s.isStreaming, events.length]); })();)JS");
    // Even after a failed activation, the category is back to what it was before the start.
    EXPECT_EQ(session->category(), category);

    auto r = reports();
    ASSERT_EQ(r.size(), 5u) << h.logText();
    EXPECT_EQ(r[0]["message"], Value("Recording permission has not been granted"));
    EXPECT_EQ(r[1]["message"], Value("No audio input is available"));
    EXPECT_EQ(r[2], Value(Array{false, 0.0}));
    EXPECT_EQ(r[3]["message"], Value("Busy"));
    EXPECT_EQ(r[4], Value(Array{false, 0.0}));
}

TEST_F(StreamJsTest, AStartThatReachesAReleasedStreamStartsNothing) {
    // A start that passed the released-object check just before JavaScript
    // released the stream reaches it after the release hook has run.
    capture->setInputFormat(AVAudioFormat::initStandardFormatWithSampleRate(48000, 1));
    start("globalThis.s = new A.AudioStream({});");
    ASSERT_TRUE(registry());
    // Takes the native stream directly so that `start` can be called after JavaScript has released
    // it.
    const auto streams = registry()->allStreams();
    ASSERT_EQ(streams.size(), 1u);
    const auto stream = streams.begin()->second;
    const auto session = platform::AVAudioSession::sharedInstance();
    const auto category = session->category();
    h.evaluate("s.release();");
    // The native start must refuse the released stream by throwing, leaving it not streaming and
    // the session untouched.
    EXPECT_THROW(stream->start(), sdk::ReleasedObjectException);
    EXPECT_FALSE(stream->isStreaming());
    EXPECT_EQ(session->category(), category);
    EXPECT_FALSE(session->isActive());
}

}  // namespace
