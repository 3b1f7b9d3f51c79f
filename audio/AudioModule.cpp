#include "audio/AudioModule.h"

namespace audio {

sdk::ModuleDefinition AudioModule::definition() {
    sdk::ModuleDefinition d;
    d.name(kModuleName);
    return d;
}

}  // namespace audio
