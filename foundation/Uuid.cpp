/*
 * Makes a random UUID with libuuid and returns its 36-character upper-case text.
 */
#include "foundation/Uuid.h"

#include <uuid/uuid.h>

namespace foundation {
std::string newUuidString() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters plus the terminating NUL that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}
}  // namespace foundation
