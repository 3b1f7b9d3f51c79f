/*
 * Serves the exported player object through GLib's GDBus. registerObject parses the introspection
 * XML and registers both interfaces at one path with one vtable; the static callbacks get the
 * object back from the user data and branch on the interface name. It then records the current
 * values of the signalled properties in published_. publishChanges compares fresh values with that
 * record, emits PropertiesChanged for those that differ and then Seeked for any jump the tracker
 * reports. Property reads take a new tracker snapshot on every call, and method calls become
 * presses on the command center. The object holds its own reference on the connection and owns
 * every value in published_.
 */
#include "platform/mpris/MprisObject.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "foundation/Clock.h"
#include "platform/mpris/MprisCommands.h"

namespace platform::mpris {
namespace {

// Rate and Volume are declared readwrite here, but onSetProperty refuses every write to them.
constexpr const char* kIntrospectionXml = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// The trailing nullptr ends each list, because g_variant_new_strv is given a length of -1.
constexpr const char* kSupportedUriSchemes[] = {"file", "http", "https", nullptr};
constexpr const char* kSupportedMimeTypes[] = {"audio/mpeg", "audio/mp4",   "audio/aac",  "audio/x-m4a",
                                               "audio/ogg",  "audio/opus",  "audio/flac", "audio/x-flac",
                                               "audio/wav",  "audio/x-wav", "audio/webm", nullptr};

// The player properties that change and are signalled when they do.
constexpr const char* kSignalledProperties[] = {"PlaybackStatus", "Metadata", "Rate",    "CanGoNext", "CanGoPrevious",
                                                "CanPlay",        "CanPause", "CanSeek", "CanControl"};

// Rounds to the nearest microsecond: 1.5 s gives 1500000.
int64_t micros(double seconds) { return foundation::truncateToInt64(std::round(seconds * 1e6)); }

// Track texts come from media tags and scripts: the bus carries only valid
// UTF-8, so anything else is repaired rather than refused.
GVariant* utf8String(const std::string& text) {
    // g_utf8_make_valid returns a new copy with invalid sequences replaced; g_variant_new_string
    // copies it, so the copy is freed straight away.
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    GVariant* value = g_variant_new_string(valid);
    g_free(valid);
    return value;
}

foundation::TimePoint now() { return foundation::Clock::current()->now(); }

}  // namespace

std::string trackIdPath(uint64_t track) {
    // Example: track 3 gives "/corvessa/track/3", and track 0 gives the no-track path.
    return track == 0 ? kNoTrackPath : "/corvessa/track/" + std::to_string(track);
}

// Takes its own reference on the connection, which the destructor gives back. The artwork file
// name carries the process id.
MprisObject::MprisObject(GDBusConnection* connection, std::shared_ptr<NowPlayingTracker> tracker,
                         std::shared_ptr<MPRemoteCommandCenter> commandCenter, std::filesystem::path artworkDirectory)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))),
      tracker_(std::move(tracker)),
      commandCenter_(std::move(commandCenter)),
      artwork_(artworkDirectory, "artwork-" + std::to_string(getpid())) {
    removeLeftoverArtwork(artworkDirectory, "artwork");
}

MprisObject::~MprisObject() {
    // An id of 0 means that interface was never registered, so a half-finished registerObject is
    // undone here as well.
    if (rootRegistration_) g_dbus_connection_unregister_object(connection_, rootRegistration_);
    if (playerRegistration_) g_dbus_connection_unregister_object(connection_, playerRegistration_);
    for (auto& [name, value] : published_) g_variant_unref(value);
    if (introspection_) g_dbus_node_info_unref(introspection_);
    g_object_unref(connection_);
}

