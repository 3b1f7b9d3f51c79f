/*
 * At launch, the delegate, factory and dependency provider are wired together and the window is
 * created before the host starts in it, and only then are the subscribers asked. The URL and
 * activity handlers combine the subscribers' answers with the linking manager's in different ways:
 * URLs stop at the first taker, while activities always go to both.
 */
#include "shell/AppDelegate.h"

#include "host/LinkingManager.h"
#include "platform/app/RuntimeClass.h"
#include "platform/app/UIScreen.h"
#include "shell/AppDependencyProvider.h"

namespace shell {

namespace {
// The main loop creates the delegate from this name.
const platform::ClassRegistrar<AppDelegate> appDelegateRegistrar("AppDelegate");
}  // namespace

AppDelegate::AppDelegate(std::shared_ptr<sdk::SubscriberManager> manager) : AppDelegateBase(std::move(manager)) {}

bool AppDelegate::didFinishLaunchingWithOptions(platform::UIApplication& application,
                                                const platform::LaunchOptions& options) {
    auto delegate = std::make_shared<BundleLocatorDelegate>();
    auto factory = std::make_shared<sdk::HostFactory>(delegate);
    // Set before start(), the first call here that runs the host.
    delegate->setDependencyProvider(std::make_shared<AppDependencyProvider>());
    // Kept in members so the delegate and the factory outlive this call.
    hostDelegate_ = delegate;
    hostFactory_ = factory;

    // The window must exist before start(), which is handed it through window().
    setWindow(std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen()->bounds()));
    factory->start(sdk::HostFactory::kDefaultModuleName, window(), options);

    // The subscribers are asked only after the host has started, and their answer becomes the
    // launch result whatever start() did.
    return subscriberManager()->didFinishLaunchingWithOptions(application, options);
}

bool AppDelegate::openURL(platform::UIApplication& application, const foundation::URL& url,
                          const foundation::Dictionary& options) {
    if (subscriberManager()->openURL(application, url, options)) return true;
    // Reached only when no subscriber took the URL, and then the linking manager's answer is
    // final.
    return host::LinkingManager::openURL(application, url, options);
}

bool AppDelegate::continueUserActivity(platform::UIApplication& application, const platform::NSUserActivity& activity,
                                       const platform::RestorationHandler& restorationHandler) {
    // Linking goes first, and the lambda forwards its restoration objects to the caller's handler,
    // skipping an empty handler.
    const bool linked = host::LinkingManager::continueUserActivity(
        application, activity, [restorationHandler](const platform::RestorableObjects& objects) {
            if (restorationHandler) restorationHandler(objects);
        });
    // A separate statement rather than part of an || expression, so the subscribers run even when
    // linking took the activity; the same handler may then be called by both.
    const bool subscribed = subscriberManager()->continueUserActivity(application, activity, restorationHandler);
    return linked || subscribed;
}

}  // namespace shell
