// The host's JavaScript prelude: the bundle globals written in JavaScript
// (AppRegistry, the event emitters, the module registries and
// __corvessa), installed over the native functions the host provides.
#pragma once

#include <string>
#include <vector>

#include "foundation/Value.h"
#include "host/JsRuntime.h"

namespace host {

// Native side of the prelude.
struct PreludeNatives {
    // name -> module object, or null.
    NativeFunction getNativeModule;
    // (code) -> undefined.
    NativeFunction exit;
};

// Installs the prelude; false (after reporting the error) when it failed.
bool installPrelude(JsRuntime& runtime, PreludeNatives natives);

// Calls the DeviceEventEmitter listeners of each event, in order, with one
// call into JavaScript for the run. installPrelude makes it the runtime's
// device event handler.
void emitDeviceEvents(JsRuntime& runtime, JsEventRun& events);

// Runs the application registered under appKey with
// {rootTag, initialProps}; false when it threw (reported as uncaught).
bool runRegisteredApplication(JsRuntime& runtime, const std::string& appKey, int rootTag,
                              const foundation::Dictionary& initialProps);

}  // namespace host
