#include "host/HostInstance.h"

#include <cmath>

#include "foundation/RegularFile.h"
#include "host/Console.h"
#include "host/LinkingManager.h"
#include "host/ModuleObject.h"
#include "host/NativeLog.h"
#include "host/Prelude.h"
#include "host/Timers.h"

// Exported by JavaScriptCore but not declared in its public headers: once a
// script has run for limit seconds of CPU time, and again after each further
// limit, callback(ctx, context) decides whether the engine stops it.
extern "C" void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                    bool (*callback)(JSContextRef ctx, void* context), void* context);
extern "C" void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);

namespace host {

namespace {

int processExitStatus(double code) {
    // A process status keeps only the low eight bits: 256 would read as
    // success. Anything but a whole number in 0...255 is a failure.
    if (code >= 0 && code <= 255 && code == std::floor(code)) return static_cast<int>(code);
    return 1;
}

// CPU seconds a script runs between two asks whether the host is going away.
constexpr double kTeardownCheckInterval = 0.25;

}  // namespace

HostInstance::HostInstance(Config config) : config_(std::move(config)), thread_(std::make_shared<JsThread>()) {}

std::shared_ptr<HostInstance> HostInstance::create(Config config) {
    std::shared_ptr<HostInstance> host(new HostInstance(std::move(config)));
    std::weak_ptr<HostInstance> weak = host;
    host->thread_->async([weak] {
        if (auto self = weak.lock(); self && !self->invalidated_.load()) self->start();
    });
    return host;
}

HostInstance::~HostInstance() { invalidate(); }

void HostInstance::start() {
    runtime_ = JsRuntime::create(thread_);
    // The engine's watchdog, without a limit until an exit arms it: one made
    // while a script runs would not watch that script.
    JSContextGroupRef group = JSContextGetGroup(runtime_->context());
    JSContextGroupSetExecutionTimeLimit(group, kTeardownCheckInterval, nullptr, nullptr);
    JSContextGroupClearExecutionTimeLimit(group);
    std::weak_ptr<HostInstance> weak = weak_from_this();
    runtime_->setErrorHandler([weak](const JsException& error, bool fatal) {
        if (auto self = weak.lock()) self->handleError(error, fatal);
    });
    installConsole(*runtime_);
    installTimers(*runtime_);

    modules_ = std::make_unique<ModuleRegistry>(runtime_, config_.dependencyProvider);
    modules_->addBuiltinModule(
        LinkingManager::kModuleName,
        std::make_shared<LinkingManager>(LinkingManager::initialURLFromLaunchOptions(config_.launchOptions)));

    PreludeNatives natives;
    // The context (and with it these functions) goes before this object.
    natives.getNativeModule = [this](const JsCall& call) -> JSValueRef {
        std::string name = toUtf8(call.ctx, call.argument(0));
        if (auto it = moduleObjects_.find(name); it != moduleObjects_.end()) return call.runtime.get(it->second);
        auto binding = modules_->bindingFor(name);
        if (!binding) return JSValueMakeNull(call.ctx);
        JSObjectRef object = makeModuleObject(call.runtime, binding);
        moduleObjects_.emplace(name, call.runtime.retain(object));
        return object;
    };
    natives.exit = [weak](const JsCall& call) -> JSValueRef {
        double code = JSValueToNumber(call.ctx, call.argument(0), nullptr);
        if (auto self = weak.lock()) self->exit(processExitStatus(code));
        return nullptr;
    };
    if (!installPrelude(*runtime_, std::move(natives))) return;

    if (config_.onRuntimeStarted) config_.onRuntimeStarted(*this, *runtime_);
    if (config_.dependencyProvider) {
        // Modules that ask for early set-up are created before the bundle.
        for (const auto& name : config_.dependencyProvider->unstableModulesRequiringMainQueueSetup())
            modules_->bindingFor(name);
    }
    loadBundle();
}

void HostInstance::loadBundle() {
    if (!config_.bundleURL) {
        runtime_->reportFatal("No bundle URL present: the application bundle has no main.jsbundle");
        return;
    }
    const auto& url = *config_.bundleURL;
    if (!url.isFileURL()) {
        runtime_->reportFatal("Cannot load the bundle: only file URLs are supported", url.absoluteString());
        return;
    }
    const std::string path = url.path();
    std::string source;
    if (const char* failure = foundation::readRegularFile(path, source)) {
        runtime_->reportFatal(std::string("Could not read the bundle: ") + failure, path);
        return;
    }
    if (runtime_->evaluate(source, path)) bundleLoaded_ = true;
}

void HostInstance::runApplication(const std::string& moduleName, const foundation::Dictionary& initialProperties) {
    std::weak_ptr<HostInstance> weak = weak_from_this();
    thread_->async([weak, moduleName, initialProperties] {
        auto self = weak.lock();
        if (!self || !self->runtime_ || self->runtime_->isShutDown() || !self->bundleLoaded_) return;
        runRegisteredApplication(*self->runtime_, moduleName, ++self->rootTags_, initialProperties);
    });
}

void HostInstance::handleError(const JsException&, bool fatal) {
    if (fatal) exit(1);
}

void HostInstance::exit(int code) {
    std::function<void(int)> handler;
    {
        std::lock_guard lock(exitMutex_);
        if (exitCode_) return;
        exitCode_ = code;
        handler = config_.exitHandler;
    }
    // Teardown, which follows the exit, waits for this thread: a script that
    // runs on (a loop after the exit) is stopped once teardown has begun.
    // Armed only now, as its time checks slow every call into the engine.
    // The context goes, on this thread, before this object.
    if (thread_->isCurrent() && runtime_ && !runtime_->isShutDown()) {
        JSContextGroupSetExecutionTimeLimit(
            JSContextGetGroup(runtime_->context()), kTeardownCheckInterval,
            [](JSContextRef, void* self) { return static_cast<HostInstance*>(self)->invalidated_.load(); }, this);
    }
    if (handler) {
        handler(code);
    } else {
        foundation::MainLoop::quit(code);
    }
}

std::optional<int> HostInstance::exitCode() const {
    std::lock_guard lock(exitMutex_);
    return exitCode_;
}

void HostInstance::invalidate() {
    if (invalidated_.exchange(true)) return;
    thread_->runAndWait([this] {
        if (runtime_) {
            if (modules_) modules_->invalidate();
            moduleObjects_.clear();
            runtime_->shutdown();
        }
        modules_.reset();
        runtime_.reset();
    });
}

}  // namespace host
