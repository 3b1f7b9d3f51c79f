// A now-playing centre that keeps every dictionary pushed to it (none for a
// clear), for tests of whatever drives the engine's now-playing controller.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "engine/NowPlayingInfoController.h"

namespace testsupport {

class RecordingInfoCenter : public engine::NowPlayingInfoCenter {
public:
    std::optional<foundation::Dictionary> nowPlayingInfo() const override {
        std::lock_guard lock(mutex_);
        return pushes_.empty() ? std::nullopt : pushes_.back();
    }
    void setNowPlayingInfo(std::optional<foundation::Dictionary> info) override {
        std::lock_guard lock(mutex_);
        pushes_.push_back(std::move(info));
    }
    std::vector<std::optional<foundation::Dictionary>> pushes() const {
        std::lock_guard lock(mutex_);
        return pushes_;
    }
    // The value of key in the latest push; null when absent.
    foundation::Value current(const char* key) const {
        auto info = nowPlayingInfo();
        return info ? foundation::Value(*info)[key] : foundation::Value();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::optional<foundation::Dictionary>> pushes_;
};

}  // namespace testsupport
