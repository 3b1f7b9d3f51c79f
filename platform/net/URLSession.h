// URLSession: data tasks that fetch the contents of a URL over libcurl
// (http, https and file URLs; redirects are followed to http and https
// only, so a remote server can never make a task read a local file; a file
// URL must name a regular file, so a device or a pipe is never read).
//
// A task is created suspended; resume() starts it once. Its completion runs
// exactly once, on the session's callback queue (a serial dispatch queue),
// with the data and the response on success, or with an error: the URL
// session error codes of platform/MediaTypes.h, NSURLErrorCancelled after
// cancel(). An HTTP error status is not an error: the body and the status
// code arrive as for any other response.
//
// Transfers run as blocks of the session's transfer queue, so draining all
// dispatch queues also waits for every started transfer and its completion.
// cancel() completes the task at once; a transfer already running stops at
// the next progress check of libcurl and its result is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Dispatch.h"
#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/MediaTypes.h"

namespace platform {

// URL session error codes not among the media layer's.
inline constexpr int64_t NSURLErrorHTTPTooManyRedirects = -1007;
inline constexpr int64_t NSURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr int64_t NSURLErrorSecureConnectionFailed = -1200;

// A data task keeps its whole body in memory: a longer body ends the task
// with NSURLErrorDataLengthExceedsMaximum, so a source that never ends
// cannot take all memory.
inline constexpr size_t kURLSessionMaximumBodyBytes = size_t(64) << 20;

// A transfer that moves fewer than kURLSessionLowSpeedBytesPerSecond for a
// session's whole timeoutIntervalForRequest (a server that stalls or
// trickles), or that runs longer than its timeoutIntervalForResource in all
// (a server that sends just fast enough and never ends), ends with
// NSURLErrorTimedOut, so it cannot hold a transfer worker for ever. Any
// network that works at all moves a kilobyte a second; five minutes fetch
// an image of several megabytes over a slow mobile link.
inline constexpr long kURLSessionLowSpeedBytesPerSecond = 1024;
inline constexpr double kURLSessionDefaultTimeoutIntervalForRequest = 30;
inline constexpr double kURLSessionDefaultTimeoutIntervalForResource = 300;

// What the server (or the file system) answered.
struct URLResponse {
    foundation::URL url;                  // after redirects
    int64_t statusCode = 0;               // HTTP status; 0 for file URLs
    std::optional<std::string> mimeType;  // the Content-Type, when given
};

using URLSessionDataTaskCompletion = std::function<void(
    std::optional<foundation::Data> data, std::optional<URLResponse> response, std::optional<NSError> error)>;

class URLSessionDataTask {
public:
    enum class State { Suspended, Running, Completed };

    URLSessionDataTask(const URLSessionDataTask&) = delete;
    URLSessionDataTask& operator=(const URLSessionDataTask&) = delete;

    const foundation::URL& originalURL() const;
    uint64_t taskIdentifier() const;
    State state() const;

    // Starts the transfer; later calls, and calls after cancel(), do nothing.
    void resume();
    // Completes the task with NSURLErrorCancelled unless it has completed.
    void cancel();

    struct Shared;

private:
    friend class URLSession;
    URLSessionDataTask(std::shared_ptr<Shared> shared, foundation::DispatchQueuePtr transferQueue)
        : shared_(std::move(shared)), transferQueue_(std::move(transferQueue)) {}

    std::shared_ptr<Shared> shared_;
    foundation::DispatchQueuePtr transferQueue_;
};

using URLSessionDataTaskPtr = std::shared_ptr<URLSessionDataTask>;

class URLSession {
public:
    // The process-wide session (created on first use, never released).
    static std::shared_ptr<URLSession> sharedSession();
    // A session of its own, with its own callback and transfer queues.
    // timeoutIntervalForRequest: seconds (at least 1) a transfer may go
    // below the low-speed limit before it times out; timeoutIntervalForResource:
    // seconds (at least 1) a transfer may take in all.
    static std::shared_ptr<URLSession> create(
        std::string label, double timeoutIntervalForRequest = kURLSessionDefaultTimeoutIntervalForRequest,
        double timeoutIntervalForResource = kURLSessionDefaultTimeoutIntervalForResource);

    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // A suspended task for url.
    URLSessionDataTaskPtr dataTaskWithURL(const foundation::URL& url, URLSessionDataTaskCompletion completion);

    // The serial queue on which completions run.
    const foundation::DispatchQueuePtr& delegateQueue() const { return delegateQueue_; }

    // For the process's exit: every task of every session, running or not
    // yet started, ends as cancelled, and later tasks end so at once. A
    // server that trickles could otherwise hold the exit's drain of the
    // transfer queues for as long as it keeps sending.
    static void cancelAllTasksForExit();

private:
    URLSession(const std::string& label, double timeoutIntervalForRequest, double timeoutIntervalForResource);

    const long lowSpeedSeconds_;
    const long timeoutSeconds_;
    foundation::DispatchQueuePtr delegateQueue_;
    foundation::DispatchQueuePtr transferQueue_;
    std::atomic<uint64_t> nextIdentifier_{1};
};

}  // namespace platform
