// AppDelegateBase: the application delegate base class of applications
// that use the module SDK. Creating it tells every subscriber that the
// delegate's initialisation begins; each delegate callback it does not
// override is forwarded to the subscriber manager, whose answer it gives.
// A subclass that overrides a callback calls the base implementation to
// include the subscribers.
#pragma once

#include <memory>

#include "sdk/SubscriberManager.h"

namespace sdk {

class AppDelegateBase : public platform::UIApplicationDelegate {
public:
    AppDelegateBase() : AppDelegateBase(SubscriberManager::shared()) {}
    explicit AppDelegateBase(std::shared_ptr<SubscriberManager> manager);

    const std::shared_ptr<SubscriberManager>& subscriberManager() const { return manager_; }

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
    std::shared_ptr<SubscriberManager> manager_;
};

}  // namespace sdk
