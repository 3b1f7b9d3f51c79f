// AVAudioFormat: the layout of PCM audio (sample type, rate, channel
// count, interleaving). Immutable; shared between buffers.
#pragma once

#include <cstdint>
#include <memory>

namespace platform {

enum class AVAudioCommonFormat {
    OtherFormat = 0,
    PCMFormatFloat32 = 1,
    PCMFormatFloat64 = 2,
    PCMFormatInt16 = 3,
    PCMFormatInt32 = 4
};

using AVAudioChannelCount = uint32_t;
using AVAudioFrameCount = uint32_t;
using AVAudioPacketCount = uint32_t;

class AVAudioFormat {
public:
    // Null when the rate is not a finite number in (0, 1e6] or the channel
    // count is 0 or above 2: more channels need a channel layout, which
    // this initialiser does not take.
    static std::shared_ptr<AVAudioFormat> initWithCommonFormat(AVAudioCommonFormat format, double sampleRate,
                                                               AVAudioChannelCount channels, bool interleaved);
    // The standard format: 32-bit float, channels kept apart. Null on the
    // same rate rule, or a channel count of 0 or above 64.
    static std::shared_ptr<AVAudioFormat> initStandardFormatWithSampleRate(double sampleRate,
                                                                           AVAudioChannelCount channels);

    AVAudioCommonFormat commonFormat() const { return commonFormat_; }
    double sampleRate() const { return sampleRate_; }
    AVAudioChannelCount channelCount() const { return channels_; }
    bool isInterleaved() const { return interleaved_; }
    bool isStandard() const { return commonFormat_ == AVAudioCommonFormat::PCMFormatFloat32 && !interleaved_; }
    // Bytes of one sample of one channel.
    uint32_t bytesPerSample() const;

    bool operator==(const AVAudioFormat& o) const {
        return commonFormat_ == o.commonFormat_ && sampleRate_ == o.sampleRate_ && channels_ == o.channels_ &&
               interleaved_ == o.interleaved_;
    }

    AVAudioFormat(AVAudioCommonFormat format, double sampleRate, AVAudioChannelCount channels, bool interleaved)
        : commonFormat_(format), sampleRate_(sampleRate), channels_(channels), interleaved_(interleaved) {}

private:
    AVAudioCommonFormat commonFormat_;
    double sampleRate_;
    AVAudioChannelCount channels_;
    bool interleaved_;
};

}  // namespace platform
