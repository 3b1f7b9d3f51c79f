/*
 * Runs an httplib server on a background thread and answers every GET from a path-to-route map
 * guarded by one mutex. Each request is logged first. Its route is then copied out as a shared
 * pointer, so a handler keeps the route it found even if a test replaces it meanwhile. Depending
 * on the route, the handler answers an error or redirect, an endless stream of zeros, an
 * ICY-interleaved stream, or a ranged body whose delivery can hold, drop or trickle. One condition
 * variable wakes request waiters, held handlers and trickle pauses, and the destructor sets
 * stopping_ so that each of these gives up.
 */
#include "tests/support/HttpServer.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>

namespace testsupport {
namespace {

std::string contentTypeOf(const std::string& path) {
    if (path.ends_with(".wav")) return "audio/x-wav";
    if (path.ends_with(".mp3")) return "audio/mpeg";
    if (path.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

// One ICY metadata block: a length byte (in 16-byte units), then the text
// padded with NULs.
std::string icyBlock(const std::string& title) {
    std::string text = "StreamTitle='" + title + "';";
    // Rounds up to whole 16-byte units. Title "A" gives the 16-byte text StreamTitle='A'; in one
    // unit with no padding, while an empty title gives 15 bytes padded to 16 with one NUL.
    size_t blocks = (text.size() + 15) / 16;
    text.resize(blocks * 16, '\0');
    return std::string(1, char(blocks)) + text;
}

// This is the upper bound on bytes per content-provider call: a 40000-byte body goes out as 16384,
// 16384 and 7232 when nothing else limits it.
constexpr size_t kChunk = 16 * 1024;

}  // namespace

// A shared route is replaced, never edited. A status other than 200 means an error or redirect
// answer, endless overrides body and delivery, and held makes each request wait for release()
// before answering.
struct HttpServer::Route {
    int status = 200;
    std::string body;
    std::string contentType;
    std::string location;
    Delivery delivery;
    bool held = false;
    bool endless = false;
};

// This is a linear scan that returns the first strcasecmp match in the multimap's order, so
// "content-type" finds "Content-Type".
std::string HttpServer::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {
    server_->set_keep_alive_max_count(1000);
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::shared_ptr<Route> found;
        {
            std::lock_guard lock(mutex_);
            // The request is logged before the route lookup, so unknown paths still count in
            // requests() and requestCount(), and the notify wakes waitForRequest as soon as the
            // request arrives.
            requests_.push_back({request.path, {request.headers.begin(), request.headers.end()}});
            changed_.notify_all();
            auto it = routes_.find(request.path);
            // Copying the shared_ptr under the lock keeps this route alive for the whole answer
            // even if setRoute replaces it.
            if (it != routes_.end()) found = it->second;
        }
        if (!found) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        // A held route waits here before any header is set; if the server stops meanwhile, the
        // handler returns with the response untouched.
        if (found->held && !waitForRelease()) return;
        if (found->status != 200) {
            response.status = found->status;
            if (!found->location.empty()) response.set_header("Location", found->location);
            response.set_content(found->body, found->contentType);
            return;
        }
        // The status stays unset: httplib answers 200 or, for a Range request, 206.
        if (found->endless) {
            // Each call writes the same 64 KiB of zeros and returns the write result, so the
            // stream ends only when a write fails.
            response.set_chunked_content_provider(found->contentType, [](size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, '\0');
                return sink.write(chunk.data(), chunk.size());
            });
            return;
        }
        const Delivery& delivery = found->delivery;
        // Interleaving needs both a nonzero interval and the request header Icy-MetaData: 1; any
        // other client gets the plain ranged body below.
        if (delivery.icyInterval && request.get_header_value("Icy-MetaData") == "1") {
            response.set_header("icy-metaint", std::to_string(delivery.icyInterval));
            response.set_chunked_content_provider(
                "audio/mpeg", [found, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                    const std::string& body = found->body;
                    size_t n = std::min(found->delivery.icyInterval, body.size() - sent);
                    sink.write(body.data() + sent, n);
                    sent += n;
                    if (n == found->delivery.icyInterval) {
                        std::string block = icyBlock(found->delivery.icyTitle);
                        sink.write(block.data(), block.size());
                    }
                    if (sent >= body.size()) sink.done();
                    return true;
                });
            return;
        }
        response.set_content_provider(
            found->body.size(), found->contentType,
            [this, found, path = request.path](size_t offset, size_t length, httplib::DataSink& sink) {
                const Delivery& d = found->delivery;
                // Returning false ends the delivery, so with dropAt 1000 the bytes 0 to 999 go out
                // and nothing at or past the offset is written.
                if (offset >= d.dropAt) return false;
                // heldNow_ is true only while this provider waits, which is what holding()
                // reports.
                if (offset >= d.holdAt) {
                    {
                        std::lock_guard lock(mutex_);
                        heldNow_ = true;
                    }
                    bool goOn = waitForRelease();
                    {
                        std::lock_guard lock(mutex_);
                        heldNow_ = false;
                    }
                    if (!goOn) return false;
                }
                // Before holdAt, a chunk stops exactly at holdAt so the next call starts there and
                // waits; past it there is no cap. With holdAt 20000 and a 40000-byte body, the
                // calls send 16384, then 3616, then wait.
                size_t limit = offset < d.holdAt ? d.holdAt : SIZE_MAX;
                size_t n = std::min({kChunk, length, limit - offset, d.dropAt - offset});
                if (d.trickleBytes) {
                    // A call at offset 0 sends at once, and any other call first waits
                    // kTricklePause. With trickleBytes 100, a 300-byte body takes about 200 ms.
                    if (offset > 0 && !tricklePause()) return false;
                    n = std::min(n, d.trickleBytes);
                }
                // The path is recorded before the final write, so a client that is still connected
                // when the last bytes are reached counts, and one that left earlier never does.
                if (offset + n == found->body.size()) {
                    std::lock_guard lock(mutex_);
                    deliveredToTheEnd_.push_back(path);
                }
                return sink.write(found->body.data() + offset, n);
            });
    });
    // A client slowed down by a sanitizer on a busy machine may not read for
    // seconds; the library's five-second write timeout would then drop the
    // connection under it (a long body ending as "connection lost").
    server_->set_write_timeout(60, 0);
    // The system picks a free port here, and url() uses it from then on.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The socket already listens: requests queue until the loop accepts them.
    // A stop() before the loop runs would be lost, so wait until it does.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        // Setting and broadcasting stopping_ before stop() makes handlers blocked in
        // waitForRelease or tricklePause return false rather than wait for a release.
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    thread_.join();
}

