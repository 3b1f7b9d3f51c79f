/*
 * Defines the module's JavaScript functions and lifecycle hooks, and leaves the storage of its
 * objects to the shared registry_. definition binds each exported function and hook to a member,
 * then lets the class builders add the player, playlist, recorder and stream classes, passing them
 * the registry or the module. The permission functions go through the app context's permissions
 * service and reject with a fixed code when it is missing. The background and foreground hooks
 * hold mutex_ while they read the mode fields and decide what to pause or resume. Preloading keys
 * system players by the absolute string of the source URL.
 */
#include "audio/AudioModule.h"

#include "audio/AudioExceptions.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioPlayerClasses.h"
#include "audio/AudioPlaylist.h"
#include "audio/AudioRecorder.h"
#include "audio/AudioRecordingRequester.h"
#include "audio/AudioStream.h"
#include "audio/AudioUtils.h"
#include "audio/CaptureClasses.h"
#include "platform/AVAudioApplication.h"
#include "platform/AVQueuePlayer.h"
#include "sdk/AppContext.h"

namespace audio {
namespace {

using platform::AVAudioSession;

// This code is returned in the rejection when appContext() or its permissions service is missing.
constexpr const char* kNoPermissionsCode = "ERR_APP_CONTEXT_LOST";
constexpr const char* kNoPermissionsMessage =
    "Recording permissions are unavailable: the app context has no permissions service";

// Registers a new shell object of a class whose functions arrive later.
template <typename T>
std::shared_ptr<T> makeRegistered(const std::shared_ptr<AudioComponentRegistry>& registry) {
    auto object = std::make_shared<T>();
    object->setOwningRegistry(registry);
    registry->add(object);
    return object;
}

}  // namespace

AudioModule::AudioModule(std::shared_ptr<sdk::AppContext> appContext)
    : sdk::Module(std::move(appContext)), registry_(std::make_shared<AudioComponentRegistry>()) {}

// Observers registered as this are dropped here, so no notification reaches a destroyed module
// even if onDestroy never ran.
AudioModule::~AudioModule() { foundation::NotificationCenter::defaultCenter().removeObserver(this); }

sdk::ModuleDefinition AudioModule::definition() {
    sdk::ModuleDefinition d;
    d.name(kModuleName);
    // Each lambda captures this as a raw pointer, so the definition must not outlive the module.
    d.onCreate([this] { onCreate(); });
    d.asyncFunction("setAudioModeAsync", [this](AudioMode mode) { setAudioMode(mode); });
    d.asyncFunction("setIsAudioActiveAsync", [this](bool active) { setIsAudioActive(active); });
    d.asyncFunction("requestRecordingPermissionsAsync", [this](sdk::Promise promise) {
        auto context = appContext();
        auto permissions = context ? context->permissions() : nullptr;
        // return leaves the lambda right after rejecting, so the promise is settled once.
        if (!permissions) return promise.reject(kNoPermissionsCode, kNoPermissionsMessage);
        permissions->askForPermission<AudioRecordingRequester>(promise.resolver(), promise.rejecter());
    });
    d.asyncFunction("getRecordingPermissionsAsync", [this](sdk::Promise promise) {
        auto context = appContext();
        auto permissions = context ? context->permissions() : nullptr;
        if (!permissions) return promise.reject(kNoPermissionsCode, kNoPermissionsMessage);
        permissions->getPermission<AudioRecordingRequester>(promise.resolver(), promise.rejecter());
    });
    d.asyncFunction("preload", [this](AudioSource source, double duration) { preload(source, duration); });
    d.asyncFunction("clearPreloadedSource", [this](AudioSource source) { clearPreloadedSource(source); });
    d.asyncFunction("clearAllPreloadedSources", [this] { clearAllPreloadedSources(); });
    d.asyncFunction("getPreloadedSources", [this] { return getPreloadedSources(); });
    d.onDestroy([this] { onDestroy(); });
    d.onAppEntersBackground([this] { onAppEntersBackground(); });
    d.onAppEntersForeground([this] { onAppEntersForeground(); });

    auto registry = registry_;
    // Players get the module as a shared pointer, which make keeps weakly for deactivateSession.
    // The recorder and stream classes get the module by reference.
    defineAudioPlayerClass(d, registry, std::static_pointer_cast<AudioModule>(weak_from_this().lock()));
    defineAudioPlaylistClass(d, registry);
    defineAudioRecorderClass(d, *this);
    defineAudioStreamClass(d, *this);
    return d;
}

void AudioModule::onCreate() {
    // The recording requester is registered only when both the context and its permissions service
    // exist. Interruption handling is set up in either case.
    if (auto context = appContext()) {
        if (auto permissions = context->permissions()) {
            permissions->registerRequesters({std::make_shared<AudioRecordingRequester>()});
        }
    }
    setupInterruptionHandling();
}

void AudioModule::onDestroy() {
    // Both calls only queue barrier writes, so the registry may still be emptying after onDestroy
    // returns.
    registry_->removeAllPreloadedPlayers();
    registry_->removeAll();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // observing_ is a module field, so it changes only under mutex_.
    std::lock_guard lock(mutex_);
    observing_ = false;
}

void AudioModule::onAppEntersBackground() {
    std::lock_guard lock(mutex_);
    inBackground_ = true;
    // Whatever the mode lets keep running in the background is left alone. Everything else is
    // paused here and taken up again by the foreground hook.
    if (!shouldPlayInBackground_) pauseAllPlayers();
    if (!allowsBackgroundRecording_) pauseAllRecorders();
}

void AudioModule::onAppEntersForeground() {
    std::lock_guard lock(mutex_);
    inBackground_ = false;
    if (!shouldPlayInBackground_) {
        if (interruptionUnderway_) {
            // The interruption under way takes over what the background
            // paused: a ducking one lets it sound at half volume, another
            // keeps it paused, and its end resumes it.
            for (const auto& playable : registry_->allPlayables()) {
                // Playables without the wasPlaying flag are left alone. The flag is cleared before
                // interrupt takes the playable over.
                if (!playable->wasPlaying()) continue;
                playable->setWasPlaying(false);
                if (interruptionMode_ == InterruptionMode::duckOthers) playable->resumePlayback();
                interrupt(*playable);
            }
        } else {
            resumeAllPlayers();
        }
    }
    // During an interruption its end resumes the recorders.
    if (!allowsBackgroundRecording_ && !interruptionUnderway_) resumeAllRecorders();
}

void AudioModule::setIsAudioActive(bool active) {
    // Players are paused before deactivation, so nothing is left playing on a session that is
    // being turned off.
    if (!active) pauseAllPlayers();
    // Deactivating passes the notify-others option, and activating passes no options. A returned
    // error becomes AudioStateException carrying the system's description.
    auto error = AVAudioSession::sharedInstance()->setActive(
        active, active ? 0 : platform::AVAudioSessionSetActiveOptionNotifyOthersOnDeactivation);
    if (error) throw AudioStateException(error->localizedDescription);
}

void AudioModule::preload(const AudioSource& source, double preferredForwardBufferDuration) {
    // A source without a uri has nothing to key or load, so it is ignored.
    if (!source.uri) return;
    const std::string key = source.uri->absoluteString();
    // An existing preload for the same URL string is kept. A second preload call does nothing,
    // whatever buffer duration it passes.
    if (registry_->hasPreloadedPlayer(key)) return;
    auto item = AudioUtils::createAVPlayerItem(source);
    std::vector<std::shared_ptr<platform::AVPlayerItem>> items;
    // A null item still yields a player with an empty queue, and that player is stored under the
    // key.
    if (item) items.push_back(item);
    auto player = platform::AVQueuePlayer::create(std::move(items));
    // The buffer duration goes to the current item unchanged, zero included.
    if (auto current = player->currentItem())
        current->setPreferredForwardBufferDuration(preferredForwardBufferDuration);
    registry_->addPreloadedPlayer(std::move(player), key);
}

void AudioModule::clearPreloadedSource(const AudioSource& source) {
    // The removed player is discarded here. A source without a uri clears nothing.
    if (source.uri) registry_->removePreloadedPlayer(source.uri->absoluteString());
}

void AudioModule::clearAllPreloadedSources() { registry_->removeAllPreloadedPlayers(); }

// Keys are absolute URL strings, in sorted order.
std::vector<std::string> AudioModule::getPreloadedSources() const { return registry_->preloadedPlayerKeys(); }

void AudioModule::checkPermissions() const {
    // This reads the current record permission without prompting. Anything other than Granted
    // throws.
    auto permission = platform::AVAudioApplication::sharedInstance()->recordPermission();
    if (permission != platform::AVAudioApplicationRecordPermission::Granted) throw AudioPermissionsException();
}

foundation::URL AudioModule::recordingDirectory(const std::optional<RecordingDirectory>& directory) const {
    return AudioUtils::recordingDirectory(appContext(), directory);
}

}  // namespace audio
