// Which capture inputs the process offers, from CORVESSA_AUDIO_INPUT:
//   unset or empty   the real capture devices; the virtual input (a 440 Hz
//                    sine) when the machine has none
//   tone, tone:<Hz>  only the virtual input, a sine of that frequency
//   wav:<path>       only the virtual input, that WAV file in a loop
//   none             no input at all
// The virtual input is live and real-time: 48 kHz stereo for the tone, the
// file's own format for a WAV file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::gst {

inline constexpr const char* kVirtualInputUid = "corvessa-virtual-input";
inline constexpr const char* kVirtualInputName = "Virtual Input";

struct InputConfig {
    enum class Kind { Devices, Tone, WavFile, None };
    Kind kind = Kind::Devices;
    double frequency = 440;  // Devices (the fallback) and Tone
    std::string path;        // WavFile

    // None for text that names no configuration ("wav:" without a path, a
    // frequency that is not a positive number below 24 kHz, unknown words).
    static std::optional<InputConfig> parse(std::string_view text);
    // CORVESSA_AUDIO_INPUT parsed; the devices (with a warning logged) when
    // the variable holds something unknown.
    static InputConfig fromEnvironment();
};

}  // namespace platform::gst
