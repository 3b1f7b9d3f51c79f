#include "foundation/KeyValueObserving.h"

#include <algorithm>

namespace foundation {

ObservationToken Observable::addObserver(const std::string& keyPath, unsigned options, KeyValueCallback callback,
                                         const void* observer, void* context) {
    auto shared = std::make_shared<KeyValueCallback>(std::move(callback));
    ObservationToken token;
    {
        std::lock_guard lock(kvoMutex_);
        token = kvoNextToken_++;
        kvoEntries_.push_back(Entry{token, keyPath, options, observer, context, shared});
    }
    if (options & KVOInitial) {
        Dictionary change{{kKVOChangeKindKey, Value(1)}};
        if (options & KVONew) change[kKVOChangeNewKey] = valueForKey(keyPath);
        (*shared)(keyPath, change, context);
    }
    return token;
}

void Observable::removeObserver(ObservationToken token) {
    std::lock_guard lock(kvoMutex_);
    std::erase_if(kvoEntries_, [&](const Entry& e) { return e.token == token; });
}

void Observable::removeObserver(const void* observer, const std::string& keyPath, void* context) {
    std::lock_guard lock(kvoMutex_);
    // Removes one registration, the most recent, as the platform does.
    for (auto it = kvoEntries_.rbegin(); it != kvoEntries_.rend(); ++it) {
        if (it->observer == observer && it->keyPath == keyPath && it->context == context) {
            kvoEntries_.erase(std::next(it).base());
            return;
        }
    }
}

size_t Observable::observationCount(const std::string& keyPath) const {
    std::lock_guard lock(kvoMutex_);
    return size_t(
        std::count_if(kvoEntries_.begin(), kvoEntries_.end(), [&](const Entry& e) { return e.keyPath == keyPath; }));
}

void Observable::didChangeValueForKey(const std::string& keyPath, const Value& newValue, const Value& oldValue) {
    std::vector<Entry> matched;
    {
        std::lock_guard lock(kvoMutex_);
        for (auto& e : kvoEntries_) {
            if (e.keyPath == keyPath) matched.push_back(e);
        }
    }
    for (auto& e : matched) {
        bool alive;
        {
            std::lock_guard lock(kvoMutex_);
            alive =
                std::any_of(kvoEntries_.begin(), kvoEntries_.end(), [&](const Entry& x) { return x.token == e.token; });
        }
        if (!alive) continue;
        Dictionary change{{kKVOChangeKindKey, Value(1)}};
        if (e.options & KVONew) change[kKVOChangeNewKey] = newValue;
        if (e.options & KVOOld) change[kKVOChangeOldKey] = oldValue;
        (*e.callback)(keyPath, change, e.context);
    }
}

}  // namespace foundation
