// Promise: the native side of a JavaScript promise that a module method
// returned. It can be copied and settled from any thread; the first
// resolve or reject wins and later ones are ignored (with a warning). The
// settlement hops to the JavaScript thread.
//
// A rejection reaches JavaScript as an Error whose "message" is the
// message and whose "code" is the code; an error value that is a
// dictionary is attached as "userInfo".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <JavaScriptCore/JavaScript.h>

#include "foundation/Value.h"

namespace host {

class JsRuntime;

// Takes its value by value: a fresh result handed over with std::move
// reaches JavaScript without a copy.
using PromiseResolveBlock = std::function<void(foundation::Value result)>;
using PromiseRejectBlock =
    std::function<void(const std::string& code, const std::string& message, const foundation::Value& error)>;

class Promise {
public:
    // A new pending promise and its JavaScript object. JavaScript thread only.
    static std::pair<Promise, JSObjectRef> create(JsRuntime& runtime);
    // A promise that settles nothing (for native callers and tests that
    // invoke module methods directly): it records the first settlement.
    static Promise detached(std::function<void(bool resolved, const foundation::Value& valueOrError)> observer = {});

    void resolve(const foundation::Value& value = {}) const;
    // Takes value over: no copy of a large result (a whole queue, say).
    void resolve(foundation::Value&& value) const;
    void reject(const std::string& code, const std::string& message, const foundation::Value& error = {}) const;

    PromiseResolveBlock resolver() const;
    PromiseRejectBlock rejecter() const;

    bool isSettled() const;

    struct State;

private:
    explicit Promise(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace host
