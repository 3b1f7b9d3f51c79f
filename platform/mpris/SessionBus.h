// Where the session bus is: the address the environment names, else the
// per-user socket in the runtime directory. No bus is started on demand
// (no autolaunch): without one the media controls simply stay in-process.
#pragma once

#include <optional>
#include <string>

namespace platform::mpris {

// envAddress: $DBUS_SESSION_BUS_ADDRESS; runtimeDir: $XDG_RUNTIME_DIR (either
// may be null). None when neither leads to a bus.
std::optional<std::string> sessionBusAddress(const char* envAddress, const char* runtimeDir);
// The same, from this process's environment.
std::optional<std::string> sessionBusAddress();

}  // namespace platform::mpris
