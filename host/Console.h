// console.log/info/warn/error/debug for bundles: the arguments, joined by
// spaces (strings as they are, errors with their message, other values as
// JSON where possible), go to the native log at the matching level.
#pragma once

namespace host {

class JsRuntime;

void installConsole(JsRuntime& runtime);

}  // namespace host
