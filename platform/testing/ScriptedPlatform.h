// Test fixture: virtual time, the scripted media backend as the current
// backend, and the shared session, remote command centre and now-playing
// centre in their start state. Restores the previous backend when destroyed.
#pragma once

#include <memory>
#include <string>

#include "foundation/Dispatch.h"
#include "platform/testing/ScriptedBackend.h"
#include "platform/testing/ScriptedMedia.h"
#include "platform/testing/ScriptedRemote.h"
#include "platform/testing/ScriptedSession.h"

namespace platform::testing {

class ScriptedPlatform {
public:
    ScriptedPlatform();
    ~ScriptedPlatform();
    ScriptedPlatform(const ScriptedPlatform&) = delete;
    ScriptedPlatform& operator=(const ScriptedPlatform&) = delete;

    foundation::VirtualTime& time() { return time_; }
    ScriptedBackend& backend() { return *backend_; }
    void addMedia(const std::string& url, ScriptedMedia media) { backend_->addMedia(url, std::move(media)); }

    void advance(foundation::Duration d) { time_.advance(d); }
    void drain() { time_.drain(); }

private:
    foundation::VirtualTime time_;
    std::shared_ptr<ScriptedBackend> backend_;
};

}  // namespace platform::testing
