// Shared objects: native objects that back JavaScript objects of a module
// class. JavaScript creates them with `new Class(...)` (or receives them
// from a function); each native object has at most one JavaScript object,
// which keeps it alive.
//
// Events: emit(event, body) calls the listeners that JavaScript added on
// that object with addListener(event, listener) (any thread; delivered on
// the JavaScript thread; dropped when the object has no JavaScript side).
//
// Release: when JavaScript calls release() on the object, when the object
// is garbage collected, or when the module's application context is
// destroyed, sharedObjectWillRelease() runs once (on the JavaScript
// thread), the JavaScript object lets go of the native one and
// sharedObjectDidRelease() follows. A released object's JavaScript
// functions and properties throw.
//
// SharedReference<T> is a shared object that wraps one native object of
// type T, read and replaced through ref()/setRef() from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Value.h"

namespace sdk {

class SharedObjectRegistry;

class SharedObject : public foundation::Object, public std::enable_shared_from_this<SharedObject> {
public:
    SharedObject() = default;
    ~SharedObject() override = default;
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // Sends an event to the JavaScript object's listeners. Any thread.
    void emit(const std::string& event, const foundation::Value& body = {});
    // As emit; delivered runs on the JavaScript thread once the listeners
    // have had the event (not at all when it is dropped unsent).
    void emit(const std::string& event, const foundation::Value& body, std::function<void()> delivered);

    // The object's identity in its runtime; 0 while it has no JavaScript side.
    uint64_t sharedObjectId() const { return id_.load(); }
    bool isReleased() const { return released_.load(); }

    // Release hooks (JavaScript thread).
    virtual void sharedObjectWillRelease() {}
    virtual void sharedObjectDidRelease() {}

private:
    friend class SharedObjectRegistry;
    std::mutex mutex_;
    std::weak_ptr<SharedObjectRegistry> registry_;
    std::atomic<uint64_t> id_{0};
    std::atomic<bool> released_{false};
};

template <typename T>
class SharedReference : public SharedObject {
public:
    explicit SharedReference(std::shared_ptr<T> ref) : ref_(std::move(ref)) {}

    std::shared_ptr<T> ref() const {
        std::lock_guard lock(refMutex_);
        return ref_;
    }
    void setRef(std::shared_ptr<T> ref) {
        std::lock_guard lock(refMutex_);
        ref_ = std::move(ref);
    }

private:
    mutable std::mutex refMutex_;
    std::shared_ptr<T> ref_;
};

}  // namespace sdk
