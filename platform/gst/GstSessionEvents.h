// Real session events on a desktop. The sound server's requests and the
// output devices' comings and goings become the shared audio session's
// notifications:
//  - a cork request (GStreamer's audio sinks post it as a request-state
//    message: PAUSED to cork, PLAYING to uncork) begins an interruption
//    when the first sink is corked and ends it, with should-resume, when
//    the last one is uncorked;
//  - the output device in use (the default one, while audio goes to a
//    device) disappearing is a route change, old device unavailable;
//  - every output disappearing and one coming back is a sound server
//    restart: a media-services reset.
// The capture devices' changes refresh the session's available inputs.
//
// SessionEventMapper holds the rules and no threads, so tests feed it
// synthetic events. The notifications are posted from one serial queue,
// never from a bus thread: a handler that pauses a player must not wait on
// the thread that reported the event.
#pragma once

#include <gst/gst.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::gst {

class SessionEventMapper {
public:
    // InterruptionLost: the last corked sink went with its pipeline, so no
    // uncork will end the interruption; it ends without a resume.
    enum class Event {
        InterruptionBegan,
        InterruptionEnded,
        InterruptionLost,
        OldDeviceUnavailable,
        MediaServicesReset
    };

    struct OutputDevice {
        std::string id;
        bool isDefault = false;
    };

    // sink identifies the element that asked, owner what holds it (both
    // compared, never dereferenced).
    std::vector<Event> requestState(const void* sink, GstState state, const void* owner = nullptr);
    // The owner's sinks are gone: corked ones no longer count (a later sink,
    // also one at the same address, starts afresh). When they were the last
    // corked ones, the interruption is lost.
    std::vector<Event> ownerGone(const void* owner);
    // outputInUse: whether audio goes to a device at all.
    std::vector<Event> outputRemoved(const OutputDevice& device, bool outputInUse);
    std::vector<Event> outputAdded(const OutputDevice& device);

private:
    std::map<const void*, const void*> corked_;  // sink -> owner
    std::set<std::string> outputs_;
    bool serverGone_ = false;
};

// The renderers' bus hook: request-state messages feed the process's
// mapper; other messages are ignored. Any thread.
void handleRendererBusMessage(GstMessage* message, const void* renderer);
// The renderer's pipeline, with its sink, is gone.
void rendererPipelineGone(const void* renderer);

// Publishes the capture inputs on the session and starts watching the
// devices (on a thread of its own, until stopSessionEvents). Calls after the
// first, or after stopSessionEvents, do nothing.
void startSessionEvents();
// Stops the device watch and waits for the session notifications already on
// their way; later ones are dropped. For the end of the process, before its
// statics go: nothing is posted to the session after it returns.
void stopSessionEvents();

}  // namespace platform::gst
