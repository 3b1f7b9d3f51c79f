// The audio module's records and enumerations: what JavaScript hands the
// module as plain objects and strings, converted by the module SDK before
// the module's code runs. A field's JavaScript key is its name; an absent
// key keeps the default below. The records check nothing themselves: the
// code that reads a field decides what it may hold.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "foundation/Url.h"
#include "sdk/Enumerable.h"
#include "sdk/Record.h"

namespace audio {

// Each enumeration here gets its JavaScript strings from an EnumCases specialization below, and an
// enumerator's string is its own spelling.
enum class InterruptionMode { mixWithOthers, doNotMix, duckOthers };
enum class LoopMode { none, single, all };
enum class PitchCorrectionQuality { low, medium, high };
enum class BitRateStrategy { constant, longTermAverage, variableConstrained, variable };
enum class RecordingDirectory { cache, document };
enum class AudioStreamEncoding { float32, int16 };

// The recorder's state; JavaScript never passes it, so it has no strings.
enum class RecordingState { idle, prepared, recording, paused, stopped, error };

}  // namespace audio

// Stringizes the enumerator token, so the pair for duckOthers is (InterruptionMode::duckOthers,
// "duckOthers"). Renaming an enumerator renames the string JavaScript must send. The macro is
// undefined right after the specializations, so it stays local to this header.
#define AUDIO_ENUM_CASE(E, c) \
    std::pair { audio::E::c, std::string_view(#c) }

// Every specialization lists each enumerator of its enumeration exactly once, in declaration
// order. An enumerator added above needs a case here to get a string.
template <>
struct sdk::EnumCases<audio::InterruptionMode> {
    static constexpr std::array cases{AUDIO_ENUM_CASE(InterruptionMode, mixWithOthers),
                                      AUDIO_ENUM_CASE(InterruptionMode, doNotMix),
                                      AUDIO_ENUM_CASE(InterruptionMode, duckOthers)};
};
template <>
struct sdk::EnumCases<audio::LoopMode> {
    static constexpr std::array cases{AUDIO_ENUM_CASE(LoopMode, none), AUDIO_ENUM_CASE(LoopMode, single),
                                      AUDIO_ENUM_CASE(LoopMode, all)};
};
template <>
struct sdk::EnumCases<audio::PitchCorrectionQuality> {
    static constexpr std::array cases{AUDIO_ENUM_CASE(PitchCorrectionQuality, low),
                                      AUDIO_ENUM_CASE(PitchCorrectionQuality, medium),
                                      AUDIO_ENUM_CASE(PitchCorrectionQuality, high)};
};
template <>
struct sdk::EnumCases<audio::BitRateStrategy> {
    static constexpr std::array cases{
        AUDIO_ENUM_CASE(BitRateStrategy, constant), AUDIO_ENUM_CASE(BitRateStrategy, longTermAverage),
        AUDIO_ENUM_CASE(BitRateStrategy, variableConstrained), AUDIO_ENUM_CASE(BitRateStrategy, variable)};
};
template <>
struct sdk::EnumCases<audio::RecordingDirectory> {
    static constexpr std::array cases{AUDIO_ENUM_CASE(RecordingDirectory, cache),
                                      AUDIO_ENUM_CASE(RecordingDirectory, document)};
};
template <>
struct sdk::EnumCases<audio::AudioStreamEncoding> {
    static constexpr std::array cases{AUDIO_ENUM_CASE(AudioStreamEncoding, float32),
                                      AUDIO_ENUM_CASE(AudioStreamEncoding, int16)};
};

#undef AUDIO_ENUM_CASE

namespace audio {

// Pairs a member pointer with the member's spelled name, which is its JavaScript key. For example,
// AUDIO_FIELD(AudioMode, allowsRecording) uses the key "allowsRecording", so renaming a member
// changes its key.
#define AUDIO_FIELD(R, name) sdk::field(#name, &R::name)

// Every field is optional, so an empty object converts to a source with nothing set.
struct AudioSource : sdk::Record {
    std::optional<foundation::URL> uri;
    std::optional<std::map<std::string, std::string>> headers;
    std::optional<std::string> name;

    // Lists the members the record exposes by key; a new member needs an entry here to get a key.
    static auto fields() {
        return std::tuple{AUDIO_FIELD(AudioSource, uri), AUDIO_FIELD(AudioSource, headers),
                          AUDIO_FIELD(AudioSource, name)};
    }
};

// With every key absent, the mode allows no recording, no background play or recording and no
// earpiece routing, and it mixes with others.
struct AudioMode : sdk::Record {
    bool playsInSilentMode = false;
    InterruptionMode interruptionMode = InterruptionMode::mixWithOthers;
    bool allowsRecording = false;
    bool shouldPlayInBackground = false;
    bool shouldRouteThroughEarpiece = false;
    bool allowsBackgroundRecording = false;

    static auto fields() {
        return std::tuple{AUDIO_FIELD(AudioMode, playsInSilentMode),
                          AUDIO_FIELD(AudioMode, interruptionMode),
                          AUDIO_FIELD(AudioMode, allowsRecording),
                          AUDIO_FIELD(AudioMode, shouldPlayInBackground),
                          AUDIO_FIELD(AudioMode, shouldRouteThroughEarpiece),
                          AUDIO_FIELD(AudioMode, allowsBackgroundRecording)};
    }
};

struct Metadata : sdk::Record {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> albumTitle;
    std::optional<foundation::URL> artworkUrl;

    static auto fields() {
        return std::tuple{AUDIO_FIELD(Metadata, title), AUDIO_FIELD(Metadata, artist),
                          AUDIO_FIELD(Metadata, albumTitle), AUDIO_FIELD(Metadata, artworkUrl)};
    }
};

struct LockScreenOptions : sdk::Record {
    bool showSeekForward = false;
    bool showSeekBackward = false;
    // The field is optional yet defaults to false, so an absent key gives an engaged false, not
    // nullopt. A reader cannot tell an absent key from an explicit false.
    std::optional<bool> isLiveStream = false;

    static auto fields() {
        return std::tuple{AUDIO_FIELD(LockScreenOptions, showSeekForward),
                          AUDIO_FIELD(LockScreenOptions, showSeekBackward),
                          AUDIO_FIELD(LockScreenOptions, isLiveStream)};
    }
};

// These are seconds for the delayed and timed starts. Nothing here limits their range, so the
// reader of each field decides what a zero or negative value does.
struct RecordOptions : sdk::Record {
    std::optional<double> atTime;
    std::optional<double> forDuration;

    static auto fields() {
        return std::tuple{AUDIO_FIELD(RecordOptions, atTime), AUDIO_FIELD(RecordOptions, forDuration)};
    }
};

// Numbers default to 0 and the optional fields to nullopt, so only the optional fields show
// whether a key was sent; the others take their default silently.
struct RecordingOptions : sdk::Record {
    std::optional<RecordingDirectory> directory;
    std::string extension;
    // Sample rate and channel count arrive as JavaScript numbers held in doubles, so a fractional
    // value such as 1.5 channels passes through the record unchanged. audioQuality, by contrast,
    // is an integer.
    double sampleRate = 0;
    double numberOfChannels = 0;
    double bitRate = 0;
    std::optional<std::string> outputFormat;
    int64_t audioQuality = 0;
    std::optional<BitRateStrategy> bitRateStrategy;
    std::optional<double> bitDepthHint;
    std::optional<double> linearPCMBitDepth;
    std::optional<bool> linearPCMIsBigEndian;
    std::optional<bool> linearPCMIsFloat;
    bool isMeteringEnabled = false;

    // The local alias only shortens the thirteen entries; the keys still come from the member
    // names, such as "isMeteringEnabled".
    static auto fields() {
        using R = RecordingOptions;
        return std::tuple{AUDIO_FIELD(R, directory),
                          AUDIO_FIELD(R, extension),
                          AUDIO_FIELD(R, sampleRate),
                          AUDIO_FIELD(R, numberOfChannels),
                          AUDIO_FIELD(R, bitRate),
                          AUDIO_FIELD(R, outputFormat),
                          AUDIO_FIELD(R, audioQuality),
                          AUDIO_FIELD(R, bitRateStrategy),
                          AUDIO_FIELD(R, bitDepthHint),
                          AUDIO_FIELD(R, linearPCMBitDepth),
                          AUDIO_FIELD(R, linearPCMIsBigEndian),
                          AUDIO_FIELD(R, linearPCMIsFloat),
                          AUDIO_FIELD(R, isMeteringEnabled)};
    }
};

// An empty object gives 48000 Hz, one channel and float32 samples.
struct AudioStreamOptions : sdk::Record {
    double sampleRate = 48000;
    // Channels is an integer here, while RecordingOptions keeps its channel count as a double.
    int64_t channels = 1;
    AudioStreamEncoding encoding = AudioStreamEncoding::float32;

    static auto fields() {
        return std::tuple{AUDIO_FIELD(AudioStreamOptions, sampleRate), AUDIO_FIELD(AudioStreamOptions, channels),
                          AUDIO_FIELD(AudioStreamOptions, encoding)};
    }
};

#undef AUDIO_FIELD

}  // namespace audio
