/*
 * Chooses the root view controller from the host delegate handlers, and ties the application
 * context to the JavaScript runtime: created when it starts, destroyed by its shutdown hook.
 */
#include "sdk/HostFactory.h"

#include "sdk/ModuleRegistryBase.h"
#include "sdk/SubscriberManager.h"

namespace sdk {

std::shared_ptr<platform::UIViewController> HostFactoryDelegate::createRootViewController() {
    // The first handler answering non-null wins; the default delegate's controller is used when
    // none does.
    for (const auto& handler : hostDelegateHandlers())
        if (auto controller = handler->createRootViewController()) return controller;
    return host::DefaultHostFactoryDelegate::createRootViewController();
}

void HostFactoryDelegate::customizeRootView(platform::UIView& rootView) {
    SubscriberManager::shared()->customizeRootView(rootView);
}

HostFactory::HostFactory(std::shared_ptr<host::HostFactoryDelegate> delegate)
    : host::HostFactory(std::move(delegate)) {}

HostFactory::~HostFactory() {
    // Stop the JavaScript thread before this part of the object goes: the
    // runtime-started hook runs there.
    invalidate();
}

std::shared_ptr<AppContext> HostFactory::appContext() const {
    std::lock_guard lock(mutex_);
    return appContext_;
}

void HostFactory::hostDidStartJavaScriptRuntime(host::HostInstance&, host::JsRuntime& runtime) {
    auto context = AppContext::create(runtime);
    {
        std::lock_guard lock(mutex_);
        appContext_ = context;
    }
    // The hook captures this; the destructor's invalidate() stops the JavaScript thread before the
    // factory goes.
    runtime.addShutdownHook([this] {
        std::shared_ptr<AppContext> released;
        {
            std::lock_guard lock(mutex_);
            // Moved out under the lock so appContext() answers null afterwards, while destroy()
            // runs outside the lock.
            released = std::move(appContext_);
        }
        if (released) released->destroy();
    });
    if (auto registry = ModuleRegistryBase::applicationRegistry()) {
        // Modules register in getModuleClasses order; without an application registry none are
        // registered.
        for (const auto& [cls, name] : registry->getModuleClasses()) context->registerModule(cls, name);
    }
}

}  // namespace sdk