bool MprisObject::registerObject(GError** error) {
    static const GDBusInterfaceVTable vtable = {
        &MprisObject::onMethodCall, &MprisObject::onGetProperty, &MprisObject::onSetProperty, {}};
    // On failure GLib has set error; nothing registered so far is rolled back here, and the
    // destructor cleans it up.
    introspection_ = g_dbus_node_info_new_for_xml(kIntrospectionXml, error);
    if (!introspection_) return false;
    rootRegistration_ = g_dbus_connection_register_object(
        connection_, kMprisObjectPath, g_dbus_node_info_lookup_interface(introspection_, kRootInterface), &vtable, this,
        nullptr, error);
    if (!rootRegistration_) return false;
    playerRegistration_ = g_dbus_connection_register_object(
        connection_, kMprisObjectPath, g_dbus_node_info_lookup_interface(introspection_, kPlayerInterface), &vtable,
        this, nullptr, error);
    if (!playerRegistration_) return false;
    const auto snapshot = tracker_->snapshot();
    // Sinking turns each floating value into a full reference owned by published_. This baseline
    // means the first publishChanges reports only real changes.
    for (const char* name : kSignalledProperties) published_[name] = g_variant_ref_sink(playerProperty(name, snapshot));
    // Drops any jump recorded before export, so the first publishChanges does not send a Seeked
    // for it.
    tracker_->takeJump();
    return true;
}

