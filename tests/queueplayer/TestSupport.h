// Helpers of the queue player module's tests: images made at test time, a
// loop-back HTTP server, a recorder of the module's events, the answer of
// one promise method, and the module fixture on the scripted platform.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Value.h"
#include "platform/testing/ScriptedPlatform.h"
#include "queueplayer/NativeVerdimoImpl.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ScratchDir.h"

#include "tests/support/ValuePrinting.h"

namespace queueplayer::testsupport {

// A PNG of the given pixel size.
foundation::Data pngData(int width, int height);

using ::testsupport::ScratchDir;

using LoopbackServer = ::testsupport::HttpServer;

// Keeps every event the module sends, in order.
class EventRecorder final : public NativeVerdimoImplDelegate {
public:
    void sendEventWithName(const std::string& name, const foundation::Value& body) override;

    std::vector<std::string> names() const;
    std::vector<foundation::Value> bodies(const std::string& name) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, foundation::Value>> events_;
};

// The answer of one promise method.
struct Answer {
    bool resolved = false;
    foundation::Value value;  // what it resolved with
    std::string code;         // what it rejected with
    std::string message;

    bool rejected(const std::string& expectedCode, const std::string& expectedMessage) const {
        return !resolved && code == expectedCode && message == expectedMessage;
    }
};

// Calls method with a resolve and a reject and checks that exactly one of
// them was called, once, before it returned.
Answer call(const std::function<void(const Resolve&, const Reject&)>& method);

// A track dictionary.
foundation::Dictionary track(const std::string& url, const std::string& title = {});
foundation::Array tracks(const std::vector<std::string>& urls);

// The module implementation on the scripted platform, with its events recorded.
class ModuleFixture : public ::testing::Test {
protected:
    ModuleFixture();
    ~ModuleFixture() override;

    void advance(double ms) { platform.advance(foundation::milliseconds(ms)); }
    void drain() { platform.drain(); }
    // Scripted media at each url: seconds long, 50 ms to load.
    void addSongs(const std::vector<std::string>& urls, double seconds);
    // setupPlayer with config; fails the test unless it resolves.
    void setUpPlayer(const foundation::Dictionary& config = {});
    // The URLs of the queued tracks, in order.
    std::vector<std::string> queueUrls();

    platform::testing::ScriptedPlatform platform;
    std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
    std::shared_ptr<NativeVerdimoImpl> impl;
};

}  // namespace queueplayer::testsupport
