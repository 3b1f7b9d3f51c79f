// BusThread: one thread running a GLib main context of its own. Tasks
// posted from any thread run there one at a time, in the order posted;
// GLib sources (GStreamer bus watches, timeouts, GIO completions) attached
// to context() run there too. A renderer or a probe owns one, so its
// reports are serialised and never come from a GStreamer streaming thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <glib.h>

namespace platform::gst {

class BusThread {
public:
    explicit BusThread(std::string name);
    // Stops the thread (see stop()); destroyed on the thread itself, it lets
    // the thread end on its own.
    ~BusThread();
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

    // Runs task on the thread. Tasks posted after stop() are dropped.
    void post(std::function<void()> task);
    // On the thread only: runs tick every interval until it returns false or
    // the source is destroyed. Returns the source (owned by the context).
    GSource* addTimeout(std::chrono::milliseconds interval, std::function<bool()> tick);
    // The context the thread runs; it is the thread-default context there.
    GMainContext* context() const { return context_; }
    bool isCurrent() const { return std::this_thread::get_id() == id_; }

    // Quits the loop, drops tasks not yet run and waits for the thread.
    // Called on the thread itself (from a task or a source), it cannot
    // wait: the loop quits once the running callback returns. A later call
    // from another thread still waits for that callback, so whoever stops
    // the thread last may free what its callbacks use. Idempotent.
    void stop();

private:
    // What the thread and the callbacks it runs share; it lives as long as
    // the thread, which may outlive this object after a stop() on itself.
    struct Core {
        GMainContext* context = nullptr;
        GMainLoop* loop = nullptr;
        std::mutex mutex;
        std::deque<std::function<void()>> tasks;
        bool drainScheduled = false;
        bool stopped = false;
        ~Core();
    };
    static gboolean drain(gpointer core);
    static void run(std::shared_ptr<Core> core, std::string name);

    std::shared_ptr<Core> core_;
    GMainContext* context_;
    std::thread thread_;
    std::thread::id id_;    // thread_'s, kept: a join clears thread_'s own
    std::mutex joinMutex_;  // one join at a time
};

}  // namespace platform::gst
