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
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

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
    // Observer, key path and context: what removal by observer matches.
    using Registration = std::tuple<uintptr_t, std::string, uintptr_t>;
    struct Entry {
        Registration registration;
        unsigned options;
        std::shared_ptr<KeyValueCallback> callback;
        const std::string& keyPath() const { return std::get<1>(registration); }
        void* context() const { return reinterpret_cast<void*>(std::get<2>(registration)); }
    };
    void eraseEntry(std::map<ObservationToken, Entry>::iterator it);

    mutable std::mutex kvoMutex_;
    // By token: tokens grow, so this is the order of registration, which is
    // the order of delivery.
    std::map<ObservationToken, Entry> kvoEntries_;
    // The tokens of each registration, so removal by observer finds the
    // most recent without a walk through every observation.
    std::map<Registration, std::set<ObservationToken>> kvoRegistrations_;
    ObservationToken kvoNextToken_ = 1;
};

}  // namespace foundation
