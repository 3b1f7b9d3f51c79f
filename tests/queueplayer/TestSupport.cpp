/*
 * Backs the queue player tests with PNG bytes encoded in memory, a recorder of module events and
 * call(), which turns a resolve/reject method into an Answer while checking it answered exactly
 * once. ModuleFixture builds the module on the scripted platform with the recorder as its
 * delegate; tests drive it through call() and then drain() or advance() the platform before
 * reading the events or the queue.
 */
#include "tests/queueplayer/TestSupport.h"

#include <stb_image_write.h>

namespace queueplayer::testsupport {

namespace fs = std::filesystem;

foundation::Data pngData(int width, int height) {
    // Mid-grey RGB, three bytes per pixel; the size_t casts keep width * height from being
    // multiplied as int.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3, 0x80);
    foundation::Data png;
    // stb_image_write hands the PNG over in pieces through the callback, which appends each piece
    // to png; the last argument is the row stride in bytes.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<foundation::Data*>(context);
            auto* bytes = static_cast<uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, width, height, 3, pixels.data(), width * 3);
    return png;
}

void EventRecorder::sendEventWithName(const std::string& name, const foundation::Value& body) {
    // Locked because the module may send events from other threads while a test reads them.
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, body);
}

std::vector<std::string> EventRecorder::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, body] : events_) out.push_back(name);
    return out;
}

// Bodies of one event name, in the order they were sent.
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
    // Both callbacks count into calls, so a method that answers twice, or not at all before
    // returning, fails the later EXPECT.
    method(
        [&](const foundation::Value& value) {
            ++calls;
            answer.resolved = true;
            answer.value = value;
        },
        [&](const std::string& code, const std::string& message, const foundation::Value& error) {
            // A rejection leaves resolved false, which Answer::rejected relies on.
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
    // Drops the module before draining, so the drain also runs whatever is still queued after the
    // module is gone.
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
    // A non-array answer gives an empty list, and an entry without a string url shows as "?".
    if (const auto* queue = answer.value.asArray()) {
        for (const auto& entry : *queue) {
            const auto* url = entry["url"].asString();
            urls.push_back(url ? *url : "?");
        }
    }
    return urls;
}

}  // namespace queueplayer::testsupport
