// The application object, its delegate protocol and the process's
// application main loop.
//
// UIApplicationMain creates the one application object and the delegate
// (by runtime class name), runs the launch callbacks, serves the main loop
// until it is asked to quit, then runs the termination callbacks and
// answers the loop's exit code. The system's hand-overs (URLs, user
// activities, entering the background or the foreground) arrive through
// the application object's deliver/transition operations, on the main
// thread; each also posts the matching notification on the default
// notification centre.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/app/NSUserActivity.h"
#include "platform/app/UIWindow.h"

namespace platform {

// Launch options; none when the system gave none.
using LaunchOptions = std::optional<foundation::Dictionary>;

// Launch option keys.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationLaunchOptionsSourceApplicationKey =
    "UIApplicationLaunchOptionsSourceApplicationKey";
// Keys of the options handed with an opened URL.
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey =
    "UIApplicationOpenURLOptionsSourceApplicationKey";

// Notifications (posted on the default centre, sender: the application).
inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

enum class UIApplicationState { Active, Inactive, Background };
enum class UIBackgroundFetchResult { NewData, NoData, Failed };

class UIApplication;

// Base of objects in the responder chain.
class UIResponder : public foundation::Object {};

// The application-delegate protocol. Every callback has a default answer;
// a delegate overrides the ones it handles. Callbacks run on the main thread.
class UIApplicationDelegate : public UIResponder {
public:
    virtual bool willFinishLaunchingWithOptions(UIApplication& application, const LaunchOptions& options);
    virtual bool didFinishLaunchingWithOptions(UIApplication& application, const LaunchOptions& options);
    virtual void applicationDidBecomeActive(UIApplication& application);
    virtual void applicationWillResignActive(UIApplication& application);
    virtual void applicationDidEnterBackground(UIApplication& application);
    virtual void applicationWillEnterForeground(UIApplication& application);
    virtual void applicationWillTerminate(UIApplication& application);

    // A URL handed to the application; answers whether it was handled.
    virtual bool openURL(UIApplication& application, const foundation::URL& url, const foundation::Dictionary& options);
    // A user activity to continue; answers whether it was handled.
    virtual bool continueUserActivity(UIApplication& application, const NSUserActivity& activity,
                                      const RestorationHandler& restorationHandler);

    virtual void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication& application,
                                                                  const foundation::Data& deviceToken);
    virtual void didFailToRegisterForRemoteNotificationsWithError(UIApplication& application,
                                                                  const std::string& errorDescription);
    // The completion must be called exactly once.
    virtual void didReceiveRemoteNotification(UIApplication& application, const foundation::Dictionary& userInfo,
                                              std::function<void(UIBackgroundFetchResult)> completionHandler);
    virtual void handleEventsForBackgroundURLSession(UIApplication& application, const std::string& identifier,
                                                     std::function<void()> completionHandler);

    // The delegate's window property.
    virtual std::shared_ptr<UIWindow> window() const { return window_; }
    virtual void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }

private:
    std::shared_ptr<UIWindow> window_;
};

class UIApplication : public UIResponder, public std::enable_shared_from_this<UIApplication> {
public:
    // The application object (created on first use).
    static std::shared_ptr<UIApplication> sharedApplication();

    const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

    UIApplicationState applicationState() const { return state_.load(); }

    void beginReceivingRemoteControlEvents() { receivingRemoteControlEvents_ = true; }
    void endReceivingRemoteControlEvents() { receivingRemoteControlEvents_ = false; }
    bool isReceivingRemoteControlEvents() const { return receivingRemoteControlEvents_; }

    // System hand-overs (main thread). Each answers the delegate's answer.
    bool deliverURL(const foundation::URL& url, const foundation::Dictionary& options = {});
    bool deliverUserActivity(const NSUserActivity& activity, const RestorationHandler& restorationHandler = {});

    // State transitions (main thread): active -> background and back. Each
    // calls the delegate and posts the notifications; a transition to the
    // state the application is already in does nothing.
    void transitionToBackground();
    void transitionToForeground();

private:
    friend int UIApplicationMain(int, char**, const char*, const char*);
    void post(const char* name);

    std::shared_ptr<UIApplicationDelegate> delegate_;
    std::atomic<UIApplicationState> state_{UIApplicationState::Inactive};
    std::atomic<bool> receivingRemoteControlEvents_{false};
};

// Runs the application: binds the calling thread as the main thread,
// creates the application object (principalClassName must be null or name
// a registered UIApplication class: only the plain application object
// exists here) and the delegate from its registered class name, runs the
// launch callbacks with no launch options, serves the main loop, then the
// termination callbacks, and answers the main loop's exit code. A delegate
// class that cannot be found or created is a fatal start-up error (code 1).
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName);

}  // namespace platform
