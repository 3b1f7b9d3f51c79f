// The JavaScript classes "AudioPlayer" and "AudioPlaylist": constructors,
// properties and functions over the native players.
#pragma once

#include <memory>

#include "sdk/ModuleDefinition.h"

namespace audio {

class AudioComponentRegistry;
class AudioModule;

void defineAudioPlayerClass(sdk::ModuleDefinition& d, std::shared_ptr<AudioComponentRegistry> registry,
                            std::weak_ptr<AudioModule> module);
void defineAudioPlaylistClass(sdk::ModuleDefinition& d, std::shared_ptr<AudioComponentRegistry> registry);

}  // namespace audio
