// The media player object that the desktop's media controls talk to:
// /org/mpris/MediaPlayer2 with the interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player. Properties come from the now-playing
// tracker and the remote commands' enabled flags; methods press the remote
// commands. Lives on the bus thread: registered, asked and published there
// only.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/MPRemoteCommandCenter.h"
#include "platform/mpris/ArtworkFile.h"
#include "platform/mpris/NowPlayingTracker.h"

namespace platform::mpris {

inline constexpr const char* kMprisObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The track id that stands for no track.
inline constexpr const char* kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// The object path naming track number track (0: no track).
std::string trackIdPath(uint64_t track);

class MprisObject {
public:
    MprisObject(GDBusConnection* connection, std::shared_ptr<NowPlayingTracker> tracker,
                std::shared_ptr<MPRemoteCommandCenter> commandCenter, std::filesystem::path artworkDirectory);
    // Unregisters the object.
    ~MprisObject();
    MprisObject(const MprisObject&) = delete;
    MprisObject& operator=(const MprisObject&) = delete;

    // Exports both interfaces; false with error set when the path is taken.
    bool registerObject(GError** error);

    // Tells the bus what changed since the last call: PropertiesChanged
    // with the changed values of the player (Position never: listeners
    // extrapolate it), then Seeked when the elapsed time jumped.
    void publishChanges();

private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* property, GError** error, gpointer self);
    static gboolean onSetProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                  const char* property, GVariant* value, GError** error, gpointer self);

    void playerMethod(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    GVariant* rootProperty(const std::string& name) const;
    // A new floating value, or null for an unknown name.
    GVariant* playerProperty(const std::string& name, const NowPlayingSnapshot& snapshot);
    GVariant* metadata(const NowPlayingSnapshot& snapshot);

    GDBusConnection* connection_;
    std::shared_ptr<NowPlayingTracker> tracker_;
    std::shared_ptr<MPRemoteCommandCenter> commandCenter_;
    ArtworkFile artwork_;
    GDBusNodeInfo* introspection_ = nullptr;
    guint rootRegistration_ = 0;
    guint playerRegistration_ = 0;
    // The values of the signalled properties as last published.
    std::map<std::string, GVariant*> published_;
};

}  // namespace platform::mpris
