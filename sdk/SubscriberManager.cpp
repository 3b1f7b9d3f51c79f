#include "sdk/SubscriberManager.h"

#include <atomic>

#include "sdk/ModuleRegistryBase.h"

namespace sdk {

namespace {

std::mutex legacyMutex;
std::vector<std::shared_ptr<platform::UIApplicationDelegate>>& legacyDelegates() {
    static auto* list = new std::vector<std::shared_ptr<platform::UIApplicationDelegate>>;
    return *list;
}
std::vector<std::shared_ptr<platform::UIApplicationDelegate>> legacySnapshot() {
    std::lock_guard lock(legacyMutex);
    return legacyDelegates();
}

// Forwards to the delegates of older integrations, combining like the manager.
class LegacyDelegateWrapper final : public AppDelegateSubscriber {
public:
    bool willFinishLaunchingWithOptions(platform::UIApplication& app, const platform::LaunchOptions& options) override {
        return any([&](auto& d) { return d.willFinishLaunchingWithOptions(app, options); });
    }
    bool didFinishLaunchingWithOptions(platform::UIApplication& app, const platform::LaunchOptions& options) override {
        return any([&](auto& d) { return d.didFinishLaunchingWithOptions(app, options); });
    }
    void applicationDidBecomeActive(platform::UIApplication& app) override { each([&](auto& d) { d.applicationDidBecomeActive(app); }); }
    void applicationWillResignActive(platform::UIApplication& app) override { each([&](auto& d) { d.applicationWillResignActive(app); }); }
    void applicationDidEnterBackground(platform::UIApplication& app) override { each([&](auto& d) { d.applicationDidEnterBackground(app); }); }
    void applicationWillEnterForeground(platform::UIApplication& app) override { each([&](auto& d) { d.applicationWillEnterForeground(app); }); }
    void applicationWillTerminate(platform::UIApplication& app) override { each([&](auto& d) { d.applicationWillTerminate(app); }); }
    bool openURL(platform::UIApplication& app, const foundation::URL& url, const foundation::Dictionary& options) override {
        return any([&](auto& d) { return d.openURL(app, url, options); });
    }
    bool continueUserActivity(platform::UIApplication& app, const platform::NSUserActivity& activity,
                              const platform::RestorationHandler& handler) override {
        return any([&](auto& d) { return d.continueUserActivity(app, activity, handler); });
    }
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication& app, const foundation::Data& token) override {
        each([&](auto& d) { d.didRegisterForRemoteNotificationsWithDeviceToken(app, token); });
    }
    void didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication& app, const std::string& error) override {
        each([&](auto& d) { d.didFailToRegisterForRemoteNotificationsWithError(app, error); });
    }

private:
    template <typename F>
    static bool any(F f) {
        bool answer = false;
        for (const auto& d : legacySnapshot()) answer = f(*d) || answer;
        return answer;
    }
    template <typename F>
    static void each(F f) {
        for (const auto& d : legacySnapshot()) f(*d);
    }
};

}  // namespace

std::shared_ptr<SubscriberManager> SubscriberManager::shared() {
    static auto* manager = [] {
        auto* m = new std::shared_ptr<SubscriberManager>(std::make_shared<SubscriberManager>());
        (*m)->registerSubscriber(std::make_shared<LegacyDelegateWrapper>());
        if (auto registry = ModuleRegistryBase::applicationRegistry()) {
            for (const auto& cls : registry->getAppDelegateSubscribers())
                if (cls) (*m)->registerSubscriber(cls.create());
        }
        return m;
    }();
    return *manager;
}

void SubscriberManager::registerLegacyDelegate(std::shared_ptr<platform::UIApplicationDelegate> delegate) {
    std::lock_guard lock(legacyMutex);
    legacyDelegates().push_back(std::move(delegate));
}

void SubscriberManager::registerSubscriber(std::shared_ptr<AppDelegateSubscriber> subscriber) {
    if (!subscriber) return;
    std::lock_guard lock(mutex_);
    subscribers_.push_back(std::move(subscriber));
}

std::vector<std::shared_ptr<AppDelegateSubscriber>> SubscriberManager::subscribers() const {
    std::lock_guard lock(mutex_);
    return subscribers_;
}

void SubscriberManager::appDelegateWillBeginInitialization() {
    for (const auto& s : subscribers()) s->appDelegateWillBeginInitialization();
}

void SubscriberManager::customizeRootView(platform::UIView& rootView) {
    for (const auto& s : subscribers()) s->customizeRootView(rootView);
}

