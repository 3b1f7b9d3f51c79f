// The JavaScript thread: one serial dispatch queue on which a host's
// JavaScriptCore context is created, used and destroyed. Everything that
// touches the context runs as a block on it; other threads hand work over
// with async().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/Dispatch.h"

namespace host {

class JsThread {
public:
    explicit JsThread(std::string label = "com.corvessa.javascript");
    ~JsThread();
    JsThread(const JsThread&) = delete;
    JsThread& operator=(const JsThread&) = delete;

    const std::string& label() const { return queue_->label(); }
    // Whether the calling thread is running a block of this thread.
    bool isCurrent() const { return queue_->isCurrent(); }

    void async(foundation::Block block) { queue_->async(std::move(block)); }
    // Runs block on the JavaScript thread and waits for it; runs it in place
    // when called on the JavaScript thread. What the block throws is
    // rethrown to the caller. Never call it from a block that
    // the JavaScript thread itself waits for.
    void runAndWait(const foundation::Block& block);

    const foundation::DispatchQueuePtr& queue() const { return queue_; }

private:
    foundation::DispatchQueuePtr queue_;
};

}  // namespace host
