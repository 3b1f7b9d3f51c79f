// A host running the module "Ambrelo" on the scripted platform for tests of
// the players as JavaScript sees them. Bundles report values with
// report(v); run() starts a bundle, js() evaluates more and drains, and
// advance() moves virtual time. Every status event's keys that a test does
// not name are left out of what it checks.
#pragma once

#include <gtest/gtest.h>

#include "platform/testing/ScriptedPlatform.h"
#include "sdk/HostFactory.h"
#include "tests/audio/AudioJsSupport.h"

namespace playertest {

using foundation::Dictionary;
using foundation::Value;

// Reports each event of name on object as [tag, body].
inline constexpr const char* kPlayerPrelude = R"JS(
globalThis.listen = (object, name, tag) => object.addListener(name, (body) => report([tag, body]));
)JS";

class PlayerJsTest : public ::testing::Test {
protected:
    PlayerJsTest() { audiojs::TestProbe::reports.clear(); }

    void run(const std::string& body) {
        h.start(hosttest::mainApp(std::string(audiojs::kPrelude) + kPlayerPrelude + body).c_str());
    }
    void js(const std::string& source) { h.evaluate(source); }
    void advance(int millis) { h.time.advance(std::chrono::milliseconds(millis)); }
    // What was reported since the last call.
    std::vector<Value> take() {
        auto values = audiojs::TestProbe::reports.values();
        audiojs::TestProbe::reports.clear();
        return values;
    }
    // The [tag, body] reports with that tag, bodies only.
    static std::vector<Value> tagged(const std::vector<Value>& reports, const std::string& tag) {
        std::vector<Value> bodies;
        for (const auto& r : reports) {
            auto* pair = r.asArray();
            if (pair && pair->size() == 2 && (*pair)[0] == Value(tag)) bodies.push_back((*pair)[1]);
        }
        return bodies;
    }
    // body restricted to keys.
    static Value pick(const Value& body, const std::vector<std::string>& keys) {
        Dictionary out;
        for (const auto& k : keys)
            if (auto* v = body.find(k)) out[k] = *v;
        return Value(out);
    }

    platform::testing::ScriptedPlatform platform;
    hosttest::Harness<sdk::HostFactory, sdk::HostFactoryDelegate> h;
};

}  // namespace playertest
