// AudioStream: the module's live microphone stream, a shared object of the
// class "AudioStream". The registry keeps streams so that the session is
// not deactivated from under one that streams.
#pragma once

#include <atomic>

#include "audio/AudioComponent.h"

namespace audio {

class AudioStream : public AudioComponent {
public:
    explicit AudioStream(std::string id = {});

    virtual bool isStreaming() const { return false; }

protected:
    void removeFrom(AudioComponentRegistry& registry) override;
};

}  // namespace audio
