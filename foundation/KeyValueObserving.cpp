/*
 * Keeps each observation in kvoEntries_ under a token that only grows, and indexes the same tokens
 * in kvoRegistrations_ by observer, key path and context. eraseEntry removes a token from both
 * maps, so the two stay in step. Delivery copies the matching callbacks while holding kvoMutex_
 * and calls them after releasing it. Each token is checked again just before its call, so a
 * callback may add or remove observers without deadlocking.
 */
#include "foundation/KeyValueObserving.h"

#include <algorithm>
#include <vector>

namespace foundation {

// The callback is held by a shared_ptr, so a delivery that has already copied it keeps it alive
// even if the observation is removed meanwhile.
ObservationToken Observable::addObserver(const std::string& keyPath, unsigned options, KeyValueCallback callback,
                                         const void* observer, void* context) {
    auto shared = std::make_shared<KeyValueCallback>(std::move(callback));
    ObservationToken token;
    {
        std::lock_guard lock(kvoMutex_);
        // Tokens start at 1. Registering twice with the same observer, key path and context gives
        // two tokens in one set.
        token = kvoNextToken_++;
        Registration registration{reinterpret_cast<uintptr_t>(observer), keyPath, reinterpret_cast<uintptr_t>(context)};
        kvoRegistrations_[registration].insert(token);
        kvoEntries_.emplace(token, Entry{std::move(registration), options, shared});
    }
    // The Initial callback runs after the lock is released, so it may call back into this object.
    // Without New, its change holds only the kind.
    if (options & KVOInitial) {
        Dictionary change{{kKVOChangeKindKey, Value(1)}};
        if (options & KVONew) change[kKVOChangeNewKey] = valueForKey(keyPath);
        (*shared)(keyPath, change, context);
    }
    return token;
}

void Observable::eraseEntry(std::map<ObservationToken, Entry>::iterator it) {
    // Every entry's registration has a set holding its token, so this find cannot miss. A set left
    // empty is dropped, so removal by observer never sees one.
    auto tokens = kvoRegistrations_.find(it->second.registration);
    tokens->second.erase(it->first);
    if (tokens->second.empty()) kvoRegistrations_.erase(tokens);
    kvoEntries_.erase(it);
}

void Observable::removeObserver(ObservationToken token) {
    std::lock_guard lock(kvoMutex_);
    if (auto it = kvoEntries_.find(token); it != kvoEntries_.end()) eraseEntry(it);
}

void Observable::removeObserver(const void* observer, const std::string& keyPath, void* context) {
    std::lock_guard lock(kvoMutex_);
    // Removes one registration, the most recent, as the platform does.
    auto tokens = kvoRegistrations_.find(
        Registration{reinterpret_cast<uintptr_t>(observer), keyPath, reinterpret_cast<uintptr_t>(context)});
    if (tokens == kvoRegistrations_.end()) return;
    // A set orders tokens ascending, so rbegin is the largest token, the latest registration. The
    // set is never empty here because eraseEntry drops empty sets.
    eraseEntry(kvoEntries_.find(*tokens->second.rbegin()));
}

size_t Observable::observationCount(const std::string& keyPath) const {
    std::lock_guard lock(kvoMutex_);
    return size_t(std::count_if(kvoEntries_.begin(), kvoEntries_.end(),
                                [&](const auto& entry) { return entry.second.keyPath() == keyPath; }));
}

void Observable::didChangeValueForKey(const std::string& keyPath, const Value& newValue, const Value& oldValue) {
    struct Match {
        ObservationToken token;
        unsigned options;
        void* context;
        std::shared_ptr<KeyValueCallback> callback;
    };
    std::vector<Match> matched;
    {
        std::lock_guard lock(kvoMutex_);
        for (auto& [token, e] : kvoEntries_) {
            // The key path is matched by exact string equality. An observation added after this
            // snapshot is not called for this change.
            if (e.keyPath() == keyPath) matched.push_back(Match{token, e.options, e.context(), e.callback});
        }
    }
    for (auto& m : matched) {
        // Skip observations removed by an earlier callback of this change.
        bool alive;
        {
            std::lock_guard lock(kvoMutex_);
            alive = kvoEntries_.contains(m.token);
        }
        if (!alive) continue;
        Dictionary change{{kKVOChangeKindKey, Value(1)}};
        // The dictionary is built for each observer from its own options: New|Old gives kind, new
        // and old, while no options give only kind.
        if (m.options & KVONew) change[kKVOChangeNewKey] = newValue;
        if (m.options & KVOOld) change[kKVOChangeOldKey] = oldValue;
        (*m.callback)(keyPath, change, m.context);
    }
}

}  // namespace foundation
