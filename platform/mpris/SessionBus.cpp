/*
 * Takes a non-empty environment address as it stands; otherwise runtimeDir/bus must exist as a
 * socket, and its escaped path becomes a unix:path= address.
 */
#include "platform/mpris/SessionBus.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <gio/gio.h>

namespace platform::mpris {

std::optional<std::string> sessionBusAddress(const char* envAddress, const char* runtimeDir) {
    if (envAddress && *envAddress) return std::string(envAddress);
    if (!runtimeDir || !*runtimeDir) return std::nullopt;
    const auto socket = std::filesystem::path(runtimeDir) / "bus";
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    if (!std::filesystem::is_socket(socket, error)) return std::nullopt;
    // The path goes into a D-Bus address, where ',', ';', '=' and '%' mean
    // something.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

std::optional<std::string> sessionBusAddress() {
    return sessionBusAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
}

}  // namespace platform::mpris
