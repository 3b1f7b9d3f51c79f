// AVAudioMix: the audio processing settings a player item applies to its
// audio: per track, input parameters that may carry a processing tap. A
// mix takes effect when it is set on an item (AVPlayerItem::setAudioMix);
// later changes to it count when it is set again. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Value.h"
#include "platform/AVAssetTrack.h"
#include "platform/MTAudioProcessingTap.h"

namespace platform {

class AVAudioMixInputParameters : public foundation::Object {
public:
    ~AVAudioMixInputParameters() override = default;

    // The track the parameters apply to; 0 for none.
    int32_t trackID() const { return trackID_; }
    MTAudioProcessingTapRef audioTapProcessor() const {
        std::lock_guard lock(mutex_);
        return tap_;
    }

protected:
    explicit AVAudioMixInputParameters(int32_t trackID) : trackID_(trackID) {}

    const int32_t trackID_;
    mutable std::mutex mutex_;
    MTAudioProcessingTapRef tap_;
};

class AVMutableAudioMixInputParameters final : public AVAudioMixInputParameters {
public:
    // Parameters for track (none allowed: they then apply to no track).
    static std::shared_ptr<AVMutableAudioMixInputParameters> audioMixInputParametersWithTrack(
        const std::shared_ptr<AVAssetTrack>& track) {
        return std::shared_ptr<AVMutableAudioMixInputParameters>(
            new AVMutableAudioMixInputParameters(track ? track->trackID() : 0));
    }

    void setAudioTapProcessor(MTAudioProcessingTapRef tap) {
        std::lock_guard lock(mutex_);
        tap_ = std::move(tap);
    }

private:
    using AVAudioMixInputParameters::AVAudioMixInputParameters;
};

class AVAudioMix : public foundation::Object {
public:
    ~AVAudioMix() override = default;

    std::vector<std::shared_ptr<AVAudioMixInputParameters>> inputParameters() const {
        std::lock_guard lock(mutex_);
        return parameters_;
    }

    // The tap of the first input parameters that carry one and apply to
    // trackID (or to no track in particular).
    MTAudioProcessingTapRef audioTapForTrack(int32_t trackID) const {
        for (const auto& parameters : inputParameters()) {
            if (!parameters || (parameters->trackID() != 0 && parameters->trackID() != trackID)) continue;
            if (auto tap = parameters->audioTapProcessor()) return tap;
        }
        return nullptr;
    }

protected:
    AVAudioMix() = default;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVAudioMixInputParameters>> parameters_;
};

class AVMutableAudioMix final : public AVAudioMix {
public:
    static std::shared_ptr<AVMutableAudioMix> audioMix() {
        return std::shared_ptr<AVMutableAudioMix>(new AVMutableAudioMix());
    }

    void setInputParameters(std::vector<std::shared_ptr<AVAudioMixInputParameters>> parameters) {
        std::lock_guard lock(mutex_);
        parameters_ = std::move(parameters);
    }

private:
    AVMutableAudioMix() = default;
};

}  // namespace platform
