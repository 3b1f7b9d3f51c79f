#include "host/JsThread.h"

#include <condition_variable>
#include <mutex>

namespace host {

JsThread::JsThread(std::string label) : queue_(foundation::DispatchQueue::serial(std::move(label))) {}

JsThread::~JsThread() = default;

void JsThread::runAndWait(const foundation::Block& block) {
    if (isCurrent()) {
        block();
        return;
    }
    // Unlike DispatchQueue::sync, the block runs on the JavaScript thread
    // itself, so the context never moves between threads.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    queue_->async([&] {
        block();
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

}  // namespace host
