// The audio module "Ambrelo": free-standing audio players, playlists,
// recorders and microphone streams for the JavaScript application.
//
// For now the module defines its name only, so that the application's module
// registry can list it in its place; its functions, classes and hooks arrive
// with the audio module itself.
#pragma once

#include <memory>

#include "sdk/Module.h"

namespace audio {

class AudioModule : public sdk::Module {
public:
    static constexpr const char* kModuleName = "Ambrelo";

    using sdk::Module::Module;

    sdk::ModuleDefinition definition() override;
};

}  // namespace audio
