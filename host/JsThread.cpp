#include "host/JsThread.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "host/JsConvert.h"
#include "host/JsConvertJson.h"

namespace host {

namespace {

// Runs kept for reuse, and the largest text kept: enough for the runs of
// one burst, never a past burst's worth of memory.
constexpr size_t kSpareLists = 4;
constexpr size_t kSpareCapacity = 16 * 1024;

// Runs the inbox in order until it stays empty. One queue block for a
// whole burst: one lock a batch on this side, and senders never contend
// with a running block.
void drain(const std::shared_ptr<JsThread::Inbox>& inbox) {
    std::vector<JsThread::Task> batch;
    std::vector<JsEventRun> spares;
    for (;;) {
        {
            std::lock_guard lock(inbox->lock);
            batch.clear();
            for (auto& list : spares) {
                if (inbox->spareEvents.size() < kSpareLists) inbox->spareEvents.push_back(std::move(list));
            }
            spares.clear();
            if (inbox->tasks.empty()) {
                inbox->draining = false;
                return;
            }
            batch.swap(inbox->tasks);
        }
        for (auto& task : batch) {
            if (task.sink) {
                task.sink->deliver(task.events);
                task.events.clear();
                if (spares.size() < kSpareLists && task.events.json.capacity() <= kSpareCapacity)
                    spares.push_back(std::move(task.events));
            } else {
                task.block();
            }
            task = {};  // release captures before the next task runs
        }
    }
}

}  // namespace

void JsEventRun::append(std::string_view text, bool complete, JsEvent&& event) {
    if (count > 0) json.push_back(u',');
    json.append(text.begin(), text.end());  // ASCII
    if (!complete) others.emplace_back(count, std::move(event));
    ++count;
}

void JsEventRun::clear() {
    // Cleared and appended: GCC 12 warns falsely on assign("[") at -O3.
    json.clear();
    json.push_back(u'[');
    count = 0;
    others.clear();
}

bool appendEventJson(std::string& out, const JsEvent& event) {
    appendJsonString(out, event.name);
    out.push_back(',');
    if (appendJson(out, event.body, kMaxDepth)) return true;
    out.append("null");
    return false;
}

void JsThread::SpinLock::lock() {
    for (int spins = 0; locked_.exchange(true, std::memory_order_acquire);) {
        while (locked_.load(std::memory_order_relaxed)) {
            // The holder may have lost its core: after a short spin, let it run.
            if (++spins < 128) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
    }
}

JsThread::JsThread(std::string label) : inbox_(std::make_shared<Inbox>()) {
    inbox_->queue =
        foundation::DispatchQueue::serial(std::move(label), foundation::DispatchQueue::Latency::Interactive);
}

JsThread::~JsThread() = default;

template <typename Append>
void JsThread::enqueue(Append append) {
    {
        std::lock_guard lock(inbox_->lock);
        append(*inbox_);
        if (inbox_->draining) return;
        inbox_->draining = true;
    }
    inbox_->queue->async([inbox = inbox_] { drain(inbox); });
}

void JsThread::async(foundation::Block block) {
    enqueue([&](Inbox& inbox) { inbox.tasks.push_back(Task{std::move(block), nullptr, {}}); });
}

void JsThread::asyncEvent(const std::shared_ptr<JsEventSink>& sink, JsEvent event) {
    // The text is made here, before the lock; a body it holds is freed here
    // too, on the thread that made it.
    thread_local std::string text;
    text.clear();
    const bool complete = appendEventJson(text, event);
    enqueue([&](Inbox& inbox) {
        auto& tasks = inbox.tasks;
        if (tasks.empty() || tasks.back().sink != sink || tasks.back().events.count >= kMaxRun) {
            tasks.push_back(Task{nullptr, sink, {}});
            if (!inbox.spareEvents.empty()) {
                tasks.back().events = std::move(inbox.spareEvents.back());
                inbox.spareEvents.pop_back();
            }
        }
        tasks.back().events.append(text, complete, std::move(event));
    });
    if (text.capacity() > kSpareCapacity) std::string().swap(text);  // after a large body
}

void JsThread::runAndWait(const foundation::Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    // Unlike DispatchQueue::sync, the block runs on the JavaScript thread
    // itself, so the context never moves between threads.
    // What the block throws is carried back and rethrown to the caller.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    async([&] {
        std::exception_ptr thrown;
        try {
            block();
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard lock(m);
        error = thrown;
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    if (error) std::rethrow_exception(error);
}

}  // namespace host
