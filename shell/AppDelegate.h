// The application delegate. At launch it starts the JavaScript application
// "main" from the bundle in the application's main bundle, in a window of
// the main screen's size; afterwards it hands URLs and user activities to
// the application-delegate subscribers and to the host's linking manager.
// Every other callback goes to the subscribers through the base class.
//
// The main loop creates it by its runtime class name; all of it runs on the
// main thread.
#pragma once

#include <memory>

#include "sdk/AppDelegateBase.h"
#include "sdk/HostFactory.h"
#include "shell/BundleLocatorDelegate.h"

namespace shell {

class AppDelegate : public sdk::AppDelegateBase {
public:
    AppDelegate() = default;
    // With a subscriber manager of the caller's (tests).
    explicit AppDelegate(std::shared_ptr<sdk::SubscriberManager> manager);

    // Starts the host and answers what the subscribers answer.
    bool didFinishLaunchingWithOptions(platform::UIApplication& application,
                                       const platform::LaunchOptions& options) override;
    // A URL the subscribers take never reaches the linking manager.
    bool openURL(platform::UIApplication& application, const foundation::URL& url,
                 const foundation::Dictionary& options) override;
    // Asks the linking manager, then the subscribers, always both; true
    // when either took the activity.
    bool continueUserActivity(platform::UIApplication& application, const platform::NSUserActivity& activity,
                              const platform::RestorationHandler& restorationHandler) override;

    std::shared_ptr<platform::UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<platform::UIWindow> window) override { window_ = std::move(window); }

    // None before launch.
    const std::shared_ptr<BundleLocatorDelegate>& hostDelegate() const { return hostDelegate_; }
    const std::shared_ptr<sdk::HostFactory>& hostFactory() const { return hostFactory_; }

private:
    // Released in reverse order: the factory (and with it the host) first.
    std::shared_ptr<platform::UIWindow> window_;
    std::shared_ptr<BundleLocatorDelegate> hostDelegate_;
    std::shared_ptr<sdk::HostFactory> hostFactory_;
};

}  // namespace shell
