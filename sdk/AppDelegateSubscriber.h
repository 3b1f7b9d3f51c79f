// Application-delegate subscribers: objects that hear the application's
// delegate callbacks through the SDK (a module's share of the
// application's life). Every callback has a default that does nothing (or
// answers false / no data), so a subscriber overrides what it handles.
#pragma once

#include "platform/app/UIApplication.h"

namespace sdk {

class AppDelegateSubscriber : public platform::UIApplicationDelegate {
public:
    // The application delegate is being created.
    virtual void appDelegateWillBeginInitialization() {}
    // A last look at the JavaScript host's root view before it is shown.
    virtual void customizeRootView(platform::UIView& rootView) {}

    // Subscribers take no part in launching unless they say so.
    bool willFinishLaunchingWithOptions(platform::UIApplication&, const platform::LaunchOptions&) override {
        return false;
    }
    bool didFinishLaunchingWithOptions(platform::UIApplication&, const platform::LaunchOptions&) override {
        return false;
    }
};

}  // namespace sdk
