// A loop-back HTTP server for tests: serves registered bodies with Range
// support on 127.0.0.1 (an ephemeral port), answers 404 for other paths,
// records every request with its headers, and lets a test hold, cut or
// never end a delivery. Requests are answered on the server's own threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Value.h"

namespace httplib {
class Server;
}

namespace testsupport {

class HttpServer {
public:
    struct Request {
        std::string path;
        std::multimap<std::string, std::string> headers;
        std::string header(const std::string& name) const;  // case-insensitive; empty when absent
    };
    static constexpr std::chrono::milliseconds kTricklePause{100};
    // How a body is delivered.
    struct Delivery {
        size_t holdAt = SIZE_MAX;  // stop sending at this offset until release()
        size_t dropAt = SIZE_MAX;  // close the connection at this offset
        size_t trickleBytes = 0;   // send this many bytes at a time, kTricklePause apart
        size_t icyInterval = 0;    // ICY metadata every n bytes (to clients asking for it)
        std::string icyTitle;
    };

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The content type follows the path's extension when none is given.
    void serve(const std::string& path, std::string body);
    void serve(const std::string& path, std::string body, Delivery delivery, std::string contentType = {});
    void serve(const std::string& path, const foundation::Data& body, const std::string& contentType = {});
    // Answers a body that never ends, until the client goes away.
    void serveEndless(const std::string& path);
    // Answers 302 with a Location header.
    void redirect(const std::string& path, const std::string& location);
    // Requests to path wait, before any answer, until release().
    void hold(const std::string& path);
    // Lets held requests and deliveries go on.
    void release();
    // Whether a delivery waits at its holdAt offset now.
    bool holding() const;
    // Blocks until a request for path has arrived (and is being answered).
    void waitForRequest(const std::string& path);

    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;
    int requestCount(const std::string& path) const;
    // Whether a delivery of path went on to its last bytes (a client that
    // went away before never gets that far).
    bool deliveredToTheEnd(const std::string& path) const;

private:
    struct Route;
    // Replaces path's route, keeping whether it is held.
    void setRoute(const std::string& path, Route route);
    // Blocks until release() or the server stops; false when it stops.
    bool waitForRelease();
    // Waits kTricklePause; false when the server stops meanwhile.
    bool tricklePause();

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Route>> routes_;
    std::vector<Request> requests_;
    std::vector<std::string> deliveredToTheEnd_;
    bool released_ = false;
    bool stopping_ = false;
    bool heldNow_ = false;
};

}  // namespace testsupport
