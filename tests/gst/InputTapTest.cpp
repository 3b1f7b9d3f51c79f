// The audio engine's input tap on the counted virtual input (48 kHz
// stereo, 440 Hz), and the format converter that a stream puts after it.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "CaptureSupport.h"
#include "platform/AVAudioConverter.h"
#include "platform/AVAudioEngine.h"
#include "platform/gst/GstCaptureBackend.h"
#include "platform/gst/GstCaptureSource.h"

namespace {

using namespace capturetest;
using namespace platform;

// Upward zero crossings per second of a mono signal.
double frequency(const std::vector<int16_t>& samples, double rate) {
    int crossings = 0;
    // Counts upward crossings over the whole signal, then divides by its length (samples / rate).
    // Example: 16000 samples at 16 kHz with 440 crossings gives 440.
    for (size_t i = 1; i < samples.size(); ++i) crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return crossings * rate / double(samples.size());
}

// Converts one tap buffer the way a stream does: capacity for the whole
// input plus a frame, the input handed over once.
std::shared_ptr<AVAudioPCMBuffer> convert(AVAudioConverter& converter, const std::shared_ptr<AVAudioPCMBuffer>& input) {
    // Capacity is the output rate times the input frames over the input rate, plus one: 4800
    // frames at 48 kHz to 16 kHz gives 1600 + 1 = 1601. The extra frame covers rounding.
    auto out = AVAudioPCMBuffer::initWithPCMFormat(
        converter.outputFormat(), AVAudioFrameCount(converter.outputFormat()->sampleRate() * input->frameLength() /
                                                    input->format()->sampleRate()) +
                                      1);
    bool handed = false;
    NSError error;
    auto status = converter.convertToBuffer(*out, &error, [&](AVAudioPacketCount, AVAudioConverterInputStatus* s) {
        *s = handed ? AVAudioConverterInputStatus::NoDataNow : AVAudioConverterInputStatus::HaveData;
        // std::exchange returns the old flag and sets it. The first call hands over the input with
        // HaveData; every later call gets nullptr with NoDataNow, so the converter returns what it
        // has without waiting or ending the stream.
        return std::exchange(handed, true) ? nullptr : input;
    });
    // A failure is recorded through the test macro, but the buffer is returned anyway so the tap
    // block carries on.
    EXPECT_NE(status, AVAudioConverterOutputStatus::Error) << error.localizedDescription;
    return out;
}

class InputTapTest : public ::testing::Test {
protected:
    void SetUp() override { gst_init(nullptr, nullptr); }
    // Members are built in declaration order: the environment takes input by reference, so input
    // must stay declared first.
    CountedInput input;
    CaptureEnvironment environment{input};
};

TEST_F(InputTapTest, TapConvertedTo16kMonoInt16DeliversTheToneAtTheRequestedRate) {
    AVAudioEngine engine;
    auto inputFormat = engine.inputNode().outputFormatForBus(0);
    ASSERT_TRUE(inputFormat);
    // The counted virtual input gives 48 kHz stereo; the tap and converter below are sized from
    // these values.
    EXPECT_EQ(inputFormat->sampleRate(), 48000);
    EXPECT_EQ(inputFormat->channelCount(), 2u);
    EXPECT_TRUE(inputFormat->isStandard());

    auto target = AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat::PCMFormatInt16, 16000, 1, true);
    auto converter = AVAudioConverter::initFromFormat(inputFormat, target);
    ASSERT_TRUE(converter);

    std::mutex mutex;
    std::vector<int16_t> converted;
    std::vector<AVAudioTime> times;
    uint64_t inputFrames = 0;
    // A 4800-frame tap is 0.1 s at 48 kHz. The block runs off the test thread, so the mutex guards
    // the three shared variables.
    ASSERT_TRUE(engine.inputNode().installTapOnBus(
        0, 4800, inputFormat, [&](std::shared_ptr<AVAudioPCMBuffer> buffer, AVAudioTime when) {
            // Every delivered buffer must hold exactly the requested size.
            EXPECT_EQ(buffer->frameLength(), 4800u);
            auto out = convert(*converter, buffer);
            std::lock_guard lock(mutex);
            inputFrames += buffer->frameLength();
            times.push_back(when);
            // Only channel 0 is kept, and only the frames the converter actually wrote.
            converted.insert(converted.end(), out->int16ChannelData()[0],
                             out->int16ChannelData()[0] + out->frameLength());
        }));
    NSError error;
    ASSERT_TRUE(engine.startAndReturnError(&error)) << error.localizedDescription;
    EXPECT_TRUE(engine.isRunning());
    // Waits for 57600 frames (1.2 s), more than the 48000 asserted below, leaving room for buffers
    // still in flight. The tap is removed before the engine stops.
    ASSERT_TRUE(input.waitFrames(48000 + 9600));
    engine.inputNode().removeTapOnBus(0);
    engine.stop();
    EXPECT_FALSE(engine.isRunning());

