#include "host/JsThread.h"

#include <condition_variable>
#include <exception>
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
    // What the block throws is carried back and rethrown to the caller.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    queue_->async([&] {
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
