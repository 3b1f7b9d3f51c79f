/*
 * Each application-delegate callback is handed straight to the subscriber manager given at
 * construction, and that call's boolean answer, where there is one, is returned unchanged. No
 * answers are combined here: the manager is the only receiver, so it is the manager that combines
 * its subscribers' answers and decides when completion handlers run.
 */
#include "sdk/AppDelegateBase.h"

namespace sdk {

// The manager hears that initialisation begins while the delegate is still being built, before any
// launch callback can arrive, so subscribers can prepare first. manager_ is dereferenced here and
// in every callback without a check, so the manager passed in must not be null.
AppDelegateBase::AppDelegateBase(std::shared_ptr<SubscriberManager> manager) : manager_(std::move(manager)) {
    manager_->appDelegateWillBeginInitialization();
}

bool AppDelegateBase::willFinishLaunchingWithOptions(platform::UIApplication& app, const platform::LaunchOptions& options) {
    return manager_->willFinishLaunchingWithOptions(app, options);
}
bool AppDelegateBase::didFinishLaunchingWithOptions(platform::UIApplication& app, const platform::LaunchOptions& options) {
    return manager_->didFinishLaunchingWithOptions(app, options);
}
void AppDelegateBase::applicationDidBecomeActive(platform::UIApplication& app) { manager_->applicationDidBecomeActive(app); }
void AppDelegateBase::applicationWillResignActive(platform::UIApplication& app) { manager_->applicationWillResignActive(app); }
void AppDelegateBase::applicationDidEnterBackground(platform::UIApplication& app) { manager_->applicationDidEnterBackground(app); }
void AppDelegateBase::applicationWillEnterForeground(platform::UIApplication& app) { manager_->applicationWillEnterForeground(app); }
void AppDelegateBase::applicationWillTerminate(platform::UIApplication& app) { manager_->applicationWillTerminate(app); }
bool AppDelegateBase::openURL(platform::UIApplication& app, const foundation::URL& url, const foundation::Dictionary& options) {
    return manager_->openURL(app, url, options);
}
bool AppDelegateBase::continueUserActivity(platform::UIApplication& app, const platform::NSUserActivity& activity,
                                           const platform::RestorationHandler& handler) {
    return manager_->continueUserActivity(app, activity, handler);
}
void AppDelegateBase::didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication& app, const foundation::Data& token) {
    manager_->didRegisterForRemoteNotificationsWithDeviceToken(app, token);
}
void AppDelegateBase::didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication& app, const std::string& error) {
    manager_->didFailToRegisterForRemoteNotificationsWithError(app, error);
}
// The completion is moved into the manager's call, so the manager decides whether and when it
// runs; this method never calls it, and the background-session handler below passes its completion
// on the same way.
void AppDelegateBase::didReceiveRemoteNotification(platform::UIApplication& app, const foundation::Dictionary& userInfo,
                                                   std::function<void(platform::UIBackgroundFetchResult)> completion) {
    manager_->didReceiveRemoteNotification(app, userInfo, std::move(completion));
}
void AppDelegateBase::handleEventsForBackgroundURLSession(platform::UIApplication& app, const std::string& identifier,
                                                          std::function<void()> completion) {
    manager_->handleEventsForBackgroundURLSession(app, identifier, std::move(completion));
}

}  // namespace sdk
