// AVAudioMix: the audio processing settings a player item applies to its
// audio. Only carried here; the processing tap code subclasses it.
#pragma once

#include "foundation/Value.h"

namespace platform {

class AVAudioMix : public foundation::Object {
public:
    ~AVAudioMix() override = default;
};

}  // namespace platform
