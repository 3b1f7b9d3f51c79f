/*
 * Supplies the delegate protocol's default answers and the application object's behaviour.
 * Hand-overs forward to the current delegate, and state transitions call the delegate and then
 * post the matching notification. UIApplicationMain wires the two together around the main loop. A
 * notification is posted only after the delegate callback for the same step has returned.
 */
#include "platform/app/UIApplication.h"

#include <mutex>

#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "platform/app/RuntimeClass.h"

namespace platform {

// ---- delegate defaults ----

bool UIApplicationDelegate::willFinishLaunchingWithOptions(UIApplication&, const LaunchOptions&) { return true; }
// The launch callbacks answer true by default; UIApplicationMain ignores their answers.
bool UIApplicationDelegate::didFinishLaunchingWithOptions(UIApplication&, const LaunchOptions&) { return true; }
void UIApplicationDelegate::applicationDidBecomeActive(UIApplication&) {}
void UIApplicationDelegate::applicationWillResignActive(UIApplication&) {}
void UIApplicationDelegate::applicationDidEnterBackground(UIApplication&) {}
void UIApplicationDelegate::applicationWillEnterForeground(UIApplication&) {}
void UIApplicationDelegate::applicationWillTerminate(UIApplication&) {}
// false means not handled, so with a default delegate every URL and user activity is reported as
// unhandled.
bool UIApplicationDelegate::openURL(UIApplication&, const foundation::URL&, const foundation::Dictionary&) {
    return false;
}
bool UIApplicationDelegate::continueUserActivity(UIApplication&, const NSUserActivity&, const RestorationHandler&) {
    return false;
}
void UIApplicationDelegate::didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const foundation::Data&) {}
void UIApplicationDelegate::didFailToRegisterForRemoteNotificationsWithError(UIApplication&, const std::string&) {}
void UIApplicationDelegate::didReceiveRemoteNotification(
    UIApplication&, const foundation::Dictionary&, std::function<void(UIBackgroundFetchResult)> completionHandler) {
    // The default still completes, with NoData, so a sender waiting on the completion is not left
    // hanging.
    if (completionHandler) completionHandler(UIBackgroundFetchResult::NoData);
}
void UIApplicationDelegate::handleEventsForBackgroundURLSession(UIApplication&, const std::string&,
                                                                std::function<void()> completionHandler) {
    if (completionHandler) completionHandler();
}

// ---- application ----

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    // make_shared is needed for shared_from_this in post() to work; the heap pointer is never
    // freed, so the object outlives static destruction at exit.
    static auto* app = new std::shared_ptr<UIApplication>(std::make_shared<UIApplication>());
    return *app;
}

void UIApplication::post(const char* name) {
    foundation::NotificationCenter::defaultCenter().post(name, shared_from_this());
}

bool UIApplication::deliverURL(const foundation::URL& url, const foundation::Dictionary& options) {
    // The local copy keeps the delegate alive while it runs, even if the callback calls
    // setDelegate.
    auto delegate = delegate_;
    return delegate ? delegate->openURL(*this, url, options) : false;
}

bool UIApplication::deliverUserActivity(const NSUserActivity& activity, const RestorationHandler& restorationHandler) {
    auto delegate = delegate_;
    // A null handler is replaced by a no-op, so the delegate may call the handler without checking
    // it.
    RestorationHandler handler = restorationHandler ? restorationHandler : [](const RestorableObjects&) {};
    return delegate ? delegate->continueUserActivity(*this, activity, handler) : false;
}

void UIApplication::transitionToBackground() {
    if (state_ == UIApplicationState::Background) return;
    auto delegate = delegate_;
    // Only an active application resigns first; from Inactive, the state before the first
    // transitionToForeground, it goes straight to the background.
    if (state_ == UIApplicationState::Active) {
        if (delegate) delegate->applicationWillResignActive(*this);
        post(UIApplicationWillResignActiveNotification);
    }
    state_ = UIApplicationState::Background;
    if (delegate) delegate->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::transitionToForeground() {
    if (state_ == UIApplicationState::Active) return;
    auto delegate = delegate_;
    // Mirrors transitionToBackground: the launch transition from Inactive posts only
    // DidBecomeActive, while a return from Background also posts WillEnterForeground.
    if (state_ == UIApplicationState::Background) {
        if (delegate) delegate->applicationWillEnterForeground(*this);
        post(UIApplicationWillEnterForegroundNotification);
    }
    state_ = UIApplicationState::Active;
    if (delegate) delegate->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
}

int UIApplicationMain(int, char**, const char* principalClassName, const char* delegateClassName) {
    foundation::MainLoop::bindToCurrentThread();
    // Any principal class other than the plain UIApplication is refused, since only that class can
    // be created here.
    if (principalClassName && std::string_view(principalClassName) != "UIApplication") {
        foundation::systemLog(
            foundation::LogLevel::Fault, "UIKit",
            std::string("Unable to instantiate the UIApplication subclass instance: ") + principalClassName);
        return 1;
    }
    auto app = UIApplication::sharedApplication();
    auto cls = NSClassFromString(delegateClassName ? delegateClassName : "");
    // The class must exist and its instance must be a UIApplicationDelegate; otherwise delegate
    // stays null.
    auto delegate = cls ? std::dynamic_pointer_cast<UIApplicationDelegate>(cls->createInstance()) : nullptr;
    if (!delegate) {
        foundation::systemLog(foundation::LogLevel::Fault, "UIKit",
                              std::string("Unable to instantiate the application delegate class: ") +
                                  (delegateClassName ? delegateClassName : "(null)"));
        return 1;
    }
    app->setDelegate(delegate);

    // Both launch callbacks get an empty optional, meaning no launch options.
    const LaunchOptions noOptions;
    delegate->willFinishLaunchingWithOptions(*app, noOptions);
    delegate->didFinishLaunchingWithOptions(*app, noOptions);
    app->post(UIApplicationDidFinishLaunchingNotification);
    app->transitionToForeground();

    // Blocks until the main loop is asked to quit; its code becomes the return value.
    int code = foundation::MainLoop::run();

    delegate->applicationWillTerminate(*app);
    app->post(UIApplicationWillTerminateNotification);
    // Releasing the delegate tears down what it owns (the JavaScript host)
    // while the process is still whole.
    app->setDelegate(nullptr);
    delegate.reset();
    return code;
}

}  // namespace platform
