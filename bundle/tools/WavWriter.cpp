/*
 * Builds a complete 16-bit PCM WAV file in memory, a 44-byte RIFF header followed by a sine tone
 * faded in and out at both ends. writeSineWav saves those bytes and deletes the file when writing
 * fails.
 */
#include "bundle/tools/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

namespace wav {
namespace {

constexpr uint16_t kBitsPerSample = 16;

// Appends the low bytes of value, least significant first, as the WAV format stores its numbers.
void putLE(std::vector<char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void putTag(std::vector<char>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::vector<char> sineWav(double frequency, double seconds, const ToneFormat& format) {
    const uint32_t rate = format.sampleRate;
    const auto frames = static_cast<uint32_t>(std::lround(seconds * rate));
    // Bytes per frame: with 2 channels, 2 * 16 / 8 = 4.
    const uint16_t blockAlign = format.channels * kBitsPerSample / 8;
    const uint32_t dataBytes = frames * blockAlign;

    std::vector<char> out;
    out.reserve(44 + size_t(dataBytes));
    putTag(out, "RIFF");
    // The RIFF size counts everything after this field: the 44-byte header minus 8, plus the
    // samples.
    putLE(out, 36 + dataBytes, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLE(out, 16, 4);  // PCM format chunk size
    putLE(out, 1, 2);   // PCM
    putLE(out, format.channels, 2);
    putLE(out, rate, 4);
    putLE(out, rate * blockAlign, 4);
    putLE(out, blockAlign, 2);
    putLE(out, kBitsPerSample, 2);
    putTag(out, "data");
    putLE(out, dataBytes, 4);

    const double fadeFrames = format.fadeSeconds * rate;
    for (uint32_t i = 0; i < frames; ++i) {
        // Distance in frames to the nearer end. With fadeSeconds 0.01 at 44100 Hz, fadeFrames is
        // 441, so frame 0 is silent and frame 220 plays near half gain; a zero fade never ramps
        // and leaves gain at 1.
        const double edge = std::min<double>(i, frames - 1 - i);
        const double gain = edge < fadeFrames ? edge / fadeFrames : 1.0;
        const double x = format.amplitude * gain * std::sin(2 * std::numbers::pi * frequency * i / rate);
        const auto sample = static_cast<int16_t>(std::lround(x * INT16_MAX));
        for (int c = 0; c < format.channels; ++c) putLE(out, static_cast<uint16_t>(sample), 2);
    }
    return out;
}

bool writeSineWav(const std::string& path, double frequency, double seconds, const ToneFormat& format) {
    const std::vector<char> bytes = sineWav(frequency, seconds, format);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::remove(path.c_str());  // no half-written file for a build or a test to take as done
        return false;
    }
    return true;
}

}  // namespace wav
