// The JavaScript classes "AudioRecorder" and "AudioStream": their
// constructors, properties and functions as the module declares them.
#pragma once

#include "sdk/ModuleDefinition.h"

namespace audio {

class AudioModule;

void defineAudioRecorderClass(sdk::ModuleDefinition& d, AudioModule& module);
void defineAudioStreamClass(sdk::ModuleDefinition& d, AudioModule& module);

}  // namespace audio
