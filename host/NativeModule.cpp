/*
 * Guards the bound runtime, method queue and name with one mutex, since bind and the getters may
 * run on different threads; each getter returns a copy taken under the lock.
 */
#include "host/NativeModule.h"

#include "host/JsRuntime.h"

namespace host {

foundation::DispatchQueuePtr NativeModule::methodQueue() const {
    std::lock_guard lock(mutex_);
    return methodQueue_;
}

std::string NativeModule::boundModuleName() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void NativeModule::bind(const std::weak_ptr<JsRuntime>& runtime, foundation::DispatchQueuePtr methodQueue,
                        std::string name) {
    std::lock_guard lock(mutex_);
    runtime_ = runtime;
    methodQueue_ = std::move(methodQueue);
    name_ = std::move(name);
}

// Null before binding or after the runtime ends.
std::shared_ptr<JsRuntime> NativeModule::runtime() const {
    std::lock_guard lock(mutex_);
    return runtime_.lock();
}

}  // namespace host
