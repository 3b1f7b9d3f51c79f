// Writes a short sine tone as a WAV file (44.1 kHz, stereo, 16-bit PCM) for
// the sample application's bundle. The build runs it once per tone.
//
//   make_tone <output.wav> <frequency in Hz> <seconds>
//
// Exits 0 when the file is written, 1 when it cannot be, 2 on bad arguments.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bundle/tools/WavWriter.h"

namespace {

constexpr uint32_t kSampleRate = 44100;

// A positive finite number, or none.
bool parsePositive(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    double frequency = 0;
    double seconds = 0;
    if (argc != 4 || !parsePositive(argv[2], frequency) || !parsePositive(argv[3], seconds) ||
        frequency >= kSampleRate / 2.0 || seconds > 600) {
        std::fprintf(stderr, "usage: make_tone <output.wav> <frequency in Hz, below %u> <seconds, up to 600>\n",
                     kSampleRate / 2);
        return 2;
    }
    if (!wav::writeSineWav(argv[1], frequency, seconds, {.sampleRate = kSampleRate})) {
        std::fprintf(stderr, "make_tone: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
