// The recorder's settings dictionary from its options: which keys are
// present, under which key the quality goes, and the format identifier.
#include <gtest/gtest.h>

#include "audio/AudioUtils.h"
#include "platform/AVAudioSettings.h"

namespace {

using namespace platform;
using audio::BitRateStrategy;
using audio::RecordingOptions;
using foundation::Dictionary;

// Fixed numeric options shared by most cases, so only the bit-rate strategy and the output format
// vary; audioQuality 0x60 is expected back unchanged.
RecordingOptions options(std::optional<BitRateStrategy> strategy, std::optional<std::string> format = std::nullopt) {
    RecordingOptions o;
    o.sampleRate = 44100;
    o.numberOfChannels = 2;
    o.bitRate = 128000;
    o.audioQuality = 0x60;
    o.bitRateStrategy = strategy;
    o.outputFormat = std::move(format);
    return o;
}

TEST(RecordingSettingsTest, OptionsBecomeTheRecordersSettings) {
    // Every case built with `with` has these three numeric keys, expected as doubles.
    const Dictionary base{{AVSampleRateKey, 44100.0}, {AVNumberOfChannelsKey, 2.0}, {AVEncoderBitRateKey, 128000.0}};
    // Copies the base and merges the case's own keys into it.
    auto with = [&](Dictionary extra) {
        Dictionary d = base;
        d.merge(extra);
        return d;
    };
    // Only this case sets the linear PCM fields, and each appears under its own key, with the bit
    // depths as doubles.
    RecordingOptions pcm = options(std::nullopt, "lpcm");
    pcm.bitDepthHint = 16;
    pcm.linearPCMBitDepth = 24;
    pcm.linearPCMIsBigEndian = true;
    pcm.linearPCMIsFloat = false;
    // The quality goes under AVEncoderAudioQualityKey unless the strategy is variable or variable
    // constrained, which use the VBR quality key. No strategy means no strategy key. Four- and
    // three-character formats get AVFormatIDKey, two characters get none, and default options keep
    // their zeros.
    const struct {
        const char* name;
        RecordingOptions in;
        Dictionary out;
    } cases[] = {
        {"no strategy", options(std::nullopt), with({{AVEncoderAudioQualityKey, 0x60}})},
        {"constant", options(BitRateStrategy::constant),
         with({{AVEncoderBitRateStrategyKey, AVAudioBitRateStrategy_Constant}, {AVEncoderAudioQualityKey, 0x60}})},
        {"long-term average", options(BitRateStrategy::longTermAverage),
         with({{AVEncoderBitRateStrategyKey, AVAudioBitRateStrategy_LongTermAverage},
               {AVEncoderAudioQualityKey, 0x60}})},
        {"variable", options(BitRateStrategy::variable),
         with(
             {{AVEncoderBitRateStrategyKey, AVAudioBitRateStrategy_Variable}, {AVEncoderAudioQualityForVBRKey, 0x60}})},
        {"variable constrained", options(BitRateStrategy::variableConstrained),
         with({{AVEncoderBitRateStrategyKey, AVAudioBitRateStrategy_VariableConstrained},
               {AVEncoderAudioQualityForVBRKey, 0x60}})},
        {"aac", options(std::nullopt, "aac "),
         with({{AVEncoderAudioQualityKey, 0x60}, {AVFormatIDKey, int64_t(kAudioFormatMPEG4AAC)}})},
        {"three letters", options(std::nullopt, "aac"),
         with({{AVEncoderAudioQualityKey, 0x60}, {AVFormatIDKey, int64_t(0x61616300)}})},
        {"no identifier", options(std::nullopt, "ac"), with({{AVEncoderAudioQualityKey, 0x60}})},
        {"linear PCM keys", pcm,
         with({{AVEncoderAudioQualityKey, 0x60},
               {AVFormatIDKey, int64_t(kAudioFormatLinearPCM)},
               {AVEncoderBitDepthHintKey, 16.0},
               {AVLinearPCMBitDepthKey, 24.0},
               {AVLinearPCMIsBigEndianKey, true},
               {AVLinearPCMIsFloatKey, false}})},
        {"zeros stay",
         RecordingOptions{},
         {{AVSampleRateKey, 0.0},
          {AVNumberOfChannelsKey, 0.0},
          {AVEncoderBitRateKey, 0.0},
          {AVEncoderAudioQualityKey, 0}}},
    };
    // Whole dictionaries are compared, so an extra or missing key fails a case just as a wrong
    // value does.
    for (const auto& c : cases) {
        EXPECT_EQ(foundation::Value(audio::AudioUtils::createRecordingOptions(c.in)), foundation::Value(c.out))
            << c.name;
    }
}

}  // namespace
