// Where rendered audio goes. The environment variable CORVESSA_AUDIO_OUTPUT
// chooses for the whole process:
//   unset or empty     the system's default device (autoaudiosink)
//   wav:/path/out.wav  a WAV file, written as fast as decoding allows
//                      (for machines without a sound device, and tests);
//                      each item opened rewrites the file
//   null               discarded, at the real-time pace (fakesink sync=true)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <gst/gst.h>

namespace platform::gst {

struct AudioOutput {
    enum class Kind { Device, WavFile, Null };
    Kind kind = Kind::Device;
    std::string path;  // for WavFile

    static AudioOutput device() { return {}; }
    static AudioOutput wavFile(std::string path) { return {Kind::WavFile, std::move(path)}; }
    static AudioOutput null() { return {Kind::Null, {}}; }

    // None for text that names no output ("wav:" without a path, unknown words).
    static std::optional<AudioOutput> parse(std::string_view text);
    // CORVESSA_AUDIO_OUTPUT parsed; the device (with a warning logged) when
    // the variable holds something unknown.
    static AudioOutput fromEnvironment();

    // A new floating sink element (or bin with a sink pad) for this output.
    GstElement* makeSink() const;

    bool operator==(const AudioOutput&) const = default;
};

}  // namespace platform::gst
