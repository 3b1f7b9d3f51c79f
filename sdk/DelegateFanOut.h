// DelegateFanOut<Base>: an application delegate (of class Base) that hands
// each callback to a list of target delegates, in order, and combines
// their answers: a boolean callback answers true when any target answered
// true (all are asked); a remote notification's fetch result is new data
// when any target had new data, else failed when any failed, else no data;
// a completion handler is called once, after every target called its own
// (a target's second call counts once). With one target it simply
// forwards. The subscriber manager, the legacy delegate wrapper and the
// application-delegate base are fan-outs.
#pragma once

#include <memory>
#include <vector>

#include "platform/app/UIApplication.h"
#include "sdk/AppDelegateSubscriber.h"

namespace sdk {

template <typename Base>
class DelegateFanOut : public Base {
public:
    bool willFinishLaunchingWithOptions(platform::UIApplication& application,
                                        const platform::LaunchOptions& options) override;
    bool didFinishLaunchingWithOptions(platform::UIApplication& application,
                                       const platform::LaunchOptions& options) override;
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
    void didReceiveRemoteNotification(
        platform::UIApplication& application, const foundation::Dictionary& userInfo,
        std::function<void(platform::UIBackgroundFetchResult)> completionHandler) override;
    void handleEventsForBackgroundURLSession(platform::UIApplication& application, const std::string& identifier,
                                             std::function<void()> completionHandler) override;

protected:
    // The delegates to hand each callback to, in order.
    virtual std::vector<std::shared_ptr<platform::UIApplicationDelegate>> fanOutTargets() const = 0;
};

extern template class DelegateFanOut<platform::UIApplicationDelegate>;
extern template class DelegateFanOut<AppDelegateSubscriber>;

}  // namespace sdk
