// The bridge to a Linux desktop's media controls (MPRIS over the D-Bus
// session bus). While it runs, the now-playing dictionary is shown there
// and the controls' requests press the remote commands, as the system's
// own controls would.
//
// It works on a bus thread of its own (a GLib main context), so no caller
// ever waits for the bus: start() returns at once, the properties are read
// from a snapshot taken when the dictionary was set, and requests reach the
// command handlers on the main queue. With no session bus it does nothing
// and everything stays in-process.
//
//   auto mediaControls = platform::mpris::MprisBridge::start();
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/KeyValueObserving.h"
#include "platform/MPNowPlayingInfoCenter.h"
#include "platform/MPRemoteCommandCenter.h"

namespace platform::mpris {

// The bus name asked for first; when it is taken, ".instance<pid>" is added.
inline constexpr const char* kMprisBusName = "org.mpris.MediaPlayer2.corvessa";

class MprisBridge {
public:
    struct Options {
        // Defaults: MPNowPlayingInfoCenter::defaultCenter() and
        // MPRemoteCommandCenter::sharedCommandCenter().
        std::shared_ptr<MPNowPlayingInfoCenter> nowPlayingInfoCenter;
        std::shared_ptr<MPRemoteCommandCenter> remoteCommandCenter;
    };

    // Starts the bridge when a session bus is named by the environment
    // (or its socket is in the runtime directory); otherwise returns a
    // bridge that does nothing: no thread, no error. Connecting, exporting
    // and owning the name happen on the bus thread afterwards; a bus that
    // cannot be reached ends that thread quietly.
    static std::unique_ptr<MprisBridge> start(Options options);
    static std::unique_ptr<MprisBridge> start() { return start(Options{}); }

    // Stops it.
    ~MprisBridge();
    MprisBridge(const MprisBridge&) = delete;
    MprisBridge& operator=(const MprisBridge&) = delete;

    // Stops following the centres, gives up the bus name and joins the bus
    // thread. Idempotent.
    void stop();

    // Whether a bus thread was started and not stopped.
    bool isRunning() const { return thread_.joinable(); }
    // The bus name owned, once it is owned (and until stop).
    std::optional<std::string> busName() const;

    struct Shared;

private:
    MprisBridge() = default;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    struct Observation {
        std::shared_ptr<foundation::Observable> object;
        foundation::ObservationToken token;
    };
    std::vector<Observation> observations_;
};

}  // namespace platform::mpris
