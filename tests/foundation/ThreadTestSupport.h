// Helpers for tests that coordinate with queue threads without sleeping.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace foundation::testing {

// A one-shot gate: blocks wait() until open().
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A counter that threads can wait on to reach a value. waitFor() gives up
// (and fails the test) only after a long safety limit, so a broken queue
// fails instead of hanging; a correct one never comes near the limit.
class Counter {
public:
    void add(int n = 1) {
        std::lock_guard lock(mutex_);
        value_ += n;
        cv_.notify_all();
    }
    int value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    bool waitFor(int target) {
        std::unique_lock lock(mutex_);
        bool ok = cv_.wait_for(lock, std::chrono::seconds(30), [&] { return value_ >= target; });
        EXPECT_TRUE(ok) << "gave up waiting for " << target << ", at " << value_;
        return ok;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int value_ = 0;
};

// A thread-safe ordered record of events.
class EventLog {
public:
    void add(std::string e) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Position of e, or -1.
    int indexOf(const std::string& e) const {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < events_.size(); ++i) {
            if (events_[i] == e) return int(i);
        }
        return -1;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

}  // namespace foundation::testing
