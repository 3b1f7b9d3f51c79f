/*
 * Diagnoses an HTTP failure by opening a new TCP connection to the URL's host and port. The
 * outcome and the network monitor's availability are turned into an error, which is passed to
 * done. The constructor attaches a Pending record holding the callback to the socket client and
 * starts the connect. connected reads that record when the attempt finishes. The destructor
 * cancels, so a late completion finds the cancellable set and calls nothing.
 */
#include "platform/gst/HttpDiagnosis.h"

#include "platform/gst/GstErrors.h"

namespace platform::gst {

namespace {

constexpr guint kConnectTimeoutSeconds = 10;

// Lives as data on the socket client, so it goes with the client whether or
// not the completion ever runs (a context destroyed first drops it).
struct Pending {
    std::function<void(NSError)> done;
    std::string host;
    GCancellable* cancellable;
    ~Pending() { g_object_unref(cancellable); }
};

// A resolver error means the name did not resolve; timeouts and refusals are told apart; any other
// error counts as unreachable; no error means the server accepted.
ConnectionFailure failureOf(const GError* error) {
    if (!error) return ConnectionFailure::ServerAccepted;
    if (error->domain == G_RESOLVER_ERROR) return ConnectionFailure::HostNotFound;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return ConnectionFailure::TimedOut;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) return ConnectionFailure::Refused;
    return ConnectionFailure::Unreachable;
}

void connected(GObject* client, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GSocketConnection* connection = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(client), result, &error);
    if (connection) g_object_unref(connection);
    auto* pending = static_cast<Pending*>(g_object_get_data(client, "corvessa-pending"));
    if (pending && !g_cancellable_is_cancelled(pending->cancellable) && pending->done) {
        bool online = g_network_monitor_get_network_available(g_network_monitor_get_default());
        NSError nsError = errorForConnection(failureOf(error), online, pending->host);
        // The callback is moved out before it runs, so a second completion would find it empty and
        // call nothing.
        auto done = std::move(pending->done);
        g_clear_error(&error);
        done(std::move(nsError));
        return;
    }
    g_clear_error(&error);
}

}  // namespace

HttpDiagnosis::HttpDiagnosis(const foundation::URL& url, std::function<void(NSError)> done)
    : cancellable_(g_cancellable_new()), client_(g_socket_client_new()) {
    g_socket_client_set_timeout(client_, kConnectTimeoutSeconds);
    g_object_set_data_full(G_OBJECT(client_), "corvessa-pending",
                           new Pending{std::move(done), url.host(), G_CANCELLABLE(g_object_ref(cancellable_))},
                           [](gpointer data) { delete static_cast<Pending*>(data); });
    // Without an explicit port, https uses 443 and any other scheme 80.
    guint16 defaultPort = url.scheme() == "https" ? 443 : 80;
    guint16 port = url.port() ? static_cast<guint16>(*url.port()) : defaultPort;
    g_socket_client_connect_to_host_async(client_, url.host().c_str(), port, cancellable_, &connected, nullptr);
}

HttpDiagnosis::~HttpDiagnosis() {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    // The pending connection holds its own reference until it completes.
    g_object_unref(client_);
}

}  // namespace platform::gst
