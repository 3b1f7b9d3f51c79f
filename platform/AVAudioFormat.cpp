/*
 * Builds and describes immutable PCM formats. Both initialisers check the rate with validRate and
 * return null on a bad rate or channel count. bytesPerSample gives the size of one channel's
 * sample for each common format.
 */
#include "platform/AVAudioFormat.h"

#include <cmath>

namespace platform {
namespace {

// NaN and infinities fail isfinite, so only rates in (0, 1e6] pass: 48000 passes, while 0 and 2e6
// fail.
bool validRate(double rate) { return std::isfinite(rate) && rate > 0 && rate <= 1e6; }

}  // namespace

std::shared_ptr<AVAudioFormat> AVAudioFormat::initWithCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                                   AVAudioChannelCount channels, bool interleaved) {
    // This path accepts one or two channels. Counts from 3 to 64 are accepted only by
    // initStandardFormatWithSampleRate.
    if (format == AVAudioCommonFormat::OtherFormat || !validRate(sampleRate) || channels == 0 || channels > 2)
        return nullptr;
    return std::make_shared<AVAudioFormat>(format, sampleRate, channels, interleaved);
}

std::shared_ptr<AVAudioFormat> AVAudioFormat::initStandardFormatWithSampleRate(double sampleRate,
                                                                               AVAudioChannelCount channels) {
    if (!validRate(sampleRate) || channels == 0 || channels > 64) return nullptr;
    return std::make_shared<AVAudioFormat>(AVAudioCommonFormat::PCMFormatFloat32, sampleRate, channels, false);
}

uint32_t AVAudioFormat::bytesPerSample() const {
    switch (commonFormat_) {
        case AVAudioCommonFormat::PCMFormatFloat32: return 4;
        case AVAudioCommonFormat::PCMFormatFloat64: return 8;
        case AVAudioCommonFormat::PCMFormatInt16: return 2;
        case AVAudioCommonFormat::PCMFormatInt32: return 4;
        case AVAudioCommonFormat::OtherFormat: return 0;
    }
    // This covers values outside the enumerators, which the switch does not list.
    return 0;
}

}  // namespace platform
