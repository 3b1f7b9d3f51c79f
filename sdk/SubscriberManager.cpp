/*
 * Implements the shared subscriber manager and a process-wide list of legacy delegates guarded by
 * its own mutex. Each callback copies the subscriber list under the lock and then calls every
 * subscriber outside it, so a subscriber that registers another inside a callback does not
 * deadlock, and the new one is first called on the next callback.
 */
#include "sdk/SubscriberManager.h"

#include "sdk/ModuleRegistryBase.h"

namespace sdk {

namespace {

std::mutex legacyMutex;
std::vector<std::shared_ptr<platform::UIApplicationDelegate>>& legacyDelegates() {
    // Allocated with new and never deleted, so the list is never destroyed during static
    // destruction.
    static auto* list = new std::vector<std::shared_ptr<platform::UIApplicationDelegate>>;
    return *list;
}

// Hands the callbacks to the delegates of older integrations.
class LegacyDelegateWrapper final : public DelegateFanOut<AppDelegateSubscriber> {
protected:
    // Returns a copy taken under legacyMutex, so a delegate registered during a fan-out already
    // under way is not called by it.
    std::vector<std::shared_ptr<platform::UIApplicationDelegate>> fanOutTargets() const override {
        std::lock_guard lock(legacyMutex);
        return legacyDelegates();
    }
};

}  // namespace

std::shared_ptr<SubscriberManager> SubscriberManager::shared() {
    // The lambda runs once, under C++ rules for function-local statics, and the heap pointer is
    // never freed, so shared() keeps answering during static destruction.
    static auto* manager = [] {
        auto* m = new std::shared_ptr<SubscriberManager>(std::make_shared<SubscriberManager>());
        (*m)->registerSubscriber(std::make_shared<LegacyDelegateWrapper>());
        // Without an application registry, only the legacy wrapper is registered.
        if (auto registry = ModuleRegistryBase::applicationRegistry()) {
            // Null class entries are skipped, and each class yields one fresh subscriber.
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
    // Null subscribers are dropped here, so the callbacks below never test for them.
    if (!subscriber) return;
    std::lock_guard lock(mutex_);
    subscribers_.push_back(std::move(subscriber));
}

std::vector<std::shared_ptr<AppDelegateSubscriber>> SubscriberManager::subscribers() const {
    std::lock_guard lock(mutex_);
    return subscribers_;
}

std::vector<std::shared_ptr<platform::UIApplicationDelegate>> SubscriberManager::fanOutTargets() const {
    auto list = subscribers();
    // Converts each AppDelegateSubscriber pointer to its UIApplicationDelegate base for the
    // fan-out.
    return {list.begin(), list.end()};
}

void SubscriberManager::appDelegateWillBeginInitialization() {
    // Iterates over a copy, so mutex_ is not held while subscribers run.
    for (const auto& s : subscribers()) s->appDelegateWillBeginInitialization();
}

void SubscriberManager::customizeRootView(platform::UIView& rootView) {
    for (const auto& s : subscribers()) s->customizeRootView(rootView);
}

}  // namespace sdk
