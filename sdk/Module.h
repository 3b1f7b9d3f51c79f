// Module: the base of the SDK's native modules. The SDK creates one
// instance per application context with that context, asks it for its
// definition once and builds the JavaScript module from it.
#pragma once

#include <memory>
#include <string>

#include "foundation/Value.h"
#include "sdk/ModuleDefinition.h"

namespace sdk {

class AppContext;
class ModuleHolder;

class Module : public foundation::Object, public std::enable_shared_from_this<Module> {
public:
    explicit Module(std::shared_ptr<AppContext> appContext) : appContext_(std::move(appContext)) {}
    ~Module() override = default;

    virtual ModuleDefinition definition() = 0;

    // The application context; null once it is gone.
    std::shared_ptr<AppContext> appContext() const { return appContext_.lock(); }

    // Sends an event to the listeners JavaScript added on the module object
    // (any thread). Names not declared with events() are dropped with a warning.
    void sendEvent(const std::string& name, const foundation::Value& body = {});

private:
    friend class ModuleHolder;
    std::weak_ptr<AppContext> appContext_;
    std::weak_ptr<ModuleHolder> holder_;
};

}  // namespace sdk
