// The platform's side of the shared audio session: what the system does to
// the session and announces through its notifications (posted through the
// default notification centre, sender the session, on the calling thread).
// The desktop backend drives it from real events (platform/gst/
// GstSessionEvents.h); tests drive it through platform/testing/
// ScriptedSession.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/AVAudioSession.h"

namespace platform {

class AVAudioSessionEvents {
public:
    // Another application took the audio: the session is deactivated first.
    static void postInterruptionBegan();
    // options: the AVAudioSessionInterruptionOptionKey value; none leaves
    // the key out.
    static void postInterruptionEnded(std::optional<uint64_t> options);
    static void postRouteChange(AVAudioSessionRouteChangeReason reason);
    // The sound server restarted: the session is back at its start state
    // (inactive, solo ambient, default mode, no options, no preferences).
    static void postMediaServicesReset();
    // The capture inputs changed: the session's snapshot becomes inputs and
    // a preferred input that is gone is cleared. When an input joined (a uid
    // the snapshot did not have), a route change with the reason
    // NewDeviceAvailable follows, as for a newly plugged device, so that
    // callers that looked earlier learn of it. Inputs that leave are not
    // announced.
    static void setAvailableInputs(std::vector<AVAudioSessionPortDescriptionPtr> inputs);
};

}  // namespace platform
