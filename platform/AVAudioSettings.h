// The keys and values of an audio recorder's settings dictionary, and the
// audio format identifiers (four-character codes) that the recorder knows.
#pragma once

#include <cstdint>

namespace platform {

// The keys of the recorder's settings dictionary.
inline constexpr const char* AVFormatIDKey = "AVFormatIDKey";
inline constexpr const char* AVSampleRateKey = "AVSampleRateKey";
inline constexpr const char* AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* AVEncoderBitRateKey = "AVEncoderBitRateKey";
inline constexpr const char* AVEncoderAudioQualityKey = "AVEncoderAudioQualityKey";
inline constexpr const char* AVEncoderAudioQualityForVBRKey = "AVEncoderAudioQualityForVBRKey";
inline constexpr const char* AVEncoderBitRateStrategyKey = "AVEncoderBitRateStrategyKey";
inline constexpr const char* AVEncoderBitDepthHintKey = "AVEncoderBitDepthHintKey";
inline constexpr const char* AVLinearPCMBitDepthKey = "AVLinearPCMBitDepthKey";
inline constexpr const char* AVLinearPCMIsBigEndianKey = "AVLinearPCMIsBigEndianKey";
inline constexpr const char* AVLinearPCMIsFloatKey = "AVLinearPCMIsFloatKey";

// The values accepted under AVEncoderBitRateStrategyKey.
inline constexpr const char* AVAudioBitRateStrategy_Constant = "AVAudioBitRateStrategy_Constant";
inline constexpr const char* AVAudioBitRateStrategy_LongTermAverage = "AVAudioBitRateStrategy_LongTermAverage";
inline constexpr const char* AVAudioBitRateStrategy_VariableConstrained = "AVAudioBitRateStrategy_VariableConstrained";
inline constexpr const char* AVAudioBitRateStrategy_Variable = "AVAudioBitRateStrategy_Variable";

// A four-character code, first character in the highest byte.
constexpr uint32_t fourCharCode(const char (&s)[5]) {
    // Packs the four characters big-endian, so "lpcm" becomes 0x6C70636D. Each char goes through
    // uint8_t first, so bytes above 0x7F are not sign-extended. The char[5] parameter accepts only
    // literals of exactly four characters, which is why "aac " carries a trailing space.
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

inline constexpr uint32_t kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr uint32_t kAudioFormatMPEG4AAC = fourCharCode("aac ");
inline constexpr uint32_t kAudioFormatAppleLossless = fourCharCode("alac");
inline constexpr uint32_t kAudioFormatFLAC = fourCharCode("flac");
inline constexpr uint32_t kAudioFormatULaw = fourCharCode("ulaw");
inline constexpr uint32_t kAudioFormatALaw = fourCharCode("alaw");

// AVAudioQuality values.
enum AVAudioQuality : int64_t {
    // The quality values rise from Min at 0 to Max at 0x7F.
    AVAudioQualityMin = 0,
    AVAudioQualityLow = 0x20,
    AVAudioQualityMedium = 0x40,
    AVAudioQualityHigh = 0x60,
    AVAudioQualityMax = 0x7F
};

}  // namespace platform
