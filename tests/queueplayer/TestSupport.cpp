#include "tests/queueplayer/TestSupport.h"

#include <httplib.h>
#include <stb_image_write.h>

#include <atomic>
#include <fstream>


namespace queueplayer::testsupport {

namespace fs = std::filesystem;

foundation::Data pngData(int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3, 0x80);
    foundation::Data png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<foundation::Data*>(context);
            auto* bytes = static_cast<uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, width, height, 3, pixels.data(), width * 3);
    return png;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        ++counts_[request.path];
        changed_.notify_all();
        auto it = routes_.find(request.path);
        if (it == routes_.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        Route route = it->second;
        if (route.held) changed_.wait(lock, [this] { return released_; });
        response.status = route.status;
        if (route.endless) {
            response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, '\0');
                return sink.write(chunk.data(), chunk.size());
            });
            return;
        }
        if (!route.location.empty()) response.set_header("Location", route.location);
        response.set_content(std::string(route.body.begin(), route.body.end()), route.contentType);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() {
    release();
    server_->stop();
    thread_.join();
}

void LoopbackServer::serve(const std::string& path, foundation::Data body, const std::string& contentType) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{200, std::move(body), contentType, {}, false};
}

void LoopbackServer::serveEndless(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{200, {}, "application/octet-stream", {}, false, true};
}

void LoopbackServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{302, {}, "text/plain", location, false};
}

void LoopbackServer::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_[path].held = true;
}

void LoopbackServer::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void LoopbackServer::waitForRequest(const std::string& path) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return counts_[path] > 0; });
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

void EventRecorder::sendEventWithName(const std::string& name, const foundation::Value& body) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, body);
}

std::vector<std::string> EventRecorder::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, body] : events_) out.push_back(name);
    return out;
}

std::vector<foundation::Value> EventRecorder::bodies(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<foundation::Value> out;
    for (const auto& [n, body] : events_) {
        if (n == name) out.push_back(body);
    }
    return out;
}

void EventRecorder::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

Answer call(const std::function<void(const Resolve&, const Reject&)>& method) {
    Answer answer;
    int calls = 0;
    method(
        [&](const foundation::Value& value) {
            ++calls;
            answer.resolved = true;
            answer.value = value;
        },
        [&](const std::string& code, const std::string& message, const foundation::Value& error) {
            ++calls;
            answer.code = code;
            answer.message = message;
            EXPECT_TRUE(error.isNull()) << "rejections carry no error object";
        });
    EXPECT_EQ(calls, 1) << "a method answers exactly once, before it returns";
    return answer;
}

foundation::Dictionary track(const std::string& url, const std::string& title) {
    foundation::Dictionary dictionary{{"url", url}};
    if (!title.empty()) dictionary["title"] = title;
    return dictionary;
}

foundation::Array tracks(const std::vector<std::string>& urls) {
    foundation::Array out;
    for (const auto& url : urls) out.emplace_back(track(url));
    return out;
}

ModuleFixture::ModuleFixture() {
    impl = NativeVerdimoImpl::create();
    impl->setDelegate(events);
}

ModuleFixture::~ModuleFixture() {
    impl.reset();
    drain();
}

void ModuleFixture::addSongs(const std::vector<std::string>& urls, double seconds) {
    for (const auto& url : urls) {
        platform::testing::ScriptedMedia media;
        media.duration = seconds;
        media.loadDelay = foundation::milliseconds(50);
        platform.addMedia(url, media);
    }
}

void ModuleFixture::setUpPlayer(const foundation::Dictionary& config) {
    auto answer = call([&](auto& resolve, auto& reject) { impl->setupPlayer(config, resolve, reject); });
    ASSERT_TRUE(answer.resolved) << answer.code;
}

std::vector<std::string> ModuleFixture::queueUrls() {
    auto answer = call([&](auto& resolve, auto& reject) { impl->getQueue(resolve, reject); });
    std::vector<std::string> urls;
    if (const auto* queue = answer.value.asArray()) {
        for (const auto& entry : *queue) {
            const auto* url = entry["url"].asString();
            urls.push_back(url ? *url : "?");
        }
    }
    return urls;
}

}  // namespace queueplayer::testsupport
