#include "host/JsRecordList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <utility>

#include "host/JsRuntime.h"

namespace host {

namespace {

// What the reader writes per value (a tag, with a number or a string where
// the value has one) and per element.
enum Tag : uint8_t {
    kSkip,  // undefined, a function, or a getter that threw: left out
    kNull,  // null, a symbol, a big integer
    kFalse,
    kTrue,
    kNumber,   // the next number
    kString,   // the next number is its length in the text
    kTaken,    // converted generically: the next taken value
    kEndSame,  // end of an object with the keys of the one before
    kEndNew,   // end of an object of new keys: their count, then each key's length, and the keys in the text
    kElement,  // an element converted generically: the next taken value
    kDiscard,  // the next number of taken values belong to an object read again generically
};

// Slots of the state array shared with the reader.
enum StateSlot { kNext, kTags, kNumbers, kShapeLength, kPending, kStateSize };

// Batches end before the text passes this many code units.
constexpr size_t kMaxText = size_t(1) << 16;
// Room in the tag and number buffers: at least one object of the most
// keys (a number and a key length per key, the key count), at most this.
constexpr size_t kMinRoom = 2 * kMaxRecordKeys + 8;
constexpr size_t kMaxRoom = size_t(1) << 14;

// The reader: called with the list and the buffers, it reads elements from
// state[kNext] on until the list ends or a buffer is nearly full, and
// answers the text. take(value, pending, depth) has value converted
// generically, after counting the pending properties of the objects read
// since the last call and their text (so the budget runs out where the
// generic conversion's would). An object that changes while it is read (a
// proxy, a getter deleting keys) is read again generically.
std::string readerSource() {
    std::string constants;
    auto define = [&](const char* name, size_t value) {
        constants += "const " + std::string(name) + " = " + std::to_string(value) + ";\n";
    };
    define("SKIP", kSkip);
    define("NULL", kNull);
    define("FALSE", kFalse);
    define("TRUE", kTrue);
    define("NUMBER", kNumber);
    define("STRING", kString);
    define("TAKEN", kTaken);
    define("END_SAME", kEndSame);
    define("END_NEW", kEndNew);
    define("ELEMENT", kElement);
    define("DISCARD", kDiscard);
    define("NEXT", kNext);
    define("TAGS", kTags);
    define("NUMBERS", kNumbers);
    define("SHAPE_LENGTH", kShapeLength);
    define("PENDING", kPending);
    define("MAX_KEYS", kMaxRecordKeys);
    define("MAX_STRING", kMaxInlineString);
    define("MAX_TEXT", kMaxText);
    define("TEXT_PER_VALUE", kTextPerValue);
    return "(function (getPrototypeOf, take) {\n'use strict';\n" + constants + R"JS(
return function readRecords(list, end, proto, tags, nums, keys, state, room) {
  const tagRoom = room - MAX_KEYS - 2, numRoom = room - 2 * MAX_KEYS - 3;
  let i = state[NEXT], shapeLength = state[SHAPE_LENGTH], pending = 0, t = 0, n = 0, text = '';
  for (; i < end && t <= tagRoom && n <= numRoom && text.length <= MAX_TEXT; i++) {
    let o;
    try { o = list[i]; } catch (e) { o = undefined; }
    let plain = typeof o === 'object' && o !== null;
    if (plain) {
      try { plain = getPrototypeOf(o) === proto; } catch (e) { plain = false; }
    }
    const t0 = t, n0 = n, text0 = text;
    let takes = 0, counted = 0;
    try {
      let count = 0, keyText = 0;
      if (plain) {
        for (const k in o) {
          if (++count > MAX_KEYS || k.length > MAX_STRING) { plain = false; break; }
          keyText += Math.floor(k.length / TEXT_PER_VALUE);
        }
      }
      if (plain) {
        pending += count + keyText;
        counted = count + keyText;
        let c = 0, changed = false;
        for (const k in o) {
          if (c === count) throw SKIP;
          if (keys[c] !== k) { keys[c] = k; changed = true; }
          c++;
          let v;
          try { v = o[k]; } catch (e) { tags[t++] = SKIP; continue; }
          switch (typeof v) {
            case 'string':
              if (v.length <= MAX_STRING) {
                const units = Math.floor(v.length / TEXT_PER_VALUE);
                pending += units; counted += units;
                text += v; nums[n++] = v.length; tags[t++] = STRING; break;
              }
              take(v, pending, 2); pending = 0; counted = 0; takes++; tags[t++] = TAKEN; break;
            case 'number': nums[n++] = v; tags[t++] = NUMBER; break;
            case 'boolean': tags[t++] = v ? TRUE : FALSE; break;
            case 'undefined': case 'function': tags[t++] = SKIP; break;
            case 'object':
              if (v === null) { tags[t++] = NULL; break; }
              take(v, pending, 2); pending = 0; counted = 0; takes++; tags[t++] = TAKEN; break;
            default: tags[t++] = NULL;
          }
        }
        if (c !== count) throw SKIP;
        if (!changed && c === shapeLength) {
          tags[t++] = END_SAME;
        } else {
          tags[t++] = END_NEW;
          nums[n++] = c;
          for (let j = 0; j < c; j++) { const k = keys[j]; text += k; nums[n++] = k.length; }
          shapeLength = c;
        }
        continue;
      }
    } catch (e) {
      t = t0; n = n0; text = text0; pending -= counted; shapeLength = -1;
      if (takes > 0) { tags[t++] = DISCARD; nums[n++] = takes; }
    }
    take(o, pending, 1);
    pending = 0;
    tags[t++] = ELEMENT;
  }
  state[NEXT] = i; state[TAGS] = t; state[NUMBERS] = n; state[SHAPE_LENGTH] = shapeLength; state[PENDING] = pending;
  return text;
};
}))JS";
}

