/*
 * Builds the callbacks of DelegateFanOut on two helpers: anyOf asks every target and ORs the
 * boolean answers, and each tells every target in order. The two callbacks that carry completion
 * handlers give each target its own completion. These completions count down a shared total, and
 * only the last one calls the caller's handler. Targets are read once per callback through
 * fanOutTargets, so the list a subclass returns at that moment decides who hears that call.
 */
#include "sdk/DelegateFanOut.h"

#include <atomic>
#include <mutex>

#include "sdk/AppDelegateSubscriber.h"

namespace sdk {

namespace {

using Targets = std::vector<std::shared_ptr<platform::UIApplicationDelegate>>;

template <typename F>
bool anyOf(const Targets& targets, F ask) {
    bool answer = false;
    // ask runs before the OR, so every target is asked even after one has answered true; answers
    // false, true, false give true.
    for (const auto& t : targets) answer = ask(*t) || answer;
    return answer;
}

template <typename F>
void each(const Targets& targets, F tell) {
    // Targets hear the call in list order, on the calling thread.
    for (const auto& t : targets) tell(*t);
}

}  // namespace

template <typename Base>
bool DelegateFanOut<Base>::willFinishLaunchingWithOptions(platform::UIApplication& app,
                                                          const platform::LaunchOptions& options) {
    return anyOf(fanOutTargets(), [&](auto& d) { return d.willFinishLaunchingWithOptions(app, options); });
}
template <typename Base>
bool DelegateFanOut<Base>::didFinishLaunchingWithOptions(platform::UIApplication& app,
                                                         const platform::LaunchOptions& options) {
    return anyOf(fanOutTargets(), [&](auto& d) { return d.didFinishLaunchingWithOptions(app, options); });
}
template <typename Base>
void DelegateFanOut<Base>::applicationDidBecomeActive(platform::UIApplication& app) {
    each(fanOutTargets(), [&](auto& d) { d.applicationDidBecomeActive(app); });
}
template <typename Base>
void DelegateFanOut<Base>::applicationWillResignActive(platform::UIApplication& app) {
    each(fanOutTargets(), [&](auto& d) { d.applicationWillResignActive(app); });
}
template <typename Base>
void DelegateFanOut<Base>::applicationDidEnterBackground(platform::UIApplication& app) {
    each(fanOutTargets(), [&](auto& d) { d.applicationDidEnterBackground(app); });
}
template <typename Base>
void DelegateFanOut<Base>::applicationWillEnterForeground(platform::UIApplication& app) {
    each(fanOutTargets(), [&](auto& d) { d.applicationWillEnterForeground(app); });
}
template <typename Base>
void DelegateFanOut<Base>::applicationWillTerminate(platform::UIApplication& app) {
    each(fanOutTargets(), [&](auto& d) { d.applicationWillTerminate(app); });
}
template <typename Base>
bool DelegateFanOut<Base>::openURL(platform::UIApplication& app, const foundation::URL& url,
                                   const foundation::Dictionary& options) {
    return anyOf(fanOutTargets(), [&](auto& d) { return d.openURL(app, url, options); });
}
template <typename Base>
bool DelegateFanOut<Base>::continueUserActivity(platform::UIApplication& app, const platform::NSUserActivity& activity,
                                                const platform::RestorationHandler& handler) {
    return anyOf(fanOutTargets(), [&](auto& d) { return d.continueUserActivity(app, activity, handler); });
}
template <typename Base>
void DelegateFanOut<Base>::didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication& app,
                                                                            const foundation::Data& token) {
    each(fanOutTargets(), [&](auto& d) { d.didRegisterForRemoteNotificationsWithDeviceToken(app, token); });
}
template <typename Base>
void DelegateFanOut<Base>::didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication& app,
                                                                            const std::string& error) {
    each(fanOutTargets(), [&](auto& d) { d.didFailToRegisterForRemoteNotificationsWithError(app, error); });
}

template <typename Base>
void DelegateFanOut<Base>::didReceiveRemoteNotification(
    platform::UIApplication& app, const foundation::Dictionary& userInfo,
    std::function<void(platform::UIBackgroundFetchResult)> completion) {
    using Result = platform::UIBackgroundFetchResult;
    auto targets = fanOutTargets();
    // With no targets, the caller still gets an answer, NoData, at once.
    if (targets.empty()) {
        if (completion) completion(Result::NoData);
        return;
    }
    // Shared by every target's completion: the number still to answer, whether any answered
    // NewData or Failed, and the caller's handler.
    struct Combined {
        std::mutex mutex;
        size_t remaining;
        bool newData = false;
        bool failed = false;
        std::function<void(Result)> done;
    };
    auto combined = std::make_shared<Combined>();
    combined->remaining = targets.size();
    combined->done = std::move(completion);
    for (const auto& t : targets) {
        // Each target gets its own answered flag, so a second call from the same target is ignored
        // and cannot count for another target.
        t->didReceiveRemoteNotification(app, userInfo, [combined, answered = std::make_shared<bool>(false)](Result r) {
            std::function<void(Result)> finish;
            Result answer;
            {
                std::lock_guard lock(combined->mutex);
                if (*answered) return;
                *answered = true;
                combined->newData = combined->newData || r == Result::NewData;
                combined->failed = combined->failed || r == Result::Failed;
                // Only the completion that brings remaining to zero goes on. If a target never
                // calls its completion, the caller's handler never runs.
                if (--combined->remaining > 0) return;
                // NewData outranks Failed, which outranks NoData: answers NoData, Failed and
                // NewData give NewData, while NoData and Failed give Failed.
                answer = combined->newData ? Result::NewData : combined->failed ? Result::Failed : Result::NoData;
                finish = std::move(combined->done);
            }
            // The handler is moved out under the lock, so it runs only once; it is called after
            // the lock is released, so it runs without the mutex held.
            if (finish) finish(answer);
        });
    }
}

template <typename Base>
void DelegateFanOut<Base>::handleEventsForBackgroundURLSession(platform::UIApplication& app,
                                                               const std::string& identifier,
                                                               std::function<void()> completion) {
    auto targets = fanOutTargets();
    if (targets.empty()) {
        if (completion) completion();
        return;
    }
    // An atomic counter stands in for the mutex used above, since no answers are combined here,
    // only completions counted.
    auto remaining = std::make_shared<std::atomic<size_t>>(targets.size());
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    for (const auto& t : targets) {
        t->handleEventsForBackgroundURLSession(app, identifier,
                                               [remaining, done, once = std::make_shared<std::atomic<bool>>(false)] {
                                                   // exchange makes only a target's first call count.
                                                   // fetch_sub returns the earlier value, so with three
                                                   // targets the counter goes 3, 2, 1, and the call
                                                   // that sees 1 is the last one and runs the handler.
                                                   if (!once->exchange(true) && remaining->fetch_sub(1) == 1 && *done)
                                                       (*done)();
                                               });
    }
}

// The member definitions live only in this file, so these two are the only Base types that get
// compiled code; they match the extern declarations in the header, and any other Base would fail
// to link.
template class DelegateFanOut<platform::UIApplicationDelegate>;
template class DelegateFanOut<AppDelegateSubscriber>;

}  // namespace sdk
