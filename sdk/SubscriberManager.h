// SubscriberManager: forwards each application-delegate callback to every
// registered subscriber, in registration order, and combines their
// answers: a boolean callback answers true when any subscriber answered
// true (all are asked); a remote notification's fetch result is new data
// when any subscriber had new data, else failed when any failed, else no
// data; completion handlers are called once, after every subscriber
// called its own.
//
// The shared manager is filled on first use: the legacy delegate wrapper
// first (it forwards to delegates added with registerLegacyDelegate), then
// one subscriber of each class that the application's module registry
// lists (ModuleRegistryBase::getAppDelegateSubscribers).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "sdk/AppDelegateSubscriber.h"

namespace sdk {

class SubscriberManager : public platform::UIApplicationDelegate {
public:
    static std::shared_ptr<SubscriberManager> shared();
    // Delegates of older integrations, reached through the legacy wrapper.
    static void registerLegacyDelegate(std::shared_ptr<platform::UIApplicationDelegate> delegate);

    void registerSubscriber(std::shared_ptr<AppDelegateSubscriber> subscriber);
    std::vector<std::shared_ptr<AppDelegateSubscriber>> subscribers() const;

    void appDelegateWillBeginInitialization();
    void customizeRootView(platform::UIView& rootView);

    bool willFinishLaunchingWithOptions(platform::UIApplication& application, const platform::LaunchOptions& options) override;
    bool didFinishLaunchingWithOptions(platform::UIApplication& application, const platform::LaunchOptions& options) override;
    void applicationDidBecomeActive(platform::UIApplication& application) override;
    void applicationWillResignActive(platform::UIApplication& application) override;
    void applicationDidEnterBackground(platform::UIApplication& application) override;
    void applicationWillEnterForeground(platform::UIApplication& application) override;
    void applicationWillTerminate(platform::UIApplication& application) override;
    bool openURL(platform::UIApplication& application, const foundation::URL& url,
                 const foundation::Dictionary& options) override;
    bool continueUserActivity(platform::UIApplication& application, const platform::NSUserActivity& activity,
                              const platform::RestorationHandler& restorationHandler) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication& application,
                                                          const foundation::Data& deviceToken) override;
    void didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication& application,
                                                          const std::string& errorDescription) override;
    void didReceiveRemoteNotification(platform::UIApplication& application, const foundation::Dictionary& userInfo,
                                      std::function<void(platform::UIBackgroundFetchResult)> completionHandler) override;
    void handleEventsForBackgroundURLSession(platform::UIApplication& application, const std::string& identifier,
                                             std::function<void()> completionHandler) override;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AppDelegateSubscriber>> subscribers_;
};

}  // namespace sdk