[[noreturn]] void outOfStep() { throw ConversionError("the list reader went out of step"); }

// A whole number in [0, limit], from the reader's buffers.
size_t countIn(double value, size_t limit) {
    if (!(value >= 0) || value > double(limit) || std::trunc(value) != value) outOfStep();
    return size_t(value);
}

// One readRecordList call: what take() converts goes here.
struct Reading {
    ValueConversion& conversion;
    std::vector<foundation::Value> taken;
    size_t used = 0;  // taken values handed on or discarded
    std::exception_ptr error;

    foundation::Value next() {
        if (used >= taken.size()) outOfStep();
        return std::move(taken[used++]);
    }
};

thread_local Reading* currentReading = nullptr;

JSValueRef take(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                JSValueRef* exception) {
    Reading* reading = currentReading;
    if (reading && !reading->error && argc == 3) {
        try {
            reading->conversion.count(countIn(JSValueToNumber(ctx, argv[1], nullptr), kMaxValues));
            const int depth = JSValueToNumber(ctx, argv[2], nullptr) == 1 ? 1 : 2;
            reading->taken.push_back(reading->conversion.convert(argv[0], depth));
            return JSValueMakeUndefined(ctx);
        } catch (...) {
            reading->error = std::current_exception();
        }
    }
    *exception = makeError(ctx, "the list was not read");
    return JSValueMakeUndefined(ctx);
}

// The keys an object of one shape gives, as for-in order lists them.
struct Shape {
    std::vector<std::string> names;  // for-in order
    std::vector<uint32_t> byName;    // for-in positions in key order
    std::vector<uint32_t> slotOf;    // key-order positions in for-in order
    RecordKeys all;                  // every name, sorted
    bool duplicates = false;         // two names read the same in UTF-8
    uint64_t lastMask = 0;           // the names of the last subset made
    RecordKeys lastKeys;
};

uint64_t fullMask(size_t count) { return count >= 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1; }

