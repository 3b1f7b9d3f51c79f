// Sine tones as 16-bit PCM WAV files: the sample application's sounds and
// the media that tests play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wav {

struct ToneFormat {
    uint32_t sampleRate = 44100;
    uint16_t channels = 2;
    double amplitude = 0.3;     // of full scale: clearly audible, never clipping
    double fadeSeconds = 0.01;  // ramps at both ends so the tone starts and stops without a click
};

// The whole file in memory. frequency and seconds are positive and finite;
// seconds * sampleRate fits in 32 bits.
std::vector<char> sineWav(double frequency, double seconds, const ToneFormat& format = {});

// Writes the tone to path; false (and no file left behind) when it cannot.
bool writeSineWav(const std::string& path, double frequency, double seconds, const ToneFormat& format = {});

}  // namespace wav
