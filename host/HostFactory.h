// The host factory: the application's entry into the JavaScript UI host.
// start() asks the factory delegate for the bundle URL (through
// sourceURLForBridge), creates the HostInstance with the delegate's
// dependency provider and the launch options, puts a RootView for the
// module name into a new root view controller of the window, makes the
// window key and visible, and runs the application registered under the
// module name.
//
// The factory holds its delegate weakly (the application keeps both). A
// factory subclass hears hostDidStartJavaScriptRuntime() on the
// JavaScript thread before the bundle runs; a subclass that overrides it
// calls invalidate() in its own destructor.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "host/DependencyProvider.h"
#include "host/HostInstance.h"
#include "platform/app/UIApplication.h"
#include "platform/app/UIWindow.h"

namespace host {

// The running host as the delegate sees it: a bundle URL of its own, if any.
struct HostBridge {
    std::optional<foundation::URL> bundleURL;
};

class HostFactoryDelegate {
public:
    virtual ~HostFactoryDelegate() = default;

    // The URL of the bundle to run for bridge.
    virtual std::optional<foundation::URL> sourceURLForBridge(const HostBridge& bridge) = 0;
    virtual std::optional<foundation::URL> bundleURL() = 0;
    virtual std::shared_ptr<DependencyProvider> dependencyProvider() const = 0;

    // The controller that will show the root view (a plain one by default).
    virtual std::shared_ptr<platform::UIViewController> createRootViewController();
    // A last look at the root view before it is shown.
    virtual void customizeRootView(platform::UIView& rootView) {}
};

// The default delegate: holds the dependency provider; the source URL is
// the bridge's own bundle URL, else bundleURL() (none here: subclasses
// name their bundle).
class DefaultHostFactoryDelegate : public HostFactoryDelegate {
public:
    std::optional<foundation::URL> sourceURLForBridge(const HostBridge& bridge) override;
    std::optional<foundation::URL> bundleURL() override { return std::nullopt; }
    std::shared_ptr<DependencyProvider> dependencyProvider() const override;
    void setDependencyProvider(std::shared_ptr<DependencyProvider> provider);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<DependencyProvider> dependencyProvider_;
};

// The view that shows one JavaScript application.
class RootView : public platform::UIView {
public:
    RootView(std::string moduleName, foundation::Dictionary initialProperties, std::weak_ptr<HostInstance> host)
        : moduleName_(std::move(moduleName)),
          initialProperties_(std::move(initialProperties)),
          host_(std::move(host)) {}

    const std::string& moduleName() const { return moduleName_; }
    const foundation::Dictionary& initialProperties() const { return initialProperties_; }
    std::shared_ptr<HostInstance> host() const { return host_.lock(); }

private:
    std::string moduleName_;
    foundation::Dictionary initialProperties_;
    std::weak_ptr<HostInstance> host_;
};

class HostFactory {
public:
    explicit HostFactory(std::shared_ptr<HostFactoryDelegate> delegate);
    virtual ~HostFactory();
    HostFactory(const HostFactory&) = delete;
    HostFactory& operator=(const HostFactory&) = delete;

    // Main thread. The first start creates the host; later starts run the
    // application again in the given window.
    void start(const std::string& moduleName, const std::shared_ptr<platform::UIWindow>& window,
               const platform::LaunchOptions& launchOptions);
    void start(const std::string& moduleName, const std::shared_ptr<platform::UIWindow>& window,
               const foundation::Dictionary& initialProperties, const platform::LaunchOptions& launchOptions);

    std::shared_ptr<HostFactoryDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<HostInstance>& hostInstance() const { return host_; }

    // The exit handler of hosts started after this call (tests).
    void setExitHandler(std::function<void(int)> handler) { exitHandler_ = std::move(handler); }

    // Stops the host (see HostInstance::invalidate).
    void invalidate();

protected:
    // JavaScript thread, once the runtime is up, before the bundle runs.
    virtual void hostDidStartJavaScriptRuntime(HostInstance& host, JsRuntime& runtime) {}

private:
    std::weak_ptr<HostFactoryDelegate> delegate_;
    std::shared_ptr<HostInstance> host_;
    std::function<void(int)> exitHandler_;
};

}  // namespace host
