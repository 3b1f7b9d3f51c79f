// The JavaScript object of a host module: one function per method-table
// entry (checking its arguments, then calling the module on the method
// queue or, for object methods, at once) and the module's constants as
// properties.
#pragma once

#include <memory>

#include <JavaScriptCore/JavaScript.h>

#include "host/JsRuntime.h"
#include "host/ModuleTable.h"

namespace host {

// JavaScript thread.
JSObjectRef makeModuleObject(JsRuntime& runtime, const std::shared_ptr<ModuleBinding>& binding);

}  // namespace host
