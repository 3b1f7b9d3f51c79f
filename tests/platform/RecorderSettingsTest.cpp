// What a recorder's settings and file name turn into: codec, container and
// sample layout, or the error that refuses them at creation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/AVAudioRecorder.h"
#include "platform/AVAudioSession.h"
#include "platform/AVAudioSettings.h"

namespace {

using foundation::Dictionary;
using foundation::URL;
using namespace platform;

// One accepted row: a file name placed under /tmp, the settings, and the format expected back.
// isFloat and isBigEndian default to false, so most rows leave them out.
struct Accepted {
    const char* name;
    const char* file;
    Dictionary settings;
    RecorderCodec codec;
    RecorderContainer container;
    int rate, channels, bitDepth;
    bool isFloat = false, isBigEndian = false;
};

TEST(RecorderSettings, ChooseCodecContainerAndLayout) {
    // Some rows pass format ids as double and others as int64_t, so the resolver must accept both
    // number forms.
    const double lpcm = kAudioFormatLinearPCM;
    // The rows show the defaults: 44100 Hz, one channel and 16 bits when unset, with zero rate or
    // channels counting as unset. u-law and a-law default to 8000 Hz at 8 bits, AIFF comes out
    // big-endian, the extension picks the codec when no id is given, and WAV is used when there is
    // no extension.
    const Accepted cases[] = {
        {"aac in m4a",
         "a.m4a",
         {{AVFormatIDKey, int64_t(kAudioFormatMPEG4AAC)},
          {AVSampleRateKey, 44100.0},
          {AVNumberOfChannelsKey, 2.0},
          {AVEncoderBitRateKey, 96000.0}},
         RecorderCodec::AAC,
         RecorderContainer::MP4,
         44100,
         2,
         16},
        {"zeros take the defaults",
         "a.wav",
         {{AVSampleRateKey, 0.0}, {AVNumberOfChannelsKey, 0.0}},
         RecorderCodec::LinearPCM,
         RecorderContainer::WAV,
         44100,
         1,
         16},
        {"no format id: the extension decides", "a.m4a", {}, RecorderCodec::AAC, RecorderContainer::MP4, 44100, 1, 16},
        {"24-bit pcm",
         "a.wav",
         {{AVFormatIDKey, lpcm}, {AVLinearPCMBitDepthKey, 24.0}, {AVSampleRateKey, 48000.0}},
         RecorderCodec::LinearPCM,
         RecorderContainer::WAV,
         48000,
         1,
         24},
        {"float pcm",
         "a.wav",
         {{AVFormatIDKey, lpcm}, {AVLinearPCMIsFloatKey, true}, {AVLinearPCMBitDepthKey, 32.0}},
         RecorderCodec::LinearPCM,
         RecorderContainer::WAV,
         44100,
         1,
         32,
         true},
        {"aiff is big-endian",
         "a.aiff",
         {{AVFormatIDKey, lpcm}},
         RecorderCodec::LinearPCM,
         RecorderContainer::AIFF,
         44100,
         1,
         16,
         false,
         true},
        {"alac",
         "a.m4a",
         {{AVFormatIDKey, int64_t(kAudioFormatAppleLossless)}, {AVEncoderBitDepthHintKey, 24.0}},
         RecorderCodec::ALAC,
         RecorderContainer::MP4,
         44100,
         1,
         32},
        {"flac",
         "a.flac",
         {{AVFormatIDKey, int64_t(kAudioFormatFLAC)}, {AVNumberOfChannelsKey, 6.0}},
         RecorderCodec::FLAC,
         RecorderContainer::FLAC,
         44100,
         6,
         16},
        {"ulaw defaults to 8 kHz",
         "a.wav",
         {{AVFormatIDKey, int64_t(kAudioFormatULaw)}},
         RecorderCodec::ULaw,
         RecorderContainer::WAV,
         8000,
         1,
         8},
        {"no extension",
         "a",
         {{AVFormatIDKey, int64_t(kAudioFormatALaw)}},
         RecorderCodec::ALaw,
         RecorderContainer::WAV,
         8000,
         1,
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result holds either a RecorderFormat or an NSError. On an error, the assertion
        // prints its description.
        auto result = resolveRecorderFormat(URL::fileURL(std::string("/tmp/") + c.file), c.settings);
        ASSERT_TRUE(std::holds_alternative<RecorderFormat>(result)) << std::get<NSError>(result).localizedDescription;
        const auto& f = std::get<RecorderFormat>(result);
        EXPECT_EQ(f.codec, c.codec);
        EXPECT_EQ(f.container, c.container);
        EXPECT_EQ(f.sampleRate, c.rate);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bitDepth, c.bitDepth);
        EXPECT_EQ(f.isFloat, c.isFloat);
        EXPECT_EQ(f.isBigEndian, c.isBigEndian);
    }
}

TEST(RecorderSettings, AacBitRateIsClampedToTheEncoderRange) {
    auto f = std::get<RecorderFormat>(resolveRecorderFormat(
        URL::fileURL("/tmp/a.m4a"), {{AVFormatIDKey, int64_t(kAudioFormatMPEG4AAC)}, {AVEncoderBitRateKey, 1e9}}));
    // A 1e9 bit-rate request is clamped down to 320000.
    EXPECT_EQ(f.bitRate, 320000);
}

TEST(RecorderSettings, SettingsNoEncoderHonoursFailCreation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double aac = kAudioFormatMPEG4AAC, lpcm = kAudioFormatLinearPCM;
    // Each row is a way settings are refused: a container with no muxer for the codec; an id that
    // is unknown or not a number; a rate, channel count or depth that is NaN, infinite, negative,
    // fractional or too large; a PCM layout the container cannot hold; or a rate or channel count
    // that AAC lacks.
    const struct {
        const char* name;
        const char* file;
        Dictionary settings;
    } cases[] = {
        {"aac in caf", "a.caf", {{AVFormatIDKey, aac}}},
        {"pcm in caf (no muxer)", "a.caf", {{AVFormatIDKey, lpcm}}},
        {"unknown format id", "a.wav", {{AVFormatIDKey, double(fourCharCode("zzzz"))}}},
        {"format id not a number", "a.wav", {{AVFormatIDKey, "aac "}}},
        {"NaN sample rate", "a.wav", {{AVSampleRateKey, nan}}},
        {"negative sample rate", "a.wav", {{AVSampleRateKey, -8000.0}}},
        {"huge sample rate", "a.wav", {{AVSampleRateKey, 1e12}}},
        {"aac at a rate it lacks", "a.m4a", {{AVFormatIDKey, aac}, {AVSampleRateKey, 7000.0}}},
        {"aac with 6 channels", "a.m4a", {{AVFormatIDKey, aac}, {AVNumberOfChannelsKey, 6.0}}},
        {"fractional channels", "a.wav", {{AVNumberOfChannelsKey, 1.5}}},
        {"infinite channels", "a.wav", {{AVNumberOfChannelsKey, INFINITY}}},
        {"12-bit pcm", "a.wav", {{AVLinearPCMBitDepthKey, 12.0}}},
        {"16-bit float", "a.wav", {{AVLinearPCMIsFloatKey, true}, {AVLinearPCMBitDepthKey, 16.0}}},
        {"big-endian wav", "a.wav", {{AVLinearPCMIsBigEndianKey, true}}},
        {"float aiff", "a.aif", {{AVLinearPCMIsFloatKey, true}}},
        {"negative bit rate", "a.m4a", {{AVFormatIDKey, aac}, {AVEncoderBitRateKey, -1.0}}},
        {"u-law above 192 kHz", "a.wav", {{AVFormatIDKey, double(kAudioFormatULaw)}, {AVSampleRateKey, 384000.0}}},
        {"a-law above 192 kHz", "a.wav", {{AVFormatIDKey, double(kAudioFormatALaw)}, {AVSampleRateKey, 192001.0}}},
        {"huge bit depth", "a.wav", {{AVLinearPCMBitDepthKey, 1e30}}},
        {"huge negative float bit depth", "a.wav", {{AVLinearPCMIsFloatKey, true}, {AVLinearPCMBitDepthKey, -1e30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSError error;
        // initWithURL returns no recorder and fills the error out-parameter. Every row must give
        // the same unsupported-format code in the OSStatus domain, with "not supported" in its
        // text.
        auto recorder = AVAudioRecorder::initWithURL(URL::fileURL(std::string("/tmp/") + c.file), c.settings, &error);
        EXPECT_FALSE(recorder);
        EXPECT_EQ(error.domain, NSOSStatusErrorDomain);
        EXPECT_EQ(error.code, kAudioFormatUnsupportedDataFormatError);
        EXPECT_NE(error.localizedDescription.find("not supported"), std::string::npos) << error.localizedDescription;
    }
}

TEST(RecorderSettings, FileMustBeAPlainPathInAnExistingFolder) {
    const char* urls[] = {
        "file:///tmp/recording-1/../../etc/evil.wav",  // an extension holding "/.."
        "file:///tmp/recording-1/x.wav",               // an extension holding "/": no such folder
        "file:///tmp/recording-1%00.wav",              // NUL
        "file:///tmp/",                                // a folder
        "https://example.com/a.wav",
    };
    // Each URL is refused at creation with a non-empty description: a path climbing out with .., a
    // folder that does not exist, an encoded NUL, a folder instead of a file, and a non-file
    // scheme.
    for (const char* text : urls) {
        SCOPED_TRACE(text);
        NSError error;
        EXPECT_FALSE(AVAudioRecorder::initWithURL(*URL::parse(text), {}, &error));
        EXPECT_FALSE(error.localizedDescription.empty());
    }
    NSError error;
    // A plain file in /tmp with empty settings is accepted, so the refusals above come from the
    // URLs and not from the empty settings.
    EXPECT_TRUE(AVAudioRecorder::initWithURL(URL::fileURL("/tmp/recording-1.wav"), {}, &error));
}

}  // namespace
