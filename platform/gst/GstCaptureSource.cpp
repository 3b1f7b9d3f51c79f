/*
 * Chooses the source element for capture pipelines: a replaceable factory kept in a function-local
 * static behind a mutex, or, when none is set, the input port's own source.
 */
#include "platform/gst/GstCaptureSource.h"

#include <mutex>

#include "platform/gst/GstInputs.h"

namespace platform::gst {
namespace {

std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}

CaptureSourceFactory& factorySlot() {
    static CaptureSourceFactory f;
    return f;
}

}  // namespace

GstElement* makeCaptureSource(const std::string& uid) {
    CaptureSourceFactory factory;
    {
        std::lock_guard lock(factoryMutex());
        // Copied out under the lock, so the factory runs unlocked and may itself call
        // setCaptureSourceFactory without deadlock.
        factory = factorySlot();
    }
    return factory ? factory(uid) : makeInputSource(uid);
}

void setCaptureSourceFactory(CaptureSourceFactory factory) {
    std::lock_guard lock(factoryMutex());
    factorySlot() = std::move(factory);
}

}  // namespace platform::gst