#define CORVESSA_ANY(call)                            \
    bool answer = false;                              \
    for (const auto& s : subscribers()) answer = s->call || answer; \
    return answer
#define CORVESSA_EACH(call) \
    for (const auto& s : subscribers()) s->call

bool SubscriberManager::willFinishLaunchingWithOptions(platform::UIApplication& app, const platform::LaunchOptions& options) {
    CORVESSA_ANY(willFinishLaunchingWithOptions(app, options));
}
bool SubscriberManager::didFinishLaunchingWithOptions(platform::UIApplication& app, const platform::LaunchOptions& options) {
    CORVESSA_ANY(didFinishLaunchingWithOptions(app, options));
}
void SubscriberManager::applicationDidBecomeActive(platform::UIApplication& app) { CORVESSA_EACH(applicationDidBecomeActive(app)); }
void SubscriberManager::applicationWillResignActive(platform::UIApplication& app) { CORVESSA_EACH(applicationWillResignActive(app)); }
void SubscriberManager::applicationDidEnterBackground(platform::UIApplication& app) { CORVESSA_EACH(applicationDidEnterBackground(app)); }
void SubscriberManager::applicationWillEnterForeground(platform::UIApplication& app) { CORVESSA_EACH(applicationWillEnterForeground(app)); }
void SubscriberManager::applicationWillTerminate(platform::UIApplication& app) { CORVESSA_EACH(applicationWillTerminate(app)); }
bool SubscriberManager::openURL(platform::UIApplication& app, const foundation::URL& url, const foundation::Dictionary& options) {
    CORVESSA_ANY(openURL(app, url, options));
}
bool SubscriberManager::continueUserActivity(platform::UIApplication& app, const platform::NSUserActivity& activity,
                                             const platform::RestorationHandler& handler) {
    CORVESSA_ANY(continueUserActivity(app, activity, handler));
}
void SubscriberManager::didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication& app, const foundation::Data& token) {
    CORVESSA_EACH(didRegisterForRemoteNotificationsWithDeviceToken(app, token));
}
void SubscriberManager::didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication& app, const std::string& error) {
    CORVESSA_EACH(didFailToRegisterForRemoteNotificationsWithError(app, error));
}

#undef CORVESSA_ANY
#undef CORVESSA_EACH

void SubscriberManager::didReceiveRemoteNotification(platform::UIApplication& app, const foundation::Dictionary& userInfo,
                                                     std::function<void(platform::UIBackgroundFetchResult)> completionHandler) {
    using Result = platform::UIBackgroundFetchResult;
    auto subs = subscribers();
    if (subs.empty()) {
        if (completionHandler) completionHandler(Result::NoData);
        return;
    }
    struct Pending {
        std::mutex mutex;
        size_t remaining;
        bool newData = false;
        bool failed = false;
        std::function<void(Result)> completion;
    };
    auto pending = std::make_shared<Pending>();
    pending->remaining = subs.size();
    pending->completion = std::move(completionHandler);
    for (const auto& s : subs) {
        auto called = std::make_shared<std::atomic<bool>>(false);
        s->didReceiveRemoteNotification(app, userInfo, [pending, called](Result result) {
            if (called->exchange(true)) return;  // a subscriber's second answer counts once
            std::function<void(Result)> done;
            Result combined;
            {
                std::lock_guard lock(pending->mutex);
                pending->newData = pending->newData || result == Result::NewData;
                pending->failed = pending->failed || result == Result::Failed;
                if (--pending->remaining > 0) return;
                combined = pending->newData ? Result::NewData : pending->failed ? Result::Failed : Result::NoData;
                done = std::move(pending->completion);
            }
            if (done) done(combined);
        });
    }
}

void SubscriberManager::handleEventsForBackgroundURLSession(platform::UIApplication& app, const std::string& identifier,
                                                            std::function<void()> completionHandler) {
    auto subs = subscribers();
    auto remaining = std::make_shared<std::atomic<size_t>>(subs.size());
    auto completion = std::make_shared<std::function<void()>>(std::move(completionHandler));
    if (subs.empty()) {
        if (*completion) (*completion)();
        return;
    }
    for (const auto& s : subs) {
        auto called = std::make_shared<std::atomic<bool>>(false);
        s->handleEventsForBackgroundURLSession(app, identifier, [remaining, completion, called] {
            if (called->exchange(true)) return;
            if (remaining->fetch_sub(1) == 1 && *completion) (*completion)();
        });
    }
}

}  // namespace sdk
