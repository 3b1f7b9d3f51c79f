#include "platform/MPNowPlayingInfoCenter.h"

namespace platform {

std::shared_ptr<MPNowPlayingInfoCenter> MPNowPlayingInfoCenter::defaultCenter() {
    // Never destroyed: queues still running as the process exits may reach it.
    static const auto* center = new std::shared_ptr<MPNowPlayingInfoCenter>(std::make_shared<MPNowPlayingInfoCenter>());
    return *center;
}

std::optional<foundation::Dictionary> MPNowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(std::optional<foundation::Dictionary> info) {
    // Writers from two threads report in the order they stored, so what
    // observers heard last is what the centre holds.
    std::lock_guard order(writeMutex_);
    foundation::Value value = info ? foundation::Value(*info) : foundation::Value();
    {
        std::lock_guard lock(mutex_);
        info_ = std::move(info);
    }
    didChangeValueForKey("nowPlayingInfo", value);
}

foundation::Value MPNowPlayingInfoCenter::valueForKey(const std::string& keyPath) const {
    if (keyPath != "nowPlayingInfo") return {};
    std::lock_guard lock(mutex_);
    return info_ ? foundation::Value(*info_) : foundation::Value();
}

}  // namespace platform
