// A client of the session bus for the media-controls tests: its own
// connection, served on the test thread, that reads properties, calls
// methods, owns names and records the signals the player object sends.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace platform::mpris::testsupport {

// A received signal: its member name and its arguments.
struct Signal {
    std::string member;
    GVariant* arguments;  // owned by the probe
};

class BusProbe {
public:
    // Connects to $DBUS_SESSION_BUS_ADDRESS with a main context that becomes
    // the test thread's default while the probe lives.
    BusProbe();
    ~BusProbe();
    BusProbe(const BusProbe&) = delete;
    BusProbe& operator=(const BusProbe&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The property's value (owned by the caller), or null with error set.
    GVariant* get(const std::string& busName, const char* interface, const char* property,
                  std::string* error = nullptr);
    // Calls a method of the player object. Returns the D-Bus error name, or
    // "" on success.
    std::string call(const std::string& busName, const char* interface, const char* method,
                     GVariant* parameters = nullptr);
    // Asks for a name; whether it is now owned by the probe.
    bool ownName(const std::string& name);
    void releaseName(const std::string& name);
    bool nameHasOwner(const std::string& name);

    // Serves the probe's context (delivering signals) without blocking.
    void pump();
    // Serves the main queue and the probe until pred holds (generous bound).
    bool waitUntil(const std::function<bool()>& pred);

    // Signals from the player object so far, oldest first.
    const std::vector<Signal>& signals() const { return signals_; }
    void clearSignals();
    // The values under property in the PropertiesChanged signals so far,
    // printed in GVariant text form ("false", "'Paused'" ...).
    std::vector<std::string> changes(const char* property) const;

private:
    GVariant* callBus(const char* method, GVariant* parameters, const GVariantType* replyType);

    GMainContext* context_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint subscription_ = 0;
    std::vector<Signal> signals_;
};

// The string values of an a{sv} dictionary, for metadata checks (artists
// joined by ", ", numbers as decimal text).
std::optional<std::string> metadataText(GVariant* metadata, const char* key);

// Runs playerctl --player=corvessa with args; its standard output without
// the final newline, or none when it fails.
std::optional<std::string> playerctl(const std::vector<std::string>& args);

}  // namespace platform::mpris::testsupport
