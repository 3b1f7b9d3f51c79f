/*
 * Filters and forwards events from native modules to JavaScript, and counts JavaScript listeners.
 * sendEventWithName checks the name against supportedEvents, read once, and drops events while no
 * listener is counted before posting to the runtime. addListener and removeListeners, serialized
 * by one mutex, move the count and call startObserving on 0 to 1 and stopObserving on the way back
 * to 0. A separate mutex guards the set of names already warned about.
 */
#include "host/EventEmitter.h"

#include <algorithm>

#include "host/JsRuntime.h"
#include "host/NativeLog.h"

namespace host {

bool EventEmitter::isSupported(const std::string& name) const {
    // supportedEvents runs once, even with concurrent first calls, and later calls read the stored
    // list.
    std::call_once(supportedOnce_, [this] { supported_ = supportedEvents(); });
    return std::find(supported_.begin(), supported_.end(), name) != supported_.end();
}

void EventEmitter::sendEventWithName(std::string name, foundation::Value body) {
    if (!isSupported(name)) {
        std::string list;
        // supported_ is filled by then, because isSupported ran first.
        for (const auto& e : supported_) list += (list.empty() ? "`" : ", `") + e + "`";
        logError("`" + name + "` is not a supported event type for " + boundModuleName() +
                 ". Supported events are: " + list);
        return;
    }
    // The name is checked before the count, so an unsupported name is logged on every send, even
    // with no listeners.
    if (listenerCount_.load() == 0) {
        // Periodic events would fill the log: say it once per name.
        std::lock_guard lock(warnedMutex_);
        if (warned_.insert(name).second) logWarning("Sending `" + name + "` with no listeners registered.");
        return;
    }
    auto rt = runtime();
    // Without a runtime the event is dropped silently.
    if (!rt) return;
    rt->postDeviceEvent(std::move(name), std::move(body));
}

void EventEmitter::addListener(const std::string&) {
    std::lock_guard lock(listenerMutex_);
    // fetch_add returns the old count, so only a change from 0 to 1 starts observing.
    if (listenerCount_.fetch_add(1) == 0) startObserving();
}

void EventEmitter::removeListeners(double count) {
    std::lock_guard lock(listenerMutex_);
    // Compared as doubles so that a huge count (or NaN) never reaches an
    // integer conversion.
    int current = listenerCount_.load();
    int n = 0;
    // Two cases set n. With current 3, count 5 logs a warning and removes 3, while count 2.7
    // removes 2. A NaN count fails both tests and removes none.
    if (count > double(current)) {
        logWarning("Attempted to remove more " + boundModuleName() + " listeners than added");
        n = current;
    } else if (count > 0) {
        n = static_cast<int>(count);
    }
    listenerCount_.store(current - n);
    // The current > 0 test keeps a removal at a count of zero from calling stopObserving again.
    if (current > 0 && current - n == 0) stopObserving();
}

}  // namespace host
