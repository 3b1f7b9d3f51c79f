// Small recorders for platform tests: key-value reports and notifications,
// safe to fill from the backend's threads and read after a drain.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/KeyValueObserving.h"
#include "foundation/NotificationCenter.h"

namespace platform::testsupport {

// Registers one observer per key and logs each (key, new value) pair in arrival order; the target
// must outlive the recorder, because the destructor removes the observers through it.
class KVORecorder {
public:
    KVORecorder(foundation::Observable& target, std::vector<std::string> keys, unsigned options = foundation::KVONew)
        : target_(target) {
        for (const auto& key : keys) {
            tokens_.push_back(target.addObserver(
                key, options, [this](const std::string& k, const foundation::Dictionary& change, void*) {
                    std::lock_guard lock(mutex_);
                    auto it = change.find(foundation::kKVOChangeNewKey);
                    // A change with no new value, as when the options leave out KVONew, is logged
                    // as a default Value so it still counts as a change.
                    log_.emplace_back(k, it == change.end() ? foundation::Value() : it->second);
                }));
        }
    }
    ~KVORecorder() {
        for (auto t : tokens_) target_.removeObserver(t);
    }

    // Copies the matching values under the lock, so it can be read while the backend's threads are
    // still reporting.
    std::vector<foundation::Value> values(const std::string& key) const {
        std::lock_guard lock(mutex_);
        std::vector<foundation::Value> out;
        for (const auto& [k, v] : log_) {
            if (k == key) out.push_back(v);
        }
        return out;
    }
    std::vector<int64_t> ints(const std::string& key) const {
        std::vector<int64_t> out;
        // A value that is not an integer becomes -1; values() does the locking, so this takes no
        // lock itself.
        for (const auto& v : values(key)) out.push_back(v.asInteger().value_or(-1));
        return out;
    }

private:
    foundation::Observable& target_;
    std::vector<foundation::ObservationToken> tokens_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, foundation::Value>> log_;
};

// Observes the default centre under each name, from any sender, and keeps copies of the
// notifications in arrival order.
class NotificationRecorder {
public:
    explicit NotificationRecorder(std::vector<std::string> names) {
        for (const auto& name : names) {
            tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [this](const foundation::Notification& n) {
                    std::lock_guard lock(mutex_);
                    received_.push_back(n);
                }));
        }
    }
    ~NotificationRecorder() {
        for (auto t : tokens_) foundation::NotificationCenter::defaultCenter().removeObserver(t);
    }
    // Filters under the lock: after three posts of X and one of Y, named(X) gives three.
    std::vector<foundation::Notification> named(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::vector<foundation::Notification> out;
        for (const auto& n : received_) {
            if (n.name == name) out.push_back(n);
        }
        return out;
    }

private:
    std::vector<foundation::NotificationToken> tokens_;
    mutable std::mutex mutex_;
    std::vector<foundation::Notification> received_;
};

}  // namespace platform::testsupport
