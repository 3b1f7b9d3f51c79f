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
// convert such values with toJs().
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "foundation/Value.h"

namespace host {

// Appends the JSON text of value to out and returns true, or leaves out as
// it was and returns false when value holds anything JSON cannot carry.
bool appendJson(std::string& out, const foundation::Value& value);
// Appends text as a JSON string (always representable).
void appendJsonString(std::string& out, std::string_view text);

// The value of JSON text made by the functions above (which is plain
// ASCII); null when the engine could not parse it (nesting too deep for
// its parser, say).
JSValueRef parseJson(JSContextRef ctx, const std::string& text);

}  // namespace host
