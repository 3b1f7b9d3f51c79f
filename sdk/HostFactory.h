// The module SDK's host factory and factory delegate base.
//
// HostFactory: the host's factory whose default module name is "main";
// when the JavaScript runtime starts it creates the application context
// and registers the module classes of the application's module registry
// (ModuleRegistryBase::getModuleClasses) in their order, before the bundle
// runs.
//
// HostFactoryDelegate: the base of the application's factory delegate; the
// root view controller comes from the first host delegate handler that
// offers one, and the root view goes past the subscribers'
// customizeRootView.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "host/HostFactory.h"
#include "sdk/AppContext.h"

namespace sdk {

class HostFactoryDelegate : public host::DefaultHostFactoryDelegate {
public:
    std::shared_ptr<platform::UIViewController> createRootViewController() override;
    void customizeRootView(platform::UIView& rootView) override;
};

class HostFactory : public host::HostFactory {
public:
    static constexpr const char* kDefaultModuleName = "main";

    explicit HostFactory(std::shared_ptr<host::HostFactoryDelegate> delegate);
    ~HostFactory() override;

    const std::string& defaultModuleName() const { return defaultModuleName_; }

    using host::HostFactory::start;
    // Starts the default module.
    void start(const std::shared_ptr<platform::UIWindow>& window, const platform::LaunchOptions& launchOptions) {
        start(defaultModuleName_, window, launchOptions);
    }

    // The application context of the running host (null before the runtime
    // started and after it stopped).
    std::shared_ptr<AppContext> appContext() const;

protected:
    void hostDidStartJavaScriptRuntime(host::HostInstance& host, host::JsRuntime& runtime) override;

private:
    std::string defaultModuleName_ = kDefaultModuleName;
    mutable std::mutex mutex_;
    std::shared_ptr<AppContext> appContext_;
};

}  // namespace sdk
