#include "foundation/DispatchWorkerPool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace foundation::detail {

WorkerPool& WorkerPool::get() {
    // Never destroyed: its threads may outlive statics. The exit handler is
    // registered after the sanitizers' own, so it runs before their leak check.
    static auto* pool = [] {
        auto* made = new WorkerPool;
        std::atexit([] { get().finishStartsForExit(); });
        return made;
    }();
    return *pool;
}

void WorkerPool::submit(std::function<void()> task) {
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        start = ensureThreadLocked();
    }
    if (start) startThread();
}

bool WorkerPool::ensureThreadLocked() {
    if (arriving_ > 0) return false;  // that thread takes the head and hands on the rest
    ++arriving_;
    if (idle_.empty()) {
        ++starting_;
        return true;
    }
    Idle* idle = idle_.back();
    idle_.pop_back();
    idle->woken = true;
    idle->cv.notify_one();  // under the lock: the waiter lives on its own stack
    return false;
}

void WorkerPool::startThread() {
    try {
        std::thread([this] { threadMain(); }).detach();
    } catch (...) {
        // No thread: nothing is on its way, so the next submit tries again,
        // and the exit handler waits for no thread that will never come.
        std::lock_guard lock(mutex_);
        --arriving_;
        if (--starting_ == 0 && exiting_) started_.notify_all();
        throw;
    }
    std::unique_lock lock(mutex_);
    if (exiting_) started_.wait(lock, [&] { return starting_ == 0; });
}

void WorkerPool::finishStartsForExit() {
    // A forked child has none of the pool's threads (and its mutex may have
    // been copied locked): there is nothing to wait for.
    if (getpid() != owner_) return;
    std::unique_lock lock(mutex_);
    exiting_ = true;
    started_.wait(lock, [&] { return starting_ == 0; });
}

void WorkerPool::threadMain() {
    std::unique_lock lock(mutex_);
    --arriving_;
    if (--starting_ == 0 && exiting_) started_.notify_all();
    for (;;) {
        if (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            const bool start = !tasks_.empty() && ensureThreadLocked();
            lock.unlock();
            if (start) startThread();
            task();
            task = nullptr;  // its captures go before the thread looks for more
            lock.lock();
            continue;
        }
        Idle self;
        idle_.push_back(&self);
        if (!self.cv.wait_for(lock, kIdleExit, [&] { return self.woken; })) {
            idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
            return;
        }
        --arriving_;
    }
}

void nameThisThread(const std::string& label) {
    thread_local std::string current;
    std::string name = label.substr(0, 15);
    if (name == current) return;
    pthread_setname_np(pthread_self(), name.c_str());
    current = std::move(name);
}

}  // namespace foundation::detail
