// HostInstance: one running JavaScript application. Creating it starts the
// JavaScript thread, which creates the runtime, installs the bundle
// globals, calls the runtime-started hook (the module SDK registers its
// modules there), then loads and evaluates the bundle. runApplication()
// then runs the application the bundle registered under a name.
//
// Globals a bundle sees: console, setTimeout/setInterval/clearTimeout/
// clearInterval, AppRegistry (registerComponent(name, () => Component) and
// registerRunnable(name, run); the host calls Component(initialProps) or
// run({rootTag, initialProps})), NativeModules and TurboModuleRegistry
// (get/getEnforcing) for the native modules, NativeEventEmitter and
// DeviceEventEmitter for their events, and __corvessa.exit(code).
//
// Failures: no bundle URL, a bundle that cannot be read, a syntax error, an
// uncaught exception, or an application name that was never registered are
// reported on the native log (with file and line where JavaScript gave
// them) and end the host's run with exit code 1; an unhandled promise
// rejection is reported as an error and does not end it.
//
// Exit: __corvessa.exit(code) and fatal errors record the first exit code
// and call the exit handler (by default foundation::MainLoop::quit). A code
// that is not a whole number in 0...255 is recorded as 1.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "host/DependencyProvider.h"
#include "host/JsRuntime.h"
#include "host/JsThread.h"
#include "host/ModuleRegistry.h"
#include "platform/app/UIApplication.h"

namespace host {

class HostInstance : public std::enable_shared_from_this<HostInstance> {
public:
    struct Config {
        std::optional<foundation::URL> bundleURL;
        std::shared_ptr<DependencyProvider> dependencyProvider;
        platform::LaunchOptions launchOptions;
        // JavaScript thread, after the host's globals, before the bundle.
        std::function<void(HostInstance&, JsRuntime&)> onRuntimeStarted;
        // Null: foundation::MainLoop::quit.
        std::function<void(int code)> exitHandler;
    };

    static std::shared_ptr<HostInstance> create(Config config);
    ~HostInstance();
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;

    // Runs the application registered under moduleName (any thread; it runs
    // on the JavaScript thread after the bundle). Does nothing when the
    // bundle failed.
    void runApplication(const std::string& moduleName, const foundation::Dictionary& initialProperties);

    const std::shared_ptr<JsThread>& jsThread() const { return thread_; }
    // The runtime; null before it started and after invalidate().
    // JavaScript thread only.
    const std::shared_ptr<JsRuntime>& runtime() const { return runtime_; }
    // JavaScript thread only.
    ModuleRegistry* moduleRegistry() const { return modules_.get(); }

    const std::optional<foundation::URL>& bundleURL() const { return config_.bundleURL; }
    const platform::LaunchOptions& launchOptions() const { return config_.launchOptions; }
    // The bundle was evaluated without an uncaught exception.
    bool isBundleLoaded() const { return bundleLoaded_.load(); }

    // Records code as the exit code (the first one wins) and calls the exit
    // handler. Any thread.
    void exit(int code);
    std::optional<int> exitCode() const;

    // Stops the host: invalidates its modules, shuts the runtime down and
    // waits for the JavaScript thread to finish. Idempotent; not from the
    // JavaScript thread.
    void invalidate();

private:
    explicit HostInstance(Config config);
    void start();
    void loadBundle();
    void handleError(const JsException& error, bool fatal);

    Config config_;
    std::shared_ptr<JsThread> thread_;
    // JavaScript thread state.
    std::shared_ptr<JsRuntime> runtime_;
    std::unique_ptr<ModuleRegistry> modules_;
    std::map<std::string, JsRuntime::Handle, std::less<>> moduleObjects_;
    int rootTags_ = 0;

    std::atomic<bool> bundleLoaded_{false};
    std::atomic<bool> invalidated_{false};
    mutable std::mutex exitMutex_;
    std::optional<int> exitCode_;
};

}  // namespace host
