#include "foundation/DispatchWorkerPool.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

namespace foundation::detail {

WorkerPool& WorkerPool::get() {
    static auto* pool = new WorkerPool;  // never destroyed: its threads may outlive statics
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
    if (idle_.empty()) return true;
    Idle* idle = idle_.back();
    idle_.pop_back();
    idle->woken = true;
    idle->cv.notify_one();  // under the lock: the waiter lives on its own stack
    return false;
}

void WorkerPool::startThread() {
    std::thread([this] { threadMain(); }).detach();
}

void WorkerPool::threadMain() {
    std::unique_lock lock(mutex_);
    --arriving_;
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
