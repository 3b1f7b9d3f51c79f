/*
 * Shares one State among all copies of a Promise, so any copy, or a block made from one, settles
 * the same promise. An atomic flag lets exactly one settle call through; it first runs the
 * observer, if any, on the calling thread, then posts the JavaScript side to the runtime, where
 * the value or an Error is passed to the retained resolve or reject function and both handles are
 * released. A detached promise has no runtime and no handles, so only its observer sees the
 * settlement. A promise dropped unsettled has its handles released by the State destructor.
 */
#include "host/Promise.h"

#include <atomic>

#include "host/JsRuntime.h"
#include "host/NativeLog.h"

namespace host {

struct Promise::State {
    std::weak_ptr<JsRuntime> runtime;
    JsRuntime::Handle resolve = 0;
    JsRuntime::Handle reject = 0;
    std::atomic<bool> settled{false};
    std::function<void(bool, const foundation::Value&)> observer;

    ~State() {
        // Zero handles mark a detached promise; a settled promise has its handles released by the
        // task that settle posted.
        if (settled.load() || !resolve) return;
        // Never settled: let go of the JavaScript functions on their thread.
        if (auto rt = runtime.lock()) {
            rt->post([resolve = resolve, reject = reject](JsRuntime& r) {
                r.release(resolve);
                r.release(reject);
            });
        }
    }

    bool claim() {
        bool expected = false;
        // Only one caller across all threads sees the flag go from false to true.
        if (settled.compare_exchange_strong(expected, true)) return true;
        logWarning("A promise was settled more than once; the later answer is ignored");
        return false;
    }

    void settle(bool resolved, foundation::Value value, std::string code, std::string message) {
        if (!claim()) return;
        if (observer) {
            if (resolved) {
                observer(true, value);
            } else {
                // The observer's rejection carries userInfo for any non-null error value, while
                // the JavaScript Error below carries it only for a dictionary.
                foundation::Dictionary error{{"code", code}, {"message", message}};
                if (!value.isNull()) error.emplace("userInfo", value);
                observer(false, foundation::Value(std::move(error)));
            }
        }
        auto rt = runtime.lock();
        if (!rt) return;
        // Everything is captured by value so the task outlives this call; the value is moved in,
        // not copied.
        rt->post([resolve = resolve, reject = reject, resolved, value = std::move(value), code = std::move(code),
                  message = std::move(message)](JsRuntime& r) {
            JSContextRef ctx = r.context();
            JSValueRef arg;
            if (resolved) {
                arg = r.toJs(value);
            } else {
                JSObjectRef error = makeError(ctx, message, code);
                if (value.isDictionary()) setProperty(ctx, error, "userInfo", r.toJs(value));
                arg = error;
            }
            JSValueRef fn = r.get(resolved ? resolve : reject);
            if (fn) r.callFunction(JSValueToObject(ctx, fn, nullptr), nullptr, {arg});
            r.release(resolve);
            r.release(reject);
        });
    }
};

std::pair<Promise, JSObjectRef> Promise::create(JsRuntime& runtime) {
    JSObjectRef resolve = nullptr;
    JSObjectRef reject = nullptr;
    JSValueRef exception = nullptr;
    JSObjectRef promise = JSObjectMakeDeferredPromise(runtime.context(), &resolve, &reject, &exception);
    auto state = std::make_shared<State>();
    state->runtime = runtime.weak_from_this();
    state->resolve = runtime.retain(resolve);
    state->reject = runtime.retain(reject);
    return {Promise(std::move(state)), promise};
}

Promise Promise::detached(std::function<void(bool, const foundation::Value&)> observer) {
    auto state = std::make_shared<State>();
    state->observer = std::move(observer);
    return Promise(std::move(state));
}

void Promise::resolve(const foundation::Value& value) const { state_->settle(true, value, {}, {}); }

void Promise::resolve(foundation::Value&& value) const { state_->settle(true, std::move(value), {}, {}); }

void Promise::reject(const std::string& code, const std::string& message, const foundation::Value& error) const {
    state_->settle(false, error, code, message);
}

PromiseResolveBlock Promise::resolver() const {
    return [promise = *this](foundation::Value value) { promise.resolve(std::move(value)); };
}

PromiseRejectBlock Promise::rejecter() const {
    return [promise = *this](const std::string& code, const std::string& message, const foundation::Value& error) {
        promise.reject(code, message, error);
    };
}

// True from the first claim, before the posted JavaScript call has run.
bool Promise::isSettled() const { return state_->settled.load(); }

}  // namespace host
