/*
 * Keeps the process-wide backend and its factory in one function-local slot under one mutex;
 * current() makes the backend lazily, and setCurrent can replace it or clear it.
 */
#include "platform/MediaBackend.h"

#include <mutex>

namespace platform {
namespace {

struct BackendSlot {
    std::mutex mutex;
    std::shared_ptr<MediaBackend> current;
    std::function<std::shared_ptr<MediaBackend>()> factory;
};

BackendSlot& slot() {
    static BackendSlot s;
    return s;
}

}  // namespace

std::shared_ptr<MediaBackend> MediaBackend::current() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // The factory runs under the lock, so concurrent first calls build one backend; a null result
    // leaves the slot empty for the next call.
    if (!s.current && s.factory) s.current = s.factory();
    return s.current;
}

void MediaBackend::setCurrent(std::shared_ptr<MediaBackend> backend) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.current = std::move(backend);
}

void MediaBackend::setDefaultFactory(std::function<std::shared_ptr<MediaBackend>()> factory) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.factory = std::move(factory);
}

}  // namespace platform
