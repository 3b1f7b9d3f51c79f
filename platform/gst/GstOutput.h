// Where rendered audio goes. The environment variable CORVESSA_AUDIO_OUTPUT
// chooses for the whole process:
//   unset or empty     the system's default device: a sound server
//                      (PulseAudio or PipeWire) when one answers, else an
//                      ALSA card when the machine has one, else silence at
//                      the real-time pace; chosen once per process and
//                      named in one info line, without probing devices
//                      (which would print ALSA's and OpenAL's errors)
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
    // It takes raw audio of any sample rate: the sound server resamples
    // itself, an ALSA device or a sink found by autoaudiosink gets a
    // resampler in front of it.
    GstElement* makeSink() const;

    bool operator==(const AudioOutput&) const = default;
};

// sink (a device sink) behind a converter and a caps filter that keeps the
// sample format of the first caps it sees, so that a change of format
// upstream is converted rather than renegotiated at the device. A new
// floating bin. With resample, a resampler converts to the rate the sink
// asks for.
GstElement* keepingFirstFormat(GstElement* sink, bool resample = false);

// What the default device output plays through.
enum class DeviceSink { SoundServer, AlsaCard, Silent };
// The choice from what the machine offers: a server that answers wins over
// a card; with neither, silence at the real-time pace.
DeviceSink chooseDeviceSink(bool soundServerAnswers, bool hasAlsaCard);

// Whether GStreamer's device providers could find an audio device now: a
// sound server answers or the machine has an ALSA card. Without either a
// device probe finds nothing, yet loading the providers' plugins costs every
// start. Asks afresh on each call (it never waits on a server).
bool audioDevicesReachable();

}  // namespace platform::gst
