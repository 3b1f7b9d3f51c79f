/*
 * Keeps the process-wide capture backend in one mutex-guarded slot. current() builds the backend
 * from the default factory when none is set, and setCurrent and setDefaultFactory replace either
 * one under the same lock. currentInputUID reads the audio session's present route.
 */
#include "platform/CaptureBackend.h"

#include <mutex>

#include "platform/AVAudioSession.h"

namespace platform {
namespace {

struct BackendSlot {
    std::mutex mutex;
    std::shared_ptr<CaptureBackend> current;
    std::function<std::shared_ptr<CaptureBackend>()> factory;
};

// A function-local static, built on first use, so the slot exists before any backend call reaches
// it.
BackendSlot& slot() {
    static BackendSlot s;
    return s;
}

}  // namespace

std::shared_ptr<CaptureBackend> CaptureBackend::current() {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    // The factory runs under the lock, so concurrent first calls build one backend. A factory that
    // returns null leaves the slot empty, and the next call tries it again.
    if (!s.current && s.factory) s.current = s.factory();
    return s.current;
}

void CaptureBackend::setCurrent(std::shared_ptr<CaptureBackend> backend) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.current = std::move(backend);
}

void CaptureBackend::setDefaultFactory(std::function<std::shared_ptr<CaptureBackend>()> factory) {
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    s.factory = std::move(factory);
}

std::string currentInputUID() {
    auto route = AVAudioSession::sharedInstance()->currentRoute();
    // An empty input list and a null first port both give "".
    return route.inputs.empty() || !route.inputs.front() ? std::string() : route.inputs.front()->UID();
}

}  // namespace platform
