// The audio module "Ambrelo": free-standing audio players, playlists,
// recorders and microphone streams for the JavaScript application, the
// audio mode and activation of the shared audio session, the recording
// permission and preloading.
//
// The module keeps its live objects in one AudioComponentRegistry and keeps
// them consistent with what happens to the shared session: interruptions
// pause (or, with duckOthers, duck) what plays and pause what records; a
// lost output device pauses the players; a media-services reset
// re-applies the audio mode and resets recorders and players; entering the
// background pauses what the mode does not keep running, and the return to
// the foreground resumes exactly what was paused then.
//
// Threads: the module SDK calls functions and hooks on its threads, the
// session posts its notifications on any thread, and the deferred
// deactivation runs on a global queue. One (recursive) mutex serialises
// everything that touches the module's fields, so each handler runs to its
// end before another changes them. The registry has its own queue.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioRecords.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"
#include "platform/AVAudioSession.h"
#include "sdk/Module.h"

namespace audio {

class Playable;

class AudioModule : public sdk::Module {
public:
    static constexpr const char* kModuleName = "Ambrelo";

    explicit AudioModule(std::shared_ptr<sdk::AppContext> appContext);
    ~AudioModule() override;

    sdk::ModuleDefinition definition() override;

    // ---- session handling ----
    virtual void setupInterruptionHandling();
    virtual void handleAudioSessionInterruption(const foundation::Notification& notification);
    virtual void handleInterruptionBegan();
    virtual void handleInterruptionEnded(uint64_t options);
    virtual void handleAudioSessionRouteChange(const foundation::Notification& notification);
    virtual void handleMediaServicesReset(const foundation::Notification& notification);
    virtual void reconfigureAudioSession();
    virtual void resumeInterruptedPlayers();
    virtual void pauseAllPlayers();
    virtual void resumeAllPlayers();
    virtual void pauseAllRecorders();
    virtual void resumeAllRecorders();
    // Validates the mode, stores it, updates the recorders and sets the
    // session's category. Throws InvalidAudioModeException or
    // AudioSessionErrorException.
    virtual void setAudioMode(const AudioMode& mode);

    // ---- operations the module's classes call ----
    // Throws AudioPermissionsException unless the microphone is granted.
    void checkPermissions() const;
    // The caches folder (none, cache) or the documents folder; throws
    // sdk::AppContextLostException without the file-system service.
    foundation::URL recordingDirectory(const std::optional<RecordingDirectory>& directory) const;
    // 100 ms later on the clock, off the caller's thread: deactivates the
    // session unless a playable plays, a recorder records or a stream
    // streams by then.
    void deactivateSession();

    // ---- module functions (also called directly by native tests) ----
    void setIsAudioActive(bool active);
    void preload(const AudioSource& source, double preferredForwardBufferDuration);
    void clearPreloadedSource(const AudioSource& source);
    void clearAllPreloadedSources();
    std::vector<std::string> getPreloadedSources() const;
    void onCreate();
    void onDestroy();
    void onAppEntersBackground();
    void onAppEntersForeground();

    const std::shared_ptr<AudioComponentRegistry>& registry() const { return registry_; }

    // Snapshot of the mode fields (tests, diagnostics).
    struct ModeState {
        bool shouldPlayInBackground = false;
        InterruptionMode interruptionMode = InterruptionMode::mixWithOthers;
        bool allowsRecording = false;
        bool allowsBackgroundRecording = false;
        platform::AVAudioSessionCategoryOptions sessionOptions = 0;
        std::optional<AudioMode> lastConfiguredMode;
    };
    ModeState modeState() const;

    static constexpr const char* kReactivateFailed = "Failed to reactivate audio session: ";
    static constexpr const char* kReconfigureFailed =
        "Failed to reconfigure audio session after media services reset: ";
    static constexpr const char* kDeactivateFailed = "Failed to deactivate audio session: ";

private:
    static void printDiagnostic(const char* text, const std::string& description);
    // Ducked volumes go back whatever the mode is now.
    void restoreDuckedVolumes();
    void pauseRecordersForSession();
    // Pauses or ducks a playable for the interruption under way and notes it
    // for the interruption's end.
    void interrupt(Playable& playable);
    void resumeRecordersPausedBySession();

    const std::shared_ptr<AudioComponentRegistry> registry_;

    mutable std::recursive_mutex mutex_;
    bool shouldPlayInBackground_ = false;
    InterruptionMode interruptionMode_ = InterruptionMode::mixWithOthers;
    std::set<std::string> interruptedPlayers_;
    // Those of interruptedPlayers_ that the interruption paused (the others
    // it ducked, and they kept playing), with their count of the app's plays
    // and pauses at that moment.
    std::map<std::string, uint64_t> pausedByInterruption_;
    std::map<std::string, float> playerVolumes_;
    // Between an interruption's begin and its end.
    bool interruptionUnderway_ = false;
    // Between the background hook and the foreground hook.
    bool inBackground_ = false;
    bool allowsRecording_ = false;
    bool allowsBackgroundRecording_ = false;
    platform::AVAudioSessionCategoryOptions sessionOptions_ = 0;
    std::optional<AudioMode> lastConfiguredMode_;
    // Recorders the module itself paused (interruption, background): the
    // only ones it starts again.
    std::set<std::string> recordersPausedBySession_;
    bool observing_ = false;
};

}  // namespace audio
