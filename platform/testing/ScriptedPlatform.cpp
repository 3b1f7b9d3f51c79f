#include "platform/testing/ScriptedPlatform.h"

namespace platform::testing {

ScriptedPlatform::ScriptedPlatform() : backend_(ScriptedBackend::create()) {
    MediaBackend::setCurrent(backend_);
    ScriptedSession::reset();
    ScriptedRemote::reset();
}

ScriptedPlatform::~ScriptedPlatform() {
    // Players released by the test finish closing their renderers first.
    time_.drain();
    MediaBackend::setCurrent(nullptr);
    ScriptedSession::reset();
    ScriptedRemote::reset();
}

}  // namespace platform::testing
