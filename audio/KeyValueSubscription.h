// KeyValueSubscription: one key-value observation that ends when the
// subscription is destroyed or cancelled (the module's players keep theirs
// in a list and drop it to stop observing). The observed object is held
// weakly; the sink runs on the thread that changed the value and receives
// the initial value at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/KeyValueObserving.h"

namespace audio {

class KeyValueSubscription {
public:
    template <typename T>
    KeyValueSubscription(const std::shared_ptr<T>& object, const std::string& keyPath,
                         std::function<void(const foundation::Value&)> sink)
        : object_(std::static_pointer_cast<foundation::Observable>(object)) {
        token_ = object->addObserver(
            keyPath, foundation::KVOInitial | foundation::KVONew,
            [sink = std::move(sink)](const std::string&, const foundation::Dictionary& change, void*) {
                auto it = change.find(foundation::kKVOChangeNewKey);
                sink(it == change.end() ? foundation::Value() : it->second);
            });
    }
    KeyValueSubscription(KeyValueSubscription&& other) noexcept
        : object_(std::move(other.object_)), token_(other.token_) {
        other.object_.reset();
    }
    KeyValueSubscription& operator=(KeyValueSubscription&& other) noexcept {
        if (this != &other) {
            cancel();
            object_ = std::move(other.object_);
            token_ = other.token_;
            other.object_.reset();
        }
        return *this;
    }
    KeyValueSubscription(const KeyValueSubscription&) = delete;
    KeyValueSubscription& operator=(const KeyValueSubscription&) = delete;
    ~KeyValueSubscription() { cancel(); }

    void cancel() {
        if (auto object = object_.lock()) object->removeObserver(token_);
        object_.reset();
    }

private:
    std::weak_ptr<foundation::Observable> object_;
    foundation::ObservationToken token_ = 0;
};

}  // namespace audio
