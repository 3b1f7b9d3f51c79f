// Key-value observation: an Observable object publishes changes of named
// properties (key paths) to registered observers, synchronously, on the
// thread that changed the value.
//
// The change handed to a callback is a dictionary like the platform's:
// "new" (with the New option), "old" (with the Old option) and "kind" (1,
// a setting). With the Initial option the callback runs once at
// registration with the current value under "new".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace foundation {

enum KeyValueObservingOptions : unsigned {
    KVONew = 0x01,
    KVOOld = 0x02,
    KVOInitial = 0x04,
};

inline constexpr const char* kKVOChangeNewKey = "new";
inline constexpr const char* kKVOChangeOldKey = "old";
inline constexpr const char* kKVOChangeKindKey = "kind";

using ObservationToken = uint64_t;

// keyPath, change dictionary, the context given at registration.
using KeyValueCallback = std::function<void(const std::string&, const Dictionary&, void*)>;

class Observable {
public:
    virtual ~Observable() = default;

    ObservationToken addObserver(const std::string& keyPath, unsigned options, KeyValueCallback callback,
                                 const void* observer = nullptr, void* context = nullptr);
    void removeObserver(ObservationToken token);
    // Removes observer's registration for keyPath with that context.
    void removeObserver(const void* observer, const std::string& keyPath, void* context = nullptr);

    size_t observationCount(const std::string& keyPath) const;

    // The property's current value for Initial and Old (null when unknown).
    virtual Value valueForKey(const std::string& keyPath) const { return {}; }

protected:
    // Tells observers of keyPath that it changed, on the calling thread.
    void didChangeValueForKey(const std::string& keyPath, const Value& newValue, const Value& oldValue = {});

private:
    struct Entry {
        ObservationToken token;
        std::string keyPath;
        unsigned options;
        const void* observer;
        void* context;
        std::shared_ptr<KeyValueCallback> callback;
    };
    mutable std::mutex kvoMutex_;
    std::vector<Entry> kvoEntries_;
    ObservationToken kvoNextToken_ = 1;
};

}  // namespace foundation
