// EventEmitter: the base of native modules that send named events to
// JavaScript. JavaScript listens with
//   new NativeEventEmitter(module).addListener(name, listener)
// which calls the module's "addListener" method (and "removeListeners"
// when a subscription is removed); the module counts its listeners, and
// sendEventWithName drops an event while the count is zero or when the
// name is not among supportedEvents() (logged: an unsupported name each
// time, a name without listeners once). Events may be sent from any
// thread; they reach the listeners on the JavaScript thread, in the order
// sent. Events that arrive while the JavaScript thread is busy go to it
// together, in one call into JavaScript (promise reactions their listeners
// start run after the last of them).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "host/NativeModule.h"

namespace host {

class EventEmitter : public NativeModule {
public:
    // The names this module may send. Read once, on first use.
    virtual std::vector<std::string> supportedEvents() const = 0;

    // Any thread. Takes name and body over: pass a fresh body with
    // std::move and it reaches the JavaScript thread without a copy.
    void sendEventWithName(std::string name, foundation::Value body);

    // The JavaScript methods "addListener" and "removeListeners".
    void addListener(const std::string& eventName);
    void removeListeners(double count);

    int listenerCount() const { return listenerCount_.load(); }

protected:
    // Called when the count goes from 0 to 1 and back to 0.
    virtual void startObserving() {}
    virtual void stopObserving() {}

private:
    bool isSupported(const std::string& name) const;

    std::atomic<int> listenerCount_{0};
    std::mutex listenerMutex_;
    std::mutex warnedMutex_;
    std::set<std::string> warned_;
    mutable std::once_flag supportedOnce_;
    mutable std::vector<std::string> supported_;
};

}  // namespace host
