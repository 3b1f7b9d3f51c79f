// Shared pieces of the shell tests: a subscriber that records and answers
// as told, and a temporary main bundle holding a JavaScript bundle.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sdk/AppDelegateSubscriber.h"

namespace shell::testing {

class RecordingSubscriber final : public sdk::AppDelegateSubscriber {
public:
    explicit RecordingSubscriber(bool answer, std::function<void(const std::string&)> record = {})
        : answer_(answer), record_(std::move(record)) {}

    bool didFinishLaunchingWithOptions(platform::UIApplication&, const platform::LaunchOptions&) override {
        note("launch");
        return answer_;
    }
    bool openURL(platform::UIApplication&, const foundation::URL& url, const foundation::Dictionary&) override {
        note("subscriber openURL " + url.absoluteString());
        return answer_;
    }
    bool continueUserActivity(platform::UIApplication&, const platform::NSUserActivity&,
                              const platform::RestorationHandler& handler) override {
        note("subscriber activity");
        if (handler) handler(std::nullopt);
        return answer_;
    }

private:
    void note(const std::string& what) {
        if (record_) record_(what);
    }
    bool answer_;
    std::function<void(const std::string&)> record_;
};

// A folder made the main bundle while alive, holding main.jsbundle with the
// given source (none: no bundle at all).
class TemporaryMainBundle {
public:
    explicit TemporaryMainBundle(const std::optional<std::string>& bundleSource);
    ~TemporaryMainBundle();
    TemporaryMainBundle(const TemporaryMainBundle&) = delete;
    TemporaryMainBundle& operator=(const TemporaryMainBundle&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path bundleFile() const { return path_ / "main.jsbundle"; }

private:
    std::filesystem::path path_;
};

}  // namespace shell::testing
