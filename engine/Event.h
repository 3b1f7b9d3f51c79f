// A typed event: a list of weakly held listeners with a serial dispatch
// queue of its own ("com.tonvara.eventQueue") on which listeners are added,
// removed and called. All three operations return at once; their blocks run
// in the order they were queued, so a listener receives exactly the
// emissions queued after its addition, in order, and none queued after its
// removal. Different events have no order between them.
//
// Event<void> carries no payload: its listeners take no argument and it is
// emitted with emit().
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Dispatch.h"

namespace engine {

inline constexpr const char* kEventQueueLabel = "com.tonvara.eventQueue";

// One listener entry: calls the closure while the listener lives and
// answers whether it did.
template <typename Arg>
class Invoker {
public:
    Invoker(std::weak_ptr<void> listener, std::function<void(const Arg&)> closure)
        : listener_(std::move(listener)), closure_(std::move(closure)) {}

    bool invoke(const Arg& data) const {
        auto alive = listener_.lock();
        if (!alive) return false;
        closure_(data);
        return true;
    }

    bool isListener(const std::weak_ptr<void>& other) const {
        return !listener_.owner_before(other) && !other.owner_before(listener_);
    }
    bool isGone() const { return listener_.expired(); }

private:
    std::weak_ptr<void> listener_;
    std::function<void(const Arg&)> closure_;
};

template <typename Payload>
class Event {
    // The value a block carries; void events carry an empty placeholder.
    using Arg = std::conditional_t<std::is_void_v<Payload>, std::monostate, Payload>;

public:
    using Closure = std::conditional_t<std::is_void_v<Payload>, std::function<void()>, std::function<void(const Arg&)>>;

    Event() : state_(std::make_shared<State>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Adds an entry for listener (held weakly). The same listener may be
    // added several times; each addition is a separate entry.
    template <typename Listener>
    void addListener(const std::shared_ptr<Listener>& listener, Closure closure) {
        std::weak_ptr<void> weak =
            std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<Listener>>(listener));
        std::function<void(const Arg&)> call;
        if constexpr (std::is_void_v<Payload>) {
            call = [closure = std::move(closure)](const Arg&) { closure(); };
        } else {
            call = std::move(closure);
        }
        state_->queue->async([state = state_, entry = Invoker<Arg>(std::move(weak), std::move(call))]() mutable {
            state->invokers.push_back(std::move(entry));
        });
    }

    // Drops every entry of listener (identity comparison); entries whose
    // listener is gone stay until the next emission.
    template <typename Listener>
    void removeListener(const std::shared_ptr<Listener>& listener) {
        std::weak_ptr<void> weak =
            std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<Listener>>(listener));
        state_->queue->async([state = state_, weak = std::move(weak)] {
            std::erase_if(state->invokers, [&](const Invoker<Arg>& i) { return !i.isGone() && i.isListener(weak); });
        });
    }

    // Calls every live listener with data, in the order they were added,
    // and drops the entries whose listener is gone.
    template <typename P = Payload>
    requires(!std::is_void_v<P>) void emit(P data) { post(Arg(std::move(data))); }
    template <typename P = Payload>
    requires std::is_void_v<P>
    void emit() { post(Arg{}); }

    const foundation::DispatchQueuePtr& queue() const { return state_->queue; }

private:
    struct State {
        foundation::DispatchQueuePtr queue = foundation::DispatchQueue::serial(kEventQueueLabel);
        std::vector<Invoker<Arg>> invokers;  // touched only on queue
    };

    void post(Arg data) {
        state_->queue->async([state = state_, data = std::move(data)] {
            auto& invokers = state->invokers;
            auto kept = invokers.begin();
            for (auto it = invokers.begin(); it != invokers.end(); ++it) {
                if (!it->invoke(data)) continue;
                if (kept != it) *kept = std::move(*it);
                ++kept;
            }
            invokers.erase(kept, invokers.end());
        });
    }

    // Pending blocks hold the state, so emissions already queued still
    // reach their listeners after the event itself is released.
    std::shared_ptr<State> state_;
};

}  // namespace engine