    std::lock_guard lock(mutex);
    ASSERT_GE(inputFrames, 48000u);
    // A third of the input's frames, less the resampler's latency.
    EXPECT_NEAR(double(converted.size()), double(inputFrames) / 3, 64);
    EXPECT_NEAR(frequency(converted, 16000), 440, 5);
    // Starts at 1 because each check compares a buffer with the one before it: 0.1 s of host time
    // and 4800 sample frames apart.
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_TRUE(times[i].hostTimeValid);
        EXPECT_NEAR(AVAudioTime::secondsForHostTime(times[i].hostTime - times[i - 1].hostTime), 0.1, 1e-3);
        EXPECT_EQ(times[i].sampleTime - times[i - 1].sampleTime, 4800);
    }
}

TEST_F(InputTapTest, TapRefusesAnotherFormatBusOrSecondTap) {
    AVAudioEngine engine;
    auto& node = engine.inputNode();
    auto other = AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat::PCMFormatInt16, 16000, 1, true);
    auto block = [](std::shared_ptr<AVAudioPCMBuffer>, AVAudioTime) {};
    // 16 kHz mono Int16 is not the input's own format, so the tap is refused.
    EXPECT_FALSE(node.installTapOnBus(0, 1600, other, block));
    // The input node has no bus 1.
    EXPECT_FALSE(node.installTapOnBus(1, 1600, nullptr, block));
    // A null format means the node's own format. This success has to come after the refusals
    // above, or they would fail because a tap already exists.
    EXPECT_TRUE(node.installTapOnBus(0, 1600, nullptr, block));
    EXPECT_FALSE(node.installTapOnBus(0, 1600, nullptr, block));
}

TEST(InputTapWithoutInput, StartFailsWithAnError) {
    gst_init(nullptr, nullptr);
    CaptureBackend::setCurrent(gst::makeCaptureBackend());
    // A factory that returns nullptr leaves no capture source, so there is no input format and
    // starting fails with a message.
    gst::setCaptureSourceFactory([](const std::string&) -> GstElement* { return nullptr; });
    AVAudioEngine engine;
    EXPECT_FALSE(engine.inputNode().outputFormatForBus(0));
    NSError error;
    EXPECT_FALSE(engine.startAndReturnError(&error));
    EXPECT_FALSE(error.localizedDescription.empty());
    // The global factory and backend are restored so later tests see the defaults.
    gst::setCaptureSourceFactory(nullptr);
    CaptureBackend::setCurrent(nullptr);
}

// ---- the converter alone ----

std::shared_ptr<AVAudioPCMBuffer> stereoSine(AVAudioFrameCount frames, double rate, double hz) {
    auto format = AVAudioFormat::initStandardFormatWithSampleRate(rate, 2);
    auto buffer = AVAudioPCMBuffer::initWithPCMFormat(format, frames);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            buffer->floatChannelData()[c][i] = float(0.5 * std::sin(2 * M_PI * hz * i / rate));
    // The frame length is set only after the samples are written; until then the buffer counts as
    // empty.
    buffer->setFrameLength(frames);
    return buffer;
}

