// Finds out why an HTTP source failed when GStreamer only says that its
// stream errored: connects to the host again (resolution and TCP connect)
// and reads the network monitor. Runs asynchronously on the calling
// thread's default main context.
#pragma once

#include <functional>
#include <memory>

#include <gio/gio.h>

#include "foundation/Url.h"
#include "platform/MediaTypes.h"

namespace platform::gst {

class HttpDiagnosis {
public:
    // Starts the diagnosis of url; done gets the error once, later, on the
    // thread-default context of the calling thread.
    HttpDiagnosis(const foundation::URL& url, std::function<void(NSError)> done);
    // Cancels: done is not called afterwards.
    ~HttpDiagnosis();
    HttpDiagnosis(const HttpDiagnosis&) = delete;
    HttpDiagnosis& operator=(const HttpDiagnosis&) = delete;

private:
    GCancellable* cancellable_;
    GSocketClient* client_;
};

}  // namespace platform::gst
