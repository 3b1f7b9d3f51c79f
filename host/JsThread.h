// The JavaScript thread: one serial dispatch queue on which a host's
// JavaScriptCore context is created, used and destroyed. Everything that
// touches the context runs as a block on it; other threads hand work over
// with async().
//
// Blocks and events run in the order they were handed over. A burst (a
// stream of events, promise settlements) runs in one turn of the queue:
// async() appends to an inbox and posts a drain to the queue only when the
// inbox was empty, and the drain runs the inbox until it stays empty.
// Events for one sink that follow each other in the inbox with nothing
// between them reach the sink together (up to kMaxRun), in one deliver()
// call. The sending thread writes each event as JSON text there, so the
// JavaScript thread neither converts nor frees the bodies. The queue is
// interactive (see DispatchQueue::Latency), so work that arrives just after
// a turn ends starts without a wake-up.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Dispatch.h"
#include "foundation/Value.h"

namespace host {

// A named event for JavaScript.
struct JsEvent {
    std::string name;
    foundation::Value body;
};

// Events for one sink, in the order sent: the text of a JSON list
// ["name", body, "name", body, ...] less its closing bracket (in UTF-16,
// which the engine takes with a plain copy), and the events whose bodies
// JSON cannot carry (data, dates, objects, NaN, too deep), each with its
// place in the run; their bodies stand as null in the text.
struct JsEventRun {
    std::u16string json = u"[";
    size_t count = 0;
    std::vector<std::pair<size_t, JsEvent>> others;

    // Appends event: its JSON text when it has one, made by the caller with
    // appendEventJson (which returned whether the body is in it).
    void append(std::string_view text, bool complete, JsEvent&& event);
    void clear();
};

// The JSON text of an event for JsEventRun::append: "name",body (or
// "name",null). Returns whether the body is in it.
bool appendEventJson(std::string& out, const JsEvent& event);

// Receives events on the JavaScript thread, several at a time, in order.
class JsEventSink {
public:
    virtual ~JsEventSink() = default;
    virtual void deliver(JsEventRun& events) = 0;
};

class JsThread {
public:
    explicit JsThread(std::string label = "com.corvessa.javascript");
    ~JsThread();
    JsThread(const JsThread&) = delete;
    JsThread& operator=(const JsThread&) = delete;

    const std::string& label() const { return inbox_->queue->label(); }
    // Whether the calling thread is running a block of this thread.
    bool isCurrent() const { return inbox_->queue->isCurrent(); }

    // Any thread. Blocks must not throw.
    void async(foundation::Block block);
    // Any thread: hands event to sink on the JavaScript thread.
    void asyncEvent(const std::shared_ptr<JsEventSink>& sink, JsEvent event);
    // Runs block on the JavaScript thread and waits for it; runs it in place
    // when called on the JavaScript thread. What the block throws is
    // rethrown to the caller. Never call it from a block that
    // the JavaScript thread itself waits for.
    void runAndWait(const foundation::Block& block);

    // Events in one deliver() call at most.
    static constexpr size_t kMaxRun = 256;

    // A block, or a run of events for one sink.
    struct Task {
        foundation::Block block;
        std::shared_ptr<JsEventSink> sink;
        JsEventRun events;
    };
    // Guards the inbox. Its holders only append or swap vectors, so a
    // waiter spins (yielding the core after a while) instead of sleeping:
    // with a mutex, a sender that met the drain at the lock paid for a
    // futex wake-up, and the JavaScript thread for a sleep, per burst.
    class SpinLock {
    public:
        void lock();
        void unlock() { locked_.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> locked_{false};
    };
    struct Inbox {
        foundation::DispatchQueuePtr queue;
        SpinLock lock;
        std::vector<Task> tasks;  // waiting for the drain
        bool draining = false;    // a drain is queued or running
        // Emptied runs handed back by the drain, so that senders append
        // without allocating.
        std::vector<JsEventRun> spareEvents;
    };

private:
    // Runs append on the inbox under its lock and queues a drain if none is.
    template <typename Append>
    void enqueue(Append append);

    // Shared with the queued drain, which may outlive this object.
    std::shared_ptr<Inbox> inbox_;
};

}  // namespace host
