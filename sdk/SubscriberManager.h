// SubscriberManager: hands each application-delegate callback to every
// registered subscriber, in registration order, and combines their
// answers (see DelegateFanOut: true when any subscriber answers true; fetch
// results and completion handlers combined).
//
// The shared manager is filled on first use: the legacy delegate wrapper
// first (it hands the callbacks to delegates added with
// registerLegacyDelegate), then one subscriber of each class that the
// application's module registry lists (getAppDelegateSubscribers).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sdk/AppDelegateSubscriber.h"
#include "sdk/DelegateFanOut.h"

namespace sdk {

class SubscriberManager : public DelegateFanOut<platform::UIApplicationDelegate> {
public:
    static std::shared_ptr<SubscriberManager> shared();
    // Delegates of older integrations, reached through the legacy wrapper.
    static void registerLegacyDelegate(std::shared_ptr<platform::UIApplicationDelegate> delegate);

    void registerSubscriber(std::shared_ptr<AppDelegateSubscriber> subscriber);
    std::vector<std::shared_ptr<AppDelegateSubscriber>> subscribers() const;

    void appDelegateWillBeginInitialization();
    void customizeRootView(platform::UIView& rootView);

protected:
    std::vector<std::shared_ptr<platform::UIApplicationDelegate>> fanOutTargets() const override;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AppDelegateSubscriber>> subscribers_;
};

}  // namespace sdk