// Decodes the buffers of one batch into records.
class Decoder {
public:
    Decoder(Reading& reading, RecordSink& sink) : reading_(reading), sink_(sink) {}

    void batch(const uint8_t* tags, size_t tagCount, const double* nums, size_t numCount, const JSChar* text,
               size_t textLength) {
        tags_ = tags;
        tagEnd_ = tags + tagCount;
        nums_ = nums;
        numEnd_ = nums + numCount;
        text_ = text;
        textEnd_ = text + textLength;
        while (tags_ < tagEnd_) element();
        if (nums_ != numEnd_ || text_ != textEnd_) outOfStep();
    }

private:
    double number() {
        if (nums_ >= numEnd_) outOfStep();
        return *nums_++;
    }

    std::string string() {
        const size_t length = countIn(number(), size_t(textEnd_ - text_));
        std::string out = toUtf8(text_, length);
        text_ += length;
        return out;
    }

    void element() {
        // The tag that ends this element comes first: an object of the
        // last shape has its values put in key order as they are read.
        const uint8_t* end = tags_;
        while (end < tagEnd_ && *end < kEndSame) ++end;
        if (end == tagEnd_) outOfStep();
        const size_t count = size_t(end - tags_);
        if (*end == kElement || *end == kDiscard) {
            if (count != 0) outOfStep();
            ++tags_;
            if (*end == kElement) return sink_.value(reading_.next());
            reading_.used += countIn(number(), reading_.taken.size() - reading_.used);
            return element();
        }
        if (*end != kEndSame && *end != kEndNew) outOfStep();
        if (count > kMaxRecordKeys) outOfStep();
        uint64_t present = 0;
        for (size_t i = 0; i < count; ++i) {
            if (tags_[i] != kSkip) present |= uint64_t(1) << i;
        }
        if (*end == kEndSame && shape_ && !shape_->duplicates && shape_->names.size() == count &&
            present == fullMask(count)) {
            std::vector<foundation::Value> values(count);
            for (size_t i = 0; i < count; ++i) values[shape_->slotOf[i]] = valueOf(*tags_++);
            ++tags_;
            return sink_.record(shape_->all, std::move(values));
        }
        values_.clear();
        for (size_t i = 0; i < count; ++i) values_.push_back(valueOf(*tags_++));
        ++tags_;
        endObject(*end == kEndNew, present);
    }

    foundation::Value valueOf(uint8_t tag) {
        switch (tag) {
            case kFalse: return foundation::Value(false);
            case kTrue: return foundation::Value(true);
            case kNumber: return foundation::Value(number());
            case kString: return foundation::Value(string());
            case kTaken: return reading_.next();
            default: return foundation::Value();
        }
    }

    void endObject(bool newShape, uint64_t present) {
        if (newShape) {
            auto shape = std::make_shared<Shape>();
            const size_t count = countIn(number(), kMaxRecordKeys);
            shape->names.reserve(count);
            for (size_t i = 0; i < count; ++i) shape->names.push_back(string());
            makeOrder(*shape);
            shape_ = std::move(shape);
        }
        if (!shape_ || shape_->names.size() != values_.size()) outOfStep();
        const Shape& shape = *shape_;
        if (shape.duplicates) {
            // insert_or_assign in for-in order, as the generic conversion does.
            foundation::Dictionary d;
            for (size_t i = 0; i < values_.size(); ++i) {
                if (present & (uint64_t(1) << i)) d.insert_or_assign(shape.names[i], std::move(values_[i]));
            }
            auto keys = std::make_shared<std::vector<std::string>>();
            std::vector<foundation::Value> values;
            for (auto& [key, value] : d) {
                keys->push_back(key);
                values.push_back(std::move(value));
            }
            return sink_.record(std::move(keys), std::move(values));
        }
        std::vector<foundation::Value> values;
        values.reserve(std::popcount(present));
        for (uint32_t i : shape.byName) {
            if (present & (uint64_t(1) << i)) values.push_back(std::move(values_[i]));
        }
        sink_.record(keysFor(*shape_, present), std::move(values));
    }

