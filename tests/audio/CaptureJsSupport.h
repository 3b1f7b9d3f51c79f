// Runs bundles against the module "Ambrelo" with the scripted capture
// backend on virtual time: recordings are takes of the scripted backend,
// the stream's input delivers what a test hands it. JavaScript reports
// values with report(v); events are collected by the bundle itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioModule.h"
#include "foundation/Uuid.h"
#include "platform/testing/ScriptedCapture.h"
#include "platform/testing/ScriptedPlatform.h"
#include "sdk/FileSystem.h"
#include "sdk/HostFactory.h"
#include "tests/audio/AudioJsSupport.h"

namespace capturejs {

// Beside the common prelude, events: every event of an object passed to
// listen(obj, names) as {event, ...body}.
inline constexpr const char* kCapturePrelude = R"JS(
globalThis.events = [];
globalThis.listen = (obj, names) => names.forEach((n) => obj.addListener(n, (b) => events.push({ event: n, ...b })));
globalThis.sleep = (ms) => new Promise((r) => setTimeout(r, ms));
)JS";

// Element i of an array value (a shared null when there is none).
inline const foundation::Value& at(const foundation::Value& v, size_t i) {
    static const foundation::Value none;
    const auto* array = v.asArray();
    return array && i < array->size() ? (*array)[i] : none;
}

class CaptureJsTest : public ::testing::Test {
protected:
    CaptureJsTest() {
        audiojs::TestProbe::reports.clear();
        platform::CaptureBackend::setCurrent(capture);
        platform::testing::ScriptedSession::setRecordPermission(platform::AVAudioSessionRecordPermission::Granted);
    }
    ~CaptureJsTest() override {
        h.factory.reset();
        h.time.drain();
        platform::CaptureBackend::setCurrent(nullptr);
    }

    // Starts the bundle with its files in a folder of this test, then runs
    // body; its timers run as the test advances time.
    void start(const std::string& body) {
        h.start(hosttest::mainApp(std::string(audiojs::kPrelude) + kCapturePrelude).c_str());
        h.factory->appContext()->setFileSystem(files);
        h.evaluate(body);
    }
    std::vector<foundation::Value> reports() const { return audiojs::TestProbe::reports.values(); }
    static foundation::Value error(const char* code, const std::string& message) {
        return foundation::Value(foundation::Dictionary{{"code", code}, {"message", message}});
    }
    // The audio module's registry of what JavaScript made, to reach the
    // native objects behind them; null before the module is loaded.
    std::shared_ptr<audio::AudioComponentRegistry> registry() const {
        auto module = std::dynamic_pointer_cast<audio::AudioModule>(h.factory->appContext()->module("Ambrelo"));
        return module ? module->registry() : nullptr;
    }
    // The caches folder the module records into.
    std::filesystem::path recordings() const { return std::filesystem::path(files->cachesDirectory()) / "Ambrelo"; }

    // Documents and caches in a folder of its own, removed with the test.
    struct TestFiles : sdk::FileSystem {
        std::filesystem::path root = foundation::temporaryDirectory() / ("capture-" + foundation::newUuidString());
        ~TestFiles() override {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
        std::string documentDirectory() const override { return (root / "Documents").string(); }
        std::string cachesDirectory() const override { return (root / "Caches").string(); }
    };

    platform::testing::ScriptedPlatform platform;
    hosttest::Harness<sdk::HostFactory, sdk::HostFactoryDelegate> h;
    std::shared_ptr<TestFiles> files = std::make_shared<TestFiles>();
    std::shared_ptr<platform::testing::ScriptedCaptureBackend> capture =
        std::make_shared<platform::testing::ScriptedCaptureBackend>();
};

}  // namespace capturejs