void MprisObject::publishChanges() {
    const auto snapshot = tracker_->snapshot();
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    bool any = false;
    for (const char* name : kSignalledProperties) {
        GVariant* value = g_variant_ref_sink(playerProperty(name, snapshot));
        // operator[] inserts null for a name not yet published, and a null entry always counts as
        // changed.
        GVariant*& last = published_[name];
        if (last && g_variant_equal(last, value)) {
            g_variant_unref(value);
            continue;
        }
        if (last) g_variant_unref(last);
        last = value;
        // The builder takes its own reference; published_ keeps the one from the sink above.
        g_variant_builder_add(&changed, "{sv}", name, value);
        any = true;
    }
    if (any) {
        // g_variant_new consumes the builder, while the else branch frees it. The invalidated list
        // is left empty, because every changed value is sent in full.
        g_dbus_connection_emit_signal(connection_, nullptr, kMprisObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
    } else {
        g_variant_builder_clear(&changed);
    }
    // Sent after PropertiesChanged, carrying the new position in microseconds.
    if (auto jump = tracker_->takeJump()) {
        g_dbus_connection_emit_signal(connection_, nullptr, kMprisObjectPath, kPlayerInterface, "Seeked",
                                      g_variant_new("(x)", micros(*jump)), nullptr);
    }
}

void MprisObject::onMethodCall(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    // Root interface calls (Raise, Quit) fall through to an empty reply.
    if (std::strcmp(interface, kPlayerInterface) == 0) {
        static_cast<MprisObject*>(self)->playerMethod(method, parameters, invocation);
        return;
    }
    // Raise and Quit: the player can do neither (CanRaise and CanQuit are
    // false), so they do nothing.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void MprisObject::playerMethod(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
    static const std::map<std::string, Transport, std::less<>> transports = {
        {"Play", Transport::Play}, {"Pause", Transport::Pause}, {"PlayPause", Transport::PlayPause},
        {"Stop", Transport::Stop}, {"Next", Transport::Next},   {"Previous", Transport::Previous}};
    if (auto it = transports.find(method); it != transports.end()) {
        // The playing flag comes from a fresh snapshot's status, so PlayPause picks pause only
        // while the rate is above 0.
        pressTransport(commandCenter_, it->second, std::strcmp(tracker_->snapshot().playbackStatus(), "Playing") == 0);
    } else if (std::strcmp(method, "Seek") == 0) {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        const auto snapshot = tracker_->snapshot();
        // Offset arrives in microseconds (10000000 is 10 s). It is applied to the position
        // extrapolated to now, and duration is passed on for the past-the-end rule.
        pressSeek(commandCenter_, snapshot.position(now()), double(offset) / 1e6, snapshot.duration);
    } else if (std::strcmp(method, "SetPosition") == 0) {
        const char* trackId = nullptr;
        gint64 position = 0;
        // "&o" borrows the path from parameters rather than copying it.
        g_variant_get(parameters, "(&ox)", &trackId, &position);
        // Only for the current track, and only within it.
        const auto snapshot = tracker_->snapshot();
        // Example: duration 200 s allows up to 200000000 µs, so 250000000 is refused. With no
        // known duration, any non-negative position passes.
        const bool withinTrack = position >= 0 && (!snapshot.duration || position <= micros(*snapshot.duration));
        // A request naming an earlier track is ignored, yet still answered with success below.
        if (snapshot.present && trackIdPath(snapshot.track) == trackId && withinTrack) {
            pressChangePosition(commandCenter_, double(position) / 1e6);
        }
    } else {
        // Only OpenUri reaches this branch; it returns early so the invocation is not answered
        // twice.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "Corvessa does not open URIs");
        return;
    }
    // Answers success whether or not a command was pressed.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* MprisObject::onGetProperty(GDBusConnection*, const char*, const char*, const char* interface,
                                     const char* property, GError** error, gpointer self) {
    auto* object = static_cast<MprisObject*>(self);
    GVariant* value = std::strcmp(interface, kPlayerInterface) == 0
                          ? object->playerProperty(property, object->tracker_->snapshot())
                          : object->rootProperty(property);
    // A null value with error set lets GDBus reply with the unknown-property error.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
    return value;
}

gboolean MprisObject::onSetProperty(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                    GVariant*, GError** error, gpointer) {
    // Rate and Volume are shown, not set: the player's rate belongs to the
    // application and its volume to the system mixer.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", property);
    // Every write is refused, whatever the property or value.
    return FALSE;
}

GVariant* MprisObject::rootProperty(const std::string& name) const {
    if (name == "CanQuit" || name == "CanRaise" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (name == "Identity") return g_variant_new_string("Corvessa");
    if (name == "SupportedUriSchemes") return g_variant_new_strv(kSupportedUriSchemes, -1);
    if (name == "SupportedMimeTypes") return g_variant_new_strv(kSupportedMimeTypes, -1);
    return nullptr;
}

GVariant* MprisObject::playerProperty(const std::string& name, const NowPlayingSnapshot& snapshot) {
    if (name == "PlaybackStatus") return g_variant_new_string(snapshot.playbackStatus());
    if (name == "Metadata") return metadata(snapshot);
    if (name == "Rate") return g_variant_new_double(snapshot.displayRate());
    // Volume is fixed at 1.0.
    if (name == "Volume") return g_variant_new_double(1.0);
    // Position is computed live on each read and never kept in published_.
    if (name == "Position") return g_variant_new_int64(micros(snapshot.position(now())));
    // Recomputed from the command center on each read, so the Can* flags follow enabled state and
    // handlers as they stand.
    const auto can = capabilitiesOf(*commandCenter_);
    const std::map<std::string, bool, std::less<>> flags = {
        {"CanGoNext", can.canGoNext}, {"CanGoPrevious", can.canGoPrevious},
        {"CanPlay", can.canPlay},     {"CanPause", can.canPause},
        {"CanSeek", can.canSeek},     {"CanControl", can.canControl}};
    if (auto it = flags.find(name); it != flags.end()) return g_variant_new_boolean(it->second);
    return nullptr;
}

GVariant* MprisObject::metadata(const NowPlayingSnapshot& snapshot) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // The track id is always present, even for no track; the other entries appear only when the
    // snapshot has them.
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                          g_variant_new_object_path(trackIdPath(snapshot.track).c_str()));
    if (snapshot.duration) {
        g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(micros(*snapshot.duration)));
    }
    if (snapshot.title) g_variant_builder_add(&builder, "{sv}", "xesam:title", utf8String(*snapshot.title));
    if (snapshot.artist) {
        GVariant* artist = utf8String(*snapshot.artist);
        // xesam:artist is a list of strings, so the single artist is wrapped in a one-element
        // array.
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_array(G_VARIANT_TYPE_STRING, &artist, 1));
    }
    if (snapshot.album) g_variant_builder_add(&builder, "{sv}", "xesam:album", utf8String(*snapshot.album));
    // artUrl is added only when artwork_.show yields a URL for the snapshot's artwork.
    if (auto url = artwork_.show(snapshot.artwork)) {
        g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(url->c_str()));
    }
    return g_variant_builder_end(&builder);
}

}  // namespace platform::mpris