bool HttpServer::waitForRelease() {
    std::unique_lock lock(mutex_);
    // When both flags are set, stopping wins and the result is false.
    changed_.wait(lock, [this] { return released_ || stopping_; });
    return !stopping_;
}

bool HttpServer::tricklePause() {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns the predicate's value, so true means stopping and the
    // pause reports false; a plain timeout continues.
    return !changed_.wait_for(lock, kTricklePause, [this] { return stopping_; });
}

void HttpServer::setRoute(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    // Requests being answered share the old route: replace it, never change it.
    auto& slot = routes_[path];
    // Holding survives replacement: a serve() after hold() keeps the path held, and setRoute never
    // clears the flag.
    route.held = route.held || (slot && slot->held);
    slot = std::make_shared<Route>(std::move(route));
}

void HttpServer::serve(const std::string& path, std::string body) { serve(path, std::move(body), Delivery()); }

void HttpServer::serve(const std::string& path, std::string body, Delivery delivery, std::string contentType) {
    Route route;
    route.body = std::move(body);
    route.contentType = contentType.empty() ? contentTypeOf(path) : std::move(contentType);
    route.delivery = std::move(delivery);
    setRoute(path, std::move(route));
}

void HttpServer::serve(const std::string& path, const foundation::Data& body, const std::string& contentType) {
    serve(path, std::string(body.begin(), body.end()), Delivery(), contentType);
}

void HttpServer::serveEndless(const std::string& path) {
    Route route;
    route.contentType = "application/octet-stream";
    route.endless = true;
    setRoute(path, std::move(route));
}

void HttpServer::redirect(const std::string& path, const std::string& location) {
    Route route;
    route.status = 302;
    route.contentType = "text/plain";
    route.location = location;
    setRoute(path, std::move(route));
}

void HttpServer::hold(const std::string& path) {
    Route route;
    {
        std::lock_guard lock(mutex_);
        // Copying the current route lets hold keep its body and delivery; an unknown path becomes
        // a held, empty 200 route.
        if (auto it = routes_.find(path); it != routes_.end()) route = *it->second;
    }
    route.held = true;
    setRoute(path, std::move(route));
}

void HttpServer::release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

bool HttpServer::holding() const {
    std::lock_guard lock(mutex_);
    return heldNow_;
}

void HttpServer::waitForRequest(const std::string& path) {
    std::unique_lock lock(mutex_);
    // The whole log is checked, so a request from before the call returns at once. There is no
    // timeout, and stopping_ does not end the wait.
    changed_.wait(lock, [&] {
        return std::any_of(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; });
    });
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpServer::Request> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int HttpServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.path == path; }));
}

bool HttpServer::deliveredToTheEnd(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return std::find(deliveredToTheEnd_.begin(), deliveredToTheEnd_.end(), path) != deliveredToTheEnd_.end();
}

}  // namespace testsupport
