/*
 * Implements setTimeout, setInterval, clearTimeout and clearInterval for one runtime.
 * installTimers creates a TimerTable, defines the four globals holding it weakly, and hands
 * ownership to a shutdown hook that clears every timer. add retains the callback and extra
 * arguments as runtime handles, stores a Timer under a fresh id and schedules it on the clock
 * current at that moment. The clock's callback posts to the JavaScript thread, where fire looks
 * the id up again and then runs the callback, and either reschedules the timer or erases it and
 * releases its handles.
 */
#include "host/Timers.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Clock.h"
#include "host/JsRuntime.h"

namespace host {

namespace {

// The timers of one runtime; JavaScript thread only.
class TimerTable : public std::enable_shared_from_this<TimerTable> {
public:
    explicit TimerTable(JsRuntime& runtime) : runtime_(runtime) {}

    double add(const JsCall& call, bool repeats) {
        const char* name = repeats ? "setInterval" : "setTimeout";
        JSValueRef callback = call.argument(0);
        if (!JSValueIsObject(call.ctx, callback) ||
            !JSObjectIsFunction(call.ctx, JSValueToObject(call.ctx, callback, nullptr)))
            throw typeError(std::string(name) + "(): the callback must be a function");
        // JSValueToNumber applies JavaScript's number conversion, so "250" gives 250 and undefined
        // gives NaN, which the next line turns into 0.
        double ms = call.argumentCount > 1 ? JSValueToNumber(call.ctx, call.arguments[1], nullptr) : 0;
        if (!std::isfinite(ms) || ms < 0) ms = 0;
        if (repeats && ms < 1) ms = 1;  // an interval of 0 would never let time move

        Timer timer;
        // The retained handles keep the callback and its arguments alive until release gives them
        // back.
        timer.callback = runtime_.retain(callback);
        for (size_t i = 2; i < call.argumentCount; ++i) timer.args.push_back(runtime_.retain(call.arguments[i]));
        timer.interval = foundation::milliseconds(ms);
        timer.repeats = repeats;
        // Each timer keeps the clock it was scheduled on, so cancel and later reschedules use that
        // clock even if the current one changes.
        timer.clock = foundation::Clock::current();
        timer.deadline = timer.clock->now() + timer.interval;
        // Ids start at 1 and only grow, so a cleared id is never handed out again by this table.
        double id = nextId_++;
        timers_.emplace(id, std::move(timer));
        // schedule looks the timer up with at(id), so it must come after the emplace.
        schedule(id);
        return id;
    }

    void clear(double id) {
        // Ids are whole numbers from 1; NaN in a lookup would break the
        // map's ordering and match the first timer.
        if (!(id >= 1) || id != std::floor(id)) return;
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        // If the wakeup was already posted to the JavaScript thread, cancelling does nothing, but
        // fire then finds the id gone and returns.
        it->second.clock->cancel(it->second.pending);
        drop(it);
    }

    void clearAll() {
        while (!timers_.empty()) clear(timers_.begin()->first);
    }

private:
    struct Timer {
        JsRuntime::Handle callback = 0;
        std::vector<JsRuntime::Handle> args;
        foundation::Duration interval{0};
        foundation::TimePoint deadline{0};
        bool repeats = false;
        std::shared_ptr<foundation::Clock> clock;
        // The clock's id for the wakeup currently scheduled; each schedule call replaces it.
        foundation::TimerId pending = 0;
    };

    void schedule(double id) {
        auto& timer = timers_.at(id);
        // Both are held weakly because the wakeup can arrive after the table or the runtime is
        // gone, and then it is dropped.
        std::weak_ptr<TimerTable> weak = weak_from_this();
        std::weak_ptr<JsRuntime> runtime = runtime_.weak_from_this();
        timer.pending = timer.clock->schedule(timer.deadline, [weak, runtime, id] {
            // Fires on the clock's thread: hand over to the JavaScript thread.
            if (auto rt = runtime.lock()) {
                rt->post([weak, id](JsRuntime&) {
                    if (auto table = weak.lock()) table->fire(id);
                });
            }
        });
    }

    void fire(double id) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;  // cleared after it was handed over
        Timer& timer = it->second;
        JSValueRef callback = runtime_.get(timer.callback);
        std::vector<JSValueRef> args;
        for (auto handle : timer.args) args.push_back(runtime_.get(handle));
        // The timer is rescheduled before its callback runs, so clearInterval inside the callback
        // cancels the new wakeup. For example, with a 100 ms interval, a due time of 1000 and
        // firing at 1250, the deadline becomes 1100, which is earlier than 1250, so it becomes
        // 1250.
        if (timer.repeats) {
            auto now = timer.clock->now();
            timer.deadline += timer.interval;
            if (timer.deadline < now) timer.deadline = now;
            schedule(id);
        } else {
            // Keep the values alive through the call, then let them go.
            Timer done = std::move(timer);
            timers_.erase(it);
            runtime_.callFunction(JSValueToObject(runtime_.context(), callback, nullptr), nullptr, args);
            release(done);
            return;
        }
        runtime_.callFunction(JSValueToObject(runtime_.context(), callback, nullptr), nullptr, args);
    }

    void drop(std::map<double, Timer>::iterator it) {
        Timer timer = std::move(it->second);
        timers_.erase(it);
        release(timer);
    }

    void release(const Timer& timer) {
        // After shutdown the handles are not returned to the runtime.
        if (runtime_.isShutDown()) return;
        runtime_.release(timer.callback);
        for (auto handle : timer.args) runtime_.release(handle);
    }

    JsRuntime& runtime_;
    std::map<double, Timer> timers_;
    double nextId_ = 1;
};

}  // namespace

void installTimers(JsRuntime& runtime) {
    auto table = std::make_shared<TimerTable>(runtime);
    JSContextRef ctx = runtime.context();
    auto define = [&](const char* name, NativeFunction fn) {
        setProperty(ctx, runtime.global(), name, runtime.makeFunction(name, std::move(fn)),
                    kJSPropertyAttributeDontEnum);
    };
    // The functions hold the table weakly; the shutdown hook owns it.
    std::weak_ptr<TimerTable> weak = table;
    // While the table is alive, the id is returned as a JavaScript number. Once it is gone,
    // nothing is scheduled and a null JSValueRef is returned.
    define("setTimeout", [weak](const JsCall& call) -> JSValueRef {
        auto t = weak.lock();
        return t ? JSValueMakeNumber(call.ctx, t->add(call, false)) : nullptr;
    });
    define("setInterval", [weak](const JsCall& call) -> JSValueRef {
        auto t = weak.lock();
        return t ? JSValueMakeNumber(call.ctx, t->add(call, true)) : nullptr;
    });
    // The same function serves both clear names. A missing or non-number id is ignored.
    auto clear = [weak](const JsCall& call) -> JSValueRef {
        auto t = weak.lock();
        JSValueRef id = call.argument(0);
        if (t && JSValueIsNumber(call.ctx, id)) t->clear(JSValueToNumber(call.ctx, id, nullptr));
        return nullptr;
    };
    define("clearTimeout", clear);
    define("clearInterval", clear);
    // The hook's capture is the only owner of the table, so the globals stop working once the hook
    // has released it.
    runtime.addShutdownHook([table] { table->clearAll(); });
}

}  // namespace host
