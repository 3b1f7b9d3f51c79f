// Writes a short sine tone as a WAV file (44.1 kHz, stereo, 16-bit PCM) for
// the sample application's bundle. The build runs it once per tone.
//
//   make_tone <output.wav> <frequency in Hz> <seconds>
//
// Exits 0 when the file is written, 1 when it cannot be, 2 on bad arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kSampleRate = 44100;
constexpr uint16_t kChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr double kAmplitude = 0.3;  // of full scale: clearly audible, never clipping
constexpr double kFadeSeconds = 0.01;  // ramps at both ends so the tone starts and stops without a click

void putLE(std::vector<char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void putTag(std::vector<char>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// A positive finite number, or none.
bool parsePositive(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value > 0;
}

std::vector<char> toneWav(double frequency, double seconds) {
    const auto frames = static_cast<uint32_t>(std::lround(seconds * kSampleRate));
    const uint16_t blockAlign = kChannels * kBitsPerSample / 8;
    const uint32_t dataBytes = frames * blockAlign;

    std::vector<char> out;
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    putLE(out, 36 + dataBytes, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLE(out, 16, 4);  // PCM format chunk size
    putLE(out, 1, 2);   // PCM
    putLE(out, kChannels, 2);
    putLE(out, kSampleRate, 4);
    putLE(out, kSampleRate * blockAlign, 4);
    putLE(out, blockAlign, 2);
    putLE(out, kBitsPerSample, 2);
    putTag(out, "data");
    putLE(out, dataBytes, 4);

    const double fadeFrames = kFadeSeconds * kSampleRate;
    for (uint32_t i = 0; i < frames; ++i) {
        const double edge = std::min<double>(i, frames - 1 - i);
        const double gain = edge < fadeFrames ? edge / fadeFrames : 1.0;
        const double x = kAmplitude * gain * std::sin(2 * std::numbers::pi * frequency * i / kSampleRate);
        const auto sample = static_cast<int16_t>(std::lround(x * INT16_MAX));
        for (int c = 0; c < kChannels; ++c) putLE(out, static_cast<uint16_t>(sample), 2);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double frequency = 0;
    double seconds = 0;
    if (argc != 4 || !parsePositive(argv[2], frequency) || !parsePositive(argv[3], seconds) ||
        frequency >= kSampleRate / 2.0 || seconds > 600) {
        std::fprintf(stderr,
                     "usage: make_tone <output.wav> <frequency in Hz, below %u> <seconds, up to 600>\n",
                     kSampleRate / 2);
        return 2;
    }
    const std::vector<char> wav = toneWav(frequency, seconds);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_tone: could not write %s\n", argv[1]);
        std::remove(argv[1]);  // no half-written tone for the build to take as done
        return 1;
    }
    return 0;
}
