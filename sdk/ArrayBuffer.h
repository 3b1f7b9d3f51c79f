// ArrayBuffer: native bytes that reach JavaScript as an ArrayBuffer (a
// copy is made when the value crosses), and that JavaScript hands over as
// an ArrayBuffer, a typed array or a DataView.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/Value.h"

namespace sdk {

class ArrayBuffer {
public:
    ArrayBuffer() = default;
    explicit ArrayBuffer(foundation::Data bytes) : bytes_(std::move(bytes)) {}
    static ArrayBuffer copying(const void* bytes, size_t size) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        return ArrayBuffer(foundation::Data(p, p + size));
    }

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    const foundation::Data& bytes() const { return bytes_; }

    foundation::Value toValue() const { return foundation::Value(bytes_); }

private:
    foundation::Data bytes_;
};

}  // namespace sdk
