// Values to JavaScript many at a time, as one JSON text: each C API call
// takes and releases the engine's lock, so making a value property by
// property costs a lock round per object and per property, while parsing
// the text of a whole list of values costs one.
//
// JSON carries nulls, booleans, finite numbers, strings, arrays and
// dictionaries exactly as toJs() makes them: numbers in their shortest
// round-trip form (-0 included), strings with malformed UTF-8 read as
// U+FFFD like JsString, dictionary keys in their order. Anything else
// (data, dates, objects, NaN and infinities) has no JSON form; callers
// convert such values with toJs(). The text may be made on any thread.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "foundation/Value.h"

namespace host {

// Appends the JSON text of value to out and returns true, or leaves out as
// it was and returns false when value holds anything JSON cannot carry or
// is nested more than maxDepth levels deep.
bool appendJson(std::string& out, const foundation::Value& value, int maxDepth = 64);
// Appends text as a JSON string (always representable).
void appendJsonString(std::string& out, std::string_view text);

// The value of JSON text made by the functions above (which is plain
// ASCII), widened to UTF-16: the engine takes that with a plain copy,
// while it converts UTF-8 first, several times slower for a list of
// events. Null when the engine could not parse it.
JSValueRef parseJson(JSContextRef ctx, const std::u16string& text);

}  // namespace host