    static void makeOrder(Shape& shape) {
        const auto& names = shape.names;
        shape.byName.resize(names.size());
        for (uint32_t i = 0; i < names.size(); ++i) shape.byName[i] = i;
        std::sort(shape.byName.begin(), shape.byName.end(),
                  [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
        shape.slotOf.resize(names.size());
        for (uint32_t k = 0; k < names.size(); ++k) shape.slotOf[shape.byName[k]] = k;
        auto all = std::make_shared<std::vector<std::string>>();
        all->reserve(names.size());
        for (uint32_t i : shape.byName) {
            if (!all->empty() && all->back() == names[i]) shape.duplicates = true;
            all->push_back(names[i]);
        }
        shape.all = std::move(all);
    }

    // The sorted names of the present values, shared by the objects of the
    // same shape and the same absent values.
    RecordKeys keysFor(Shape& shape, uint64_t present) {
        if (present == fullMask(shape.names.size())) return shape.all;
        if (shape.lastKeys && shape.lastMask == present) return shape.lastKeys;
        auto keys = std::make_shared<std::vector<std::string>>();
        for (uint32_t i : shape.byName) {
            if (present & (uint64_t(1) << i)) keys->push_back(shape.names[i]);
        }
        shape.lastMask = present;
        shape.lastKeys = std::move(keys);
        return shape.lastKeys;
    }

    Reading& reading_;
    RecordSink& sink_;
    std::shared_ptr<Shape> shape_;           // of the last object, across batches
    std::vector<foundation::Value> values_;  // of an object of a new shape, in for-in order
    const uint8_t* tags_ = nullptr;
    const uint8_t* tagEnd_ = nullptr;
    const double* nums_ = nullptr;
    const double* numEnd_ = nullptr;
    const JSChar* text_ = nullptr;
    const JSChar* textEnd_ = nullptr;
};

// Makes currentReading point at one reading for a scope (readings nest when
// a getter calls back into a module).
class CurrentReading {
public:
    explicit CurrentReading(Reading* reading) : saved_(std::exchange(currentReading, reading)) {}
    ~CurrentReading() { currentReading = saved_; }
    CurrentReading(const CurrentReading&) = delete;
    CurrentReading& operator=(const CurrentReading&) = delete;

private:
    Reading* saved_;
};

template <typename T>
const T* typedArrayData(JSContextRef ctx, JSObjectRef array) {
    return static_cast<const T*>(JSObjectGetTypedArrayBytesPtr(ctx, array, nullptr));
}

}  // namespace

JSObjectRef makeRecordListReader(JSContextRef ctx) {
    JSGlobalContextRef own = JSGlobalContextCreateInGroup(JSContextGetGroup(ctx), nullptr);
    JSObjectRef reader = nullptr;
    JsString source(readerSource());
    JsString getPrototypeOf("Object.getPrototypeOf");
    JSValueRef factory = JSEvaluateScript(own, source, nullptr, nullptr, 1, nullptr);
    JSValueRef args[] = {JSEvaluateScript(own, getPrototypeOf, nullptr, nullptr, 1, nullptr),
                         JSObjectMakeFunctionWithCallback(own, nullptr, take)};
    if (factory && JSValueIsObject(own, factory) && args[0]) {
        JSValueRef made =
            JSObjectCallAsFunction(own, JSValueToObject(own, factory, nullptr), nullptr, 2, args, nullptr);
        if (made && JSValueIsObject(own, made)) reader = JSValueToObject(own, made, nullptr);
    }
    // The reader keeps its own global object alive.
    JSGlobalContextRelease(own);
    if (!reader) throw ConversionError("the list reader could not be made");
    return reader;
}

namespace {

// The elements of array, each converted generically.
void convertEach(JSObjectRef array, size_t length, ValueConversion& conversion, RecordSink& sink) {
    JSContextRef ctx = conversion.context();
    sink.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        sink.value(conversion.convert(JSObjectGetPropertyAtIndex(ctx, array, unsigned(i), nullptr), 1));
    }
}

void readWith(JSObjectRef reader, JSObjectRef array, size_t length, ValueConversion& conversion, RecordSink& sink) {
    JSContextRef ctx = conversion.context();
    if (length == 0) return;
    sink.reserve(length);
    const size_t room = std::clamp(length * 16, kMinRoom, kMaxRoom);
    JSObjectRef tags = JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeUint8Array, room, nullptr);
    JSObjectRef nums = JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeFloat64Array, room, nullptr);
    JSObjectRef state = JSObjectMakeTypedArray(ctx, kJSTypedArrayTypeFloat64Array, kStateSize, nullptr);
    std::vector<JSValueRef> nulls(kMaxRecordKeys, JSValueMakeNull(ctx));
    JSObjectRef keys = JSObjectMakeArray(ctx, nulls.size(), nulls.data(), nullptr);
    if (!tags || !nums || !state || !keys) throw ConversionError("the list reader has no room");
    {
        auto* s = static_cast<double*>(JSObjectGetTypedArrayBytesPtr(ctx, state, nullptr));
        s[kNext] = 0;
        s[kShapeLength] = -1;
    }
    Reading reading{conversion, {}, 0, nullptr};
    CurrentReading current(&reading);
    Decoder decoder(reading, sink);
    const JSValueRef args[] = {
        array, JSValueMakeNumber(ctx, double(length)), conversion.objectPrototype(), tags, nums, keys,
        state, JSValueMakeNumber(ctx, double(room))};
    size_t next = 0;
    while (next < length) {
        JSValueRef exception = nullptr;
        JSValueRef result = JSObjectCallAsFunction(ctx, reader, nullptr, std::size(args), args, &exception);
        if (reading.error) std::rethrow_exception(reading.error);
        if (exception || !result) throw ConversionError("the list could not be read: " + toUtf8(ctx, exception));
        JSStringRef text = JSValueToStringCopy(ctx, result, nullptr);
        if (!text) outOfStep();
        JsString owned = JsString::adopt(text);
        const JSChar* chars = JSStringGetCharactersPtr(text);
        const size_t textLength = JSStringGetLength(text);
        const double* s = typedArrayData<double>(ctx, state);
        const size_t reached = countIn(s[kNext], length);
        if (reached <= next) outOfStep();
        next = reached;
        const size_t tagCount = countIn(s[kTags], room);
        const size_t numCount = countIn(s[kNumbers], room);
        conversion.count(countIn(s[kPending], kMaxValues));
        decoder.batch(typedArrayData<uint8_t>(ctx, tags), tagCount, typedArrayData<double>(ctx, nums), numCount, chars,
                      textLength);
        reading.taken.clear();
        reading.used = 0;
    }
}

}  // namespace

void readRecordList(JSObjectRef reader, JSObjectRef array, ValueConversion& conversion, RecordSink& sink) {
    readWith(reader, array, conversion.arrayLength(array), conversion, sink);
}

void readRecordList(JsRuntime& runtime, JSObjectRef array, ValueConversion& conversion, RecordSink& sink) {
    static constexpr std::string_view kName = "host.recordListReader";
    const size_t length = conversion.arrayLength(array);
    JSValueRef reader = runtime.internal(kName);
    if (!reader) {
        if (length < kMinReaderLength) return convertEach(array, length, conversion, sink);
        reader = makeRecordListReader(runtime.context());
        runtime.setInternal(std::string(kName), reader);
    }
    readWith(JSValueToObject(runtime.context(), reader, nullptr), array, length, conversion, sink);
}

}  // namespace host
