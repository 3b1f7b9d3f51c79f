// Reading a JavaScript array of records (plain objects of a few keys, such
// as track dictionaries) into native key lists and values, faster than the
// generic conversion and with the same result.
//
// The generic conversion makes a dozen engine calls for each object, each
// taking the engine's lock: the property names (a new engine string for
// each), then each property, its type and, for strings, a copy. Here a
// small JavaScript reader walks the list instead and writes what it finds
// into buffers that the native side reads at once: a tag per value, the
// numbers into a Float64Array, and the strings, with the key names of each
// new shape, concatenated into one string, converted to UTF-8 in one pass.
// Objects of the same keys in the same order (the usual list) share one
// sorted key list.
//
// The reader runs in a private context of the same context group, so the
// application cannot replace what it relies on (Object.getPrototypeOf),
// and uses only syntax besides. What it does not read itself goes to the
// generic conversion, value by value, in order, under the same budget and
// depth limit: elements that are not plain objects (an object whose
// prototype is not Object.prototype, a primitive, a function), objects of
// more than kMaxRecordKeys keys or with a key longer than
// kMaxInlineString code units, property values that are objects, and
// strings longer than kMaxInlineString.
//
// Results: a record of a plain object holds the keys the generic
// conversion would give its dictionary (sorted, without the properties
// whose value is undefined or a function) and their values in that order;
// any other element is the generic conversion's value.
//
// JavaScript thread only.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "host/JsConvert.h"

namespace host {

class JsRuntime;

using RecordKeys = std::shared_ptr<const std::vector<std::string>>;

inline constexpr size_t kMaxRecordKeys = 64;
inline constexpr size_t kMaxInlineString = 4096;
// Making the reader (a context, then its first run) takes about 3 ms, which
// the 1-3 µs a track it saves over the generic conversion repay at about
// this many tracks.
inline constexpr size_t kMinReaderLength = 1024;

// Receives the elements of a list in order.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // How many elements the list has (before the first of them).
    virtual void reserve(size_t count) {}
    // A plain object: values[i] is the value of (*keys)[i].
    virtual void record(RecordKeys keys, std::vector<foundation::Value> values) = 0;
    // Any other element, converted generically (every element of a list
    // read without the reader).
    virtual void value(foundation::Value value) = 0;
};

// The reader for the context group of ctx, made in a new private context.
// The caller keeps it (protected) for as long as it uses it.
JSObjectRef makeRecordListReader(JSContextRef ctx);

// Reads array (an array as conversion reads it, at depth 0) with reader.
// Throws ConversionError as the generic conversion would.
void readRecordList(JSObjectRef reader, JSObjectRef array, ValueConversion& conversion, RecordSink& sink);
// The same with the runtime's reader, made for the first list of at least
// kMinReaderLength elements and kept; until then, each element of a shorter
// list goes to the generic conversion (and to sink.value()), which gives
// the same result without the cost of making the reader.
void readRecordList(JsRuntime& runtime, JSObjectRef array, ValueConversion& conversion, RecordSink& sink);

}  // namespace host
