/*
 * Builds and shows the JavaScript host for the application. The first start creates one
 * HostInstance from the delegate's bundle URL and dependency provider, and later starts reuse it.
 * Every start wraps a new RootView in a controller, shows it in the window and queues the named
 * application on the host.
 */
#include "host/HostFactory.h"

#include "host/NativeLog.h"

namespace host {

std::shared_ptr<platform::UIViewController> HostFactoryDelegate::createRootViewController() {
    return std::make_shared<platform::UIViewController>();
}

std::optional<foundation::URL> DefaultHostFactoryDelegate::sourceURLForBridge(const HostBridge& bridge) {
    // The bridge's own URL wins; only an empty one falls back to bundleURL().
    if (bridge.bundleURL) return bridge.bundleURL;
    return bundleURL();
}

std::shared_ptr<DependencyProvider> DefaultHostFactoryDelegate::dependencyProvider() const {
    std::lock_guard lock(mutex_);
    return dependencyProvider_;
}

void DefaultHostFactoryDelegate::setDependencyProvider(std::shared_ptr<DependencyProvider> provider) {
    std::lock_guard lock(mutex_);
    dependencyProvider_ = std::move(provider);
}

HostFactory::HostFactory(std::shared_ptr<HostFactoryDelegate> delegate) : delegate_(delegate) {}

HostFactory::~HostFactory() { invalidate(); }

void HostFactory::start(const std::string& moduleName, const std::shared_ptr<platform::UIWindow>& window,
                        const platform::LaunchOptions& launchOptions) {
    start(moduleName, window, foundation::Dictionary{}, launchOptions);
}

void HostFactory::start(const std::string& moduleName, const std::shared_ptr<platform::UIWindow>& window,
                        const foundation::Dictionary& initialProperties, const platform::LaunchOptions& launchOptions) {
    auto delegate = delegate_.lock();
    // Start goes on with an empty config, so the host later reports the missing bundle URL as
    // fatal.
    if (!delegate) logError("The host factory's delegate is gone; the host starts without a bundle or modules");
    if (!host_) {
        HostInstance::Config config;
        if (delegate) {
            // An empty HostBridge has no URL, so the default delegate answers with bundleURL().
            config.bundleURL = delegate->sourceURLForBridge(HostBridge{});
            config.dependencyProvider = delegate->dependencyProvider();
        }
        config.launchOptions = launchOptions;
        // The hook holds the factory by raw pointer and runs on the JavaScript thread.
        config.onRuntimeStarted = [this](HostInstance& host, JsRuntime& runtime) {
            hostDidStartJavaScriptRuntime(host, runtime);
        };
        // Copied now: a later setExitHandler does not reach this host.
        config.exitHandler = exitHandler_;
        host_ = HostInstance::create(std::move(config));
    }

    auto rootView = std::make_shared<RootView>(moduleName, initialProperties, host_);
    auto controller = delegate ? delegate->createRootViewController() : nullptr;
    // A delegate that returns a null controller still gets a plain one.
    if (!controller) controller = std::make_shared<platform::UIViewController>();
    controller->setView(rootView);
    if (delegate) delegate->customizeRootView(*rootView);
    if (window) {
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
    }
    // Queued on the JavaScript thread behind the bundle load; skipped if the bundle failed.
    host_->runApplication(moduleName, initialProperties);
}

void HostFactory::invalidate() {
    // host_ stays set; HostInstance::invalidate returns at once when repeated, as from the
    // destructor.
    if (host_) host_->invalidate();
}

}  // namespace host
