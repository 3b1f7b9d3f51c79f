// Typed records read from JavaScript objects. A record is a struct derived
// from sdk::Record whose members carry their defaults and whose static
// fields() lists them with their JavaScript keys:
//
//   struct AudioStreamOptions : sdk::Record {
//       double sampleRate = 48000;
//       int64_t channels = 1;
//       static auto fields() {
//           return std::tuple{sdk::field("sampleRate", &AudioStreamOptions::sampleRate),
//                             sdk::field("channels", &AudioStreamOptions::channels)};
//       }
//   };
//
// Reading starts from a default-constructed record and overwrites each
// field whose key is present; an absent key, or one whose value is
// undefined or null, keeps the default (null clears an optional field). A
// present value that cannot be converted to the field's type fails the
// conversion (sdk::ArgumentCastException naming the record and the key).
// Writing gives a dictionary with one key per field, leaving out optional
// fields that hold none. The conversions live in sdk/Convertible.h
// (recordFromValue, recordToValue).
#pragma once

namespace sdk {

struct Record {};

template <typename R, typename T>
struct Field {
    const char* key;
    T R::*member;
};

template <typename R, typename T>
constexpr Field<R, T> field(const char* key, T R::*member) {
    return Field<R, T>{key, member};
}

}  // namespace sdk
