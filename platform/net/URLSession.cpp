/*
 * Implements data tasks as a handle over a Shared record. The task and its queued transfer block
 * both hold that record, so the block can still finish after the caller drops the task. resume()
 * moves the task from Suspended to Running and queues the transfer. cancel() and the transfer both
 * end in Shared::finish, which lets only the first caller complete the task and posts the
 * completion to the session's serial callback queue. A session turns its timeout intervals into
 * whole seconds once, when it is created.
 */
#include "platform/net/URLSession.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/net/CurlTransfer.h"

namespace platform {

struct URLSessionDataTask::Shared {
    Shared(foundation::URL taskURL, uint64_t taskIdentifier, long lowSpeedLimitSeconds, long transferTimeoutSeconds,
           foundation::DispatchQueuePtr queue, URLSessionDataTaskCompletion done)
        : url(std::move(taskURL)),
          identifier(taskIdentifier),
          lowSpeedSeconds(lowSpeedLimitSeconds),
          timeoutSeconds(transferTimeoutSeconds),
          delegateQueue(std::move(queue)),
          completion(std::move(done)) {}

    const foundation::URL url;
    const uint64_t identifier;
    const long lowSpeedSeconds;
    const long timeoutSeconds;
    const foundation::DispatchQueuePtr delegateQueue;
    // Read by libcurl's progress check on the transfer thread, so it is atomic rather than guarded
    // by mutex.
    std::atomic<bool> cancelled{false};

    std::mutex mutex;
    State state = State::Suspended;
    URLSessionDataTaskCompletion completion;  // empty once handed to the callback queue

    // Completes the task with result, unless it has completed already.
    void finish(net::TransferResult result) {
        URLSessionDataTaskCompletion handler;
        {
            std::lock_guard lock(mutex);
            if (state == State::Completed) return;
            state = State::Completed;
            handler = std::move(completion);
        }
        if (!handler) return;
        // The handler is posted after the lock is released, to the delegate queue, and never runs
        // on the thread that called finish.
        delegateQueue->async([handler = std::move(handler), result = std::move(result)] {
            handler(result.data, result.response, result.error);
        });
    }
};

const foundation::URL& URLSessionDataTask::originalURL() const { return shared_->url; }

uint64_t URLSessionDataTask::taskIdentifier() const { return shared_->identifier; }

URLSessionDataTask::State URLSessionDataTask::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

void URLSessionDataTask::resume() {
    {
        std::lock_guard lock(shared_->mutex);
        // A cancel before resume has already set Completed, so such a task never reaches the
        // transfer queue.
        if (shared_->state != State::Suspended) return;
        shared_->state = State::Running;
    }
    transferQueue_->async([shared = shared_] {
        // A cancel that came while the block waited in the queue has already completed the task.
        if (shared->cancelled.load()) return;
        // Tasks resumed after cancelAllTasksForExit end as cancelled without touching libcurl.
        if (net::exiting().load()) {
            shared->finish({std::nullopt, std::nullopt, net::cancelledError()});
            return;
        }
        shared->finish(
            net::performTransfer(shared->url, shared->cancelled, shared->lowSpeedSeconds, shared->timeoutSeconds));
    });
}

void URLSessionDataTask::cancel() {
    shared_->cancelled.store(true);
    shared_->finish({std::nullopt, std::nullopt, net::cancelledError()});
}

void URLSession::cancelAllTasksForExit() { net::exiting().store(true); }

std::shared_ptr<URLSession> URLSession::sharedSession() {
    static const std::shared_ptr<URLSession> session = create("com.corvessa.URLSession.shared");
    return session;
}

std::shared_ptr<URLSession> URLSession::create(std::string label, double timeoutIntervalForRequest,
                                               double timeoutIntervalForResource) {
    return std::shared_ptr<URLSession>(new URLSession(label, timeoutIntervalForRequest, timeoutIntervalForResource));
}

namespace {

// Whole seconds in [1, one day]; NaN gives the default.
long wholeSeconds(double interval, double defaultInterval) {
    if (std::isnan(interval)) interval = defaultInterval;
    // Ceiling, then clamp: 0.2 gives 1, 30.5 gives 31, a negative value gives 1 and infinity gives
    // 86400.
    return long(std::clamp(std::ceil(interval), 1.0, 86400.0));
}

}  // namespace

URLSession::URLSession(const std::string& label, double timeoutIntervalForRequest, double timeoutIntervalForResource)
    : lowSpeedSeconds_(wholeSeconds(timeoutIntervalForRequest, kURLSessionDefaultTimeoutIntervalForRequest)),
      timeoutSeconds_(wholeSeconds(timeoutIntervalForResource, kURLSessionDefaultTimeoutIntervalForResource)),
      delegateQueue_(foundation::DispatchQueue::serial(label + ".delegateQueue")),
      transferQueue_(foundation::DispatchQueue::concurrent(label + ".transfers", 4)) {}

URLSessionDataTaskPtr URLSession::dataTaskWithURL(const foundation::URL& url, URLSessionDataTaskCompletion completion) {
    // nextIdentifier_ is atomic, so tasks made on different threads still get distinct
    // identifiers, counting from 1.
    auto shared = std::make_shared<URLSessionDataTask::Shared>(url, nextIdentifier_++, lowSpeedSeconds_,
                                                               timeoutSeconds_, delegateQueue_, std::move(completion));
    return URLSessionDataTaskPtr(new URLSessionDataTask(std::move(shared), transferQueue_));
}

}  // namespace platform