TEST(AudioConverter, OutputThatDoesNotFitIsKeptForTheNextCall) {
    gst_init(nullptr, nullptr);
    auto input = stereoSine(4800, 48000, 440);
    auto target = AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat::PCMFormatFloat32, 16000, 1, true);
    auto converter = AVAudioConverter::initFromFormat(input->format(), target);
    ASSERT_TRUE(converter);
    auto out = AVAudioPCMBuffer::initWithPCMFormat(target, 1000);
    int asked = 0;
    // asked++ yields the old count: the first call returns the input with HaveData, and every
    // later call returns nullptr with NoDataNow.
    auto once = [&](AVAudioPacketCount, AVAudioConverterInputStatus* s) -> std::shared_ptr<AVAudioPCMBuffer> {
        *s = asked++ ? AVAudioConverterInputStatus::NoDataNow : AVAudioConverterInputStatus::HaveData;
        return asked == 1 ? input : nullptr;
    };
    // 4800 input frames make about 1600 output frames, so the first call fills all 1000 frames of
    // capacity.
    EXPECT_EQ(converter->convertToBuffer(*out, nullptr, once), AVAudioConverterOutputStatus::HaveData);
    EXPECT_EQ(out->frameLength(), 1000u);
    EXPECT_EQ(converter->convertToBuffer(*out, nullptr, once), AVAudioConverterOutputStatus::HaveData);
    uint32_t rest = out->frameLength();
    // The second call returns the kept remainder, about 600 frames less the resampler's latency,
    // without new input.
    EXPECT_GT(rest, 500u);
    EXPECT_LE(rest, 600u);
    // Nothing is left and the input has no data now, so the call reports InputRanDry with zero
    // frames.
    EXPECT_EQ(converter->convertToBuffer(*out, nullptr, once), AVAudioConverterOutputStatus::InputRanDry);
    EXPECT_EQ(out->frameLength(), 0u);
    auto ended = [](AVAudioPacketCount, AVAudioConverterInputStatus* s) -> std::shared_ptr<AVAudioPCMBuffer> {
        *s = AVAudioConverterInputStatus::EndOfStream;
        return nullptr;
    };
    // Only an input that reports EndOfStream ends the converter's stream.
    EXPECT_EQ(converter->convertToBuffer(*out, nullptr, ended), AVAudioConverterOutputStatus::EndOfStream);
}

TEST(AudioConverter, BuffersOfTheWrongFormatAreAnError) {
    gst_init(nullptr, nullptr);
    auto input = stereoSine(480, 48000, 440);
    auto target = AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat::PCMFormatInt16, 16000, 1, true);
    auto converter = AVAudioConverter::initFromFormat(input->format(), target);
    ASSERT_TRUE(converter);
    auto wrongInput = stereoSine(480, 44100, 440);
    auto out = AVAudioPCMBuffer::initWithPCMFormat(target, 200);
    NSError error;
    auto give = [&](AVAudioPacketCount, AVAudioConverterInputStatus* s) {
        *s = AVAudioConverterInputStatus::HaveData;
        return wrongInput;
    };
    // The converter was built for 48 kHz, so a 44.1 kHz buffer is an error with a description.
    EXPECT_EQ(converter->convertToBuffer(*out, &error, give), AVAudioConverterOutputStatus::Error);
    EXPECT_FALSE(error.localizedDescription.empty());
    auto wrongOutput = AVAudioPCMBuffer::initWithPCMFormat(input->format(), 200);
    // An output buffer in the input's stereo float format does not match the converter's target
    // either.
    EXPECT_EQ(converter->convertToBuffer(*wrongOutput, &error, give), AVAudioConverterOutputStatus::Error);
}

TEST(AudioFormat, RefusesRatesAndChannelCountsItCannotDescribe) {
    using F = AVAudioCommonFormat;
    // Non-finite and negative rates are refused.
    EXPECT_FALSE(AVAudioFormat::initWithCommonFormat(F::PCMFormatFloat32, std::nan(""), 1, true));
    EXPECT_FALSE(AVAudioFormat::initWithCommonFormat(F::PCMFormatFloat32, -1, 1, true));
    EXPECT_FALSE(AVAudioFormat::initWithCommonFormat(F::PCMFormatFloat32, INFINITY, 1, true));
    // The expectations here: 8 Int16 channels at 96 kHz and 0 channels are refused, while 2
    // channels with the last flag false are accepted.
    EXPECT_FALSE(AVAudioFormat::initWithCommonFormat(F::PCMFormatInt16, 96000, 8, true));
    EXPECT_FALSE(AVAudioFormat::initWithCommonFormat(F::PCMFormatInt16, 16000, 0, true));
    EXPECT_TRUE(AVAudioFormat::initWithCommonFormat(F::PCMFormatInt16, 16000, 2, false));
    auto f = AVAudioFormat::initWithCommonFormat(F::PCMFormatInt16, 16000, 1, true);
    // Buffers of capacity 0 or 0xFFFFFFFF, or without a format, are refused.
    EXPECT_FALSE(AVAudioPCMBuffer::initWithPCMFormat(f, 0));
    EXPECT_FALSE(AVAudioPCMBuffer::initWithPCMFormat(f, 0xFFFFFFFFu));
    EXPECT_FALSE(AVAudioPCMBuffer::initWithPCMFormat(nullptr, 16));
}

}  // namespace
