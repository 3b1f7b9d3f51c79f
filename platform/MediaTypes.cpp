/*
 * Turns metadata values into strings and filters item lists by exact identifier.
 */
#include "platform/MediaTypes.h"

#include <cmath>
#include <cstdio>

namespace platform {

std::optional<std::string> AVMetadataItem::stringValue() const {
    if (auto* s = value.asString()) return *s;
    if (auto i = value.asInteger()) return std::to_string(*i);
    if (auto d = value.asDouble()) {
        // Whole doubles under 1e15 in magnitude print as integers, so 3.0 gives "3"; other values
        // use up to 15 significant digits, so 0.1 gives "0.1".
        if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 1e15) {
            return std::to_string(static_cast<int64_t>(*d));
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return std::string(buf);
    }
    return std::nullopt;
}

std::vector<AVMetadataItem> metadataItemsFiltered(const std::vector<AVMetadataItem>& items,
                                                  const std::string& identifier) {
    std::vector<AVMetadataItem> out;
    for (const auto& item : items) {
        // Exact, case-sensitive comparison; matches keep their input order.
        if (item.identifier == identifier) out.push_back(item);
    }
    return out;
}

}  // namespace platform
