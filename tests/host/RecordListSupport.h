// A record sink that turns what it receives back into the Value the generic
// conversion gives, so the two can be compared.
#pragma once

#include <vector>

#include "host/JsRecordList.h"

namespace hosttest {

class RecordsAsValues final : public host::RecordSink {
public:
    void record(host::RecordKeys keys, std::vector<foundation::Value> values) override {
        keyLists.push_back(keys);
        foundation::Dictionary d;
        for (size_t i = 0; i < keys->size() && i < values.size(); ++i) d.emplace((*keys)[i], std::move(values[i]));
        // A count that differs, or keys out of order or repeated, shows as a difference.
        if (d.size() != keys->size() || keys->size() != values.size()) d.emplace("<malformed record>", true);
        list.push_back(std::move(d));
    }
    void value(foundation::Value value) override {
        keyLists.push_back(nullptr);
        list.push_back(std::move(value));
    }

    foundation::Array list;
    std::vector<host::RecordKeys> keyLists;  // per element; null for values
};

}  // namespace hosttest
