#include "platform/gst/BusThread.h"

#include <pthread.h>

namespace platform::gst {

BusThread::Core::~Core() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

BusThread::BusThread(std::string name) : core_(std::make_shared<Core>()) {
    core_->context = g_main_context_new();
    core_->loop = g_main_loop_new(core_->context, FALSE);
    context_ = core_->context;
    thread_ = std::thread(&BusThread::run, core_, std::move(name));
    id_ = thread_.get_id();
}

BusThread::~BusThread() {
    stop();
    std::lock_guard join(joinMutex_);
    if (thread_.joinable()) thread_.detach();  // destroyed by its own callback
}

void BusThread::run(std::shared_ptr<Core> core, std::string name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    g_main_context_push_thread_default(core->context);
    g_main_loop_run(core->loop);
    g_main_context_pop_thread_default(core->context);
    // Drop what was never run while the thread still holds the core, so the
    // tasks' captures die here and not on an unknown thread.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(core->mutex);
        dropped.swap(core->tasks);
    }
}

void BusThread::post(std::function<void()> task) {
    std::lock_guard lock(core_->mutex);
    if (core_->stopped) return;
    core_->tasks.push_back(std::move(task));
    if (core_->drainScheduled) return;
    core_->drainScheduled = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &BusThread::drain, core_.get(), nullptr);
    g_source_attach(source, core_->context);
    g_source_unref(source);
}

gboolean BusThread::drain(gpointer data) {
    auto* core = static_cast<Core*>(data);
    // One task per dispatch keeps bus messages and tasks interleaved fairly;
    // the source stays while tasks remain.
    std::function<void()> task;
    {
        std::lock_guard lock(core->mutex);
        if (core->stopped || core->tasks.empty()) {
            core->drainScheduled = false;
            return G_SOURCE_REMOVE;
        }
        task = std::move(core->tasks.front());
        core->tasks.pop_front();
    }
    task();
    std::lock_guard lock(core->mutex);
    if (core->stopped || core->tasks.empty()) {
        core->drainScheduled = false;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

namespace {
struct TimeoutClosure {
    std::function<bool()> tick;
};
}  // namespace

GSource* BusThread::addTimeout(std::chrono::milliseconds interval, std::function<bool()> tick) {
    GSource* source = g_timeout_source_new(static_cast<guint>(interval.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            return static_cast<TimeoutClosure*>(data)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new TimeoutClosure{std::move(tick)}, [](gpointer data) { delete static_cast<TimeoutClosure*>(data); });
    g_source_attach(source, context_);
    g_source_unref(source);
    return source;
}

void BusThread::stop() {
    bool first = false;
    {
        std::lock_guard lock(core_->mutex);
        first = !core_->stopped;
        core_->stopped = true;
    }
    if (first) {
        // Quitting from a task run by the loop always lands, also when the
        // loop has not started yet at the time of the call.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_HIGH);
        g_source_set_callback(
            source,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            g_main_loop_ref(core_->loop), [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
        g_source_attach(source, core_->context);
        g_source_unref(source);
    }
    if (isCurrent()) return;
    std::lock_guard join(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

}  // namespace platform::gst
