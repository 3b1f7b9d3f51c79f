// One blocking libcurl transfer of a URL's contents, for URLSession's
// transfer queue.
#pragma once

#include <atomic>
#include <optional>

#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/MediaTypes.h"
#include "platform/net/URLSession.h"

namespace platform::net {

struct TransferResult {
    std::optional<foundation::Data> data;
    std::optional<URLResponse> response;
    std::optional<NSError> error;
};

// Fetches url. Returns early, with NSURLErrorCancelled, once cancelled
// becomes true (libcurl checks it at every progress report), and with
// NSURLErrorTimedOut after lowSpeedSeconds below the session's low-speed
// limit or timeoutSeconds in all.
TransferResult performTransfer(const foundation::URL& url, const std::atomic<bool>& cancelled, long lowSpeedSeconds,
                               long timeoutSeconds);

NSError cancelledError();

// Set once the process exits: running transfers stop at their next
// progress report, as if cancelled.
std::atomic<bool>& exiting();

}  // namespace platform::net
