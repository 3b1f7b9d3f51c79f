/*
 * Gives tests a session-bus client of their own. The constructor makes a fresh main context the
 * thread default, connects to the address in the environment, and subscribes to every signal on
 * the player object path. Replies and signals are therefore dispatched only when that context is
 * iterated by pump or waitUntil. Signals pile up in signals_, each holding a reference to its
 * arguments, until clearSignals or the destructor drops them; changes reads the PropertiesChanged
 * entries out of that list. Property reads, method calls and name requests are synchronous calls
 * on the same connection, and two free helpers turn metadata entries into text and run playerctl.
 */
#include "tests/mpris/BusProbe.h"

#include <cstdlib>

#include "foundation/Dispatch.h"

namespace platform::mpris::testsupport {
namespace {

// Every call and the signal subscription address this one object path; only the bus name varies
// per call.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";

// Signal callback whose user data is the probe's signals_ vector; the extra reference on arguments
// keeps them alive after the callback returns, and clearSignals drops it.
void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant* arguments,
              gpointer signals) {
    static_cast<std::vector<Signal>*>(signals)->push_back({member, g_variant_ref(arguments)});
}

}  // namespace

// The context is pushed before connecting so that the subscription made below dispatches in it.
// With no address, or a failed connection, the probe stays unconnected and connected() reports
// false.
BusProbe::BusProbe() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return;
    // Opens a private connection instead of the process-wide session singleton, so the probe's
    // traffic and signal dispatch stay apart from the code under test; the message-bus flag makes
    // it register with the bus and get a unique name.
    connection_ =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (!connection_) return;
    subscription_ = g_dbus_connection_signal_subscribe(connection_, nullptr, nullptr, nullptr, kPath, nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, &onSignal, &signals_, nullptr);
}

// Unsubscribes and closes first, then iterates the context until nothing is pending, so callbacks
// already queued run before clearSignals frees every recorded argument. The pop must match the
// constructor's push on the same thread.
BusProbe::~BusProbe() {
    if (connection_) {
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    while (g_main_context_iteration(context_, FALSE)) {}
    clearSignals();
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
}

// Calls Properties.Get with the reply checked to be a single variant, then unwraps it and returns
// the inner value with its own reference while releasing the reply. On failure the GError message
// goes to error, if one was given.
GVariant* BusProbe::get(const std::string& busName, const char* interface, const char* property, std::string* error) {
    GError* failure = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, busName.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
    if (!reply) {
        if (error) *error = failure->message;
        g_error_free(failure);
        return nullptr;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

// Any reply counts as success and is discarded. On failure the remote D-Bus error name is
// preferred, e.g. org.freedesktop.DBus.Error.NotSupported, falling back to the local message when
// the error did not come from the peer.
std::string BusProbe::call(const std::string& busName, const char* interface, const char* method,
                           GVariant* parameters) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, busName.c_str(), kPath, interface, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
    if (reply) {
        g_variant_unref(reply);
        return "";
    }
    gchar* remote = g_dbus_error_get_remote_error(failure);
    std::string name = remote ? remote : failure->message;
    g_free(remote);
    g_error_free(failure);
    return name;
}

// A call to the bus itself; its reply (owned by the caller) or null.
GVariant* BusProbe::callBus(const char* method, GVariant* parameters, const GVariantType* replyType) {
    // No error is collected: a failed call just yields null.
    return g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
                                       -1, nullptr, nullptr);
}

// The do-not-queue flag makes a taken name fail at once instead of waiting in line. Only the
// primary-owner reply (1) counts, so a name this connection already holds also reports false.
bool BusProbe::ownName(const std::string& name) {
    constexpr guint32 kDoNotQueue = 0x4, kPrimaryOwner = 1;
    GVariant* reply = callBus("RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"));
    if (!reply) return false;
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    return code == kPrimaryOwner;
}

void BusProbe::releaseName(const std::string& name) {
    // The reply, if any, is dropped; whether the name was really released is not checked.
    if (GVariant* reply = callBus("ReleaseName", g_variant_new("(s)", name.c_str()), nullptr)) g_variant_unref(reply);
}

bool BusProbe::nameHasOwner(const std::string& name) {
    GVariant* reply = callBus("NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"));
    // A failed call reads as not owned.
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

void BusProbe::pump() {
    // Non-blocking iteration: dispatches whatever is ready and returns once nothing is pending, so
    // signals already received get appended to signals_.
    while (g_main_context_iteration(context_, FALSE)) {}
}

bool BusProbe::waitUntil(const std::function<bool()>& pred) {
    // pred is checked only after pumping, so a signal that has arrived is recorded before it is
    // looked at; 30 seconds bounds the wait.
    return foundation::MainLoop::runUntil(
        [&] {
            pump();
            return pred();
        },
        foundation::seconds(30));
}

void BusProbe::clearSignals() {
    // Drops the reference onSignal took on each argument tuple before forgetting the entries.
    for (auto& signal : signals_) g_variant_unref(signal.arguments);
    signals_.clear();
}

// A PropertiesChanged carries (interface, changed a{sv}, invalidated names), and child 1 is the
// dictionary. A property in several signals yields one entry each, in arrival order, e.g.
// {"'Playing'", "'Paused'"}; a name that is only invalidated contributes nothing.
std::vector<std::string> BusProbe::changes(const char* property) const {
    std::vector<std::string> values;
    for (const auto& signal : signals_) {
        if (signal.member != "PropertiesChanged") continue;
        GVariant* changed = g_variant_get_child_value(signal.arguments, 1);
        if (GVariant* value = g_variant_lookup_value(changed, property, nullptr)) {
            gchar* text = g_variant_print(value, FALSE);
            values.emplace_back(text);
            g_free(text);
            g_variant_unref(value);
        }
        g_variant_unref(changed);
    }
    return values;
}

// Returns none only when the key is absent; a value of any other type than string, object path,
// int64 or string array gives "". For example, ['A', 'B'] becomes "A, B" and the int64 643500000
// becomes "643500000".
std::optional<std::string> metadataText(GVariant* metadata, const char* key) {
    GVariant* value = g_variant_lookup_value(metadata, key, nullptr);
    if (!value) return std::nullopt;
    std::string text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        text = g_variant_get_string(value, nullptr);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
        text = std::to_string(g_variant_get_int64(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        // The strv array points into value's own strings, so only the array is freed, and value
        // must outlive the loop.
        const gchar** strings = g_variant_get_strv(value, nullptr);
        for (const gchar** s = strings; *s; ++s) text += (s == strings ? "" : ", ") + std::string(*s);
        g_free(strings);
    }
    g_variant_unref(value);
    return text;
}

std::optional<std::string> playerctl(const std::vector<std::string>& args) {
    // argv borrows the buffers of args, which must stay alive until g_spawn_sync returns; the
    // player option restricts playerctl to players of that name.
    std::vector<gchar*> argv = {const_cast<gchar*>("playerctl"), const_cast<gchar*>("--player=corvessa")};
    for (const auto& arg : args) argv.push_back(const_cast<gchar*>(arg.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    const bool ran =
        g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &out, nullptr, &status, nullptr);
    std::optional<std::string> result;
    // A nonzero exit or death by signal gives none; empty output gives "", and only one trailing
    // newline is removed.
    if (ran && g_spawn_check_wait_status(status, nullptr)) {
        result = out ? out : "";
        if (!result->empty() && result->back() == '\n') result->pop_back();
    }
    g_free(out);
    return result;
}

}  // namespace platform::mpris::testsupport
