// AppDelegateBase: the application delegate base class of applications
// that use the module SDK. Creating it tells every subscriber that the
// delegate's initialisation begins; each delegate callback is handed to
// the subscriber manager, whose answer it gives. A subclass that overrides
// a callback calls the base implementation (or the manager) to include the
// subscribers.
#pragma once

#include <memory>

#include "sdk/DelegateFanOut.h"
#include "sdk/SubscriberManager.h"

namespace sdk {

class AppDelegateBase : public DelegateFanOut<platform::UIApplicationDelegate> {
public:
    AppDelegateBase() : AppDelegateBase(SubscriberManager::shared()) {}
    explicit AppDelegateBase(std::shared_ptr<SubscriberManager> manager) : manager_(std::move(manager)) {
        manager_->appDelegateWillBeginInitialization();
    }

    const std::shared_ptr<SubscriberManager>& subscriberManager() const { return manager_; }

protected:
    std::vector<std::shared_ptr<platform::UIApplicationDelegate>> fanOutTargets() const override { return {manager_}; }

private:
    std::shared_ptr<SubscriberManager> manager_;
};

}  // namespace sdk
