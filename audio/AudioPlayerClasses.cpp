/*
 * Registers the JavaScript classes "AudioPlayer" and "AudioPlaylist" on a module definition. Each
 * constructor builds the native object through its static make factory with the shared registry,
 * and each property or function is a lambda that forwards to one method of the object. Playlist
 * indices arrive as JavaScript numbers and pass through toIndex, so the playlist receives 64-bit
 * integers rather than doubles. Each async seekTo resolves its promise from the completion
 * callback that the object runs when the seek ends.
 */
#include "audio/AudioPlayerClasses.h"

#include <cmath>
#include <cstdint>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioPlaylist.h"

namespace audio {
namespace {

// A JavaScript number as a list index: truncated toward zero, NaN as -1
// (out of range), beyond the 64-bit range the nearest limit.
int64_t toIndex(double value) {
    // Every comparison with NaN is false, so without this test NaN would reach the cast, which is
    // undefined for NaN; NaN becomes -1 instead.
    if (std::isnan(value)) return -1;
    // 9.2e18 sits just below 2^63 (about 9.223e18), and casting a double at or beyond 2^63 is
    // undefined, so 1e19 becomes INT64_MAX here and -1e19 becomes INT64_MIN on the next line.
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    // The cast truncates toward zero: 2.9 gives 2, -0.5 gives 0 and -1.7 gives -1.
    return static_cast<int64_t>(value);
}

}  // namespace

// The registry and module are copied into the lambdas below, so every constructed player shares
// one registry; module stays a weak_ptr and does not keep the module alive.
void defineAudioPlayerClass(sdk::ModuleDefinition& d, std::shared_ptr<AudioComponentRegistry> registry,
                            std::weak_ptr<AudioModule> module) {
    d.classDefinition<AudioPlayer>("AudioPlayer", [registry, module](sdk::ClassDefinition<AudioPlayer>& c) {
        // The JavaScript arguments map in order onto make's parameters; keepActive becomes
        // keepAudioSessionActive.
        c.constructor([registry, module](std::optional<AudioSource> source, double interval, bool keepActive,
                                         double preferredForwardBufferDuration) {
            return AudioPlayer::make(std::move(source), interval, keepActive, preferredForwardBufferDuration, registry,
                                     module);
        });
        c.property("id", [](AudioPlayer& p) { return p.id(); });
        // Reports true for every player, whether or not sampling was ever enabled.
        c.property("isAudioSamplingSupported", [](AudioPlayer&) { return true; });
        c.property("isBuffering", [](AudioPlayer& p) { return p.isBufferingNow(); });
        c.property(
            "loop", [](AudioPlayer& p) { return p.isLooping(); }, [](AudioPlayer& p, bool v) { p.setLooping(v); });
        c.property("isLoaded", [](AudioPlayer& p) { return p.isLoaded(); });
        c.property("playing", [](AudioPlayer& p) { return p.isPlaying(); });
        c.property(
            "muted", [](AudioPlayer& p) { return p.isMuted(); }, [](AudioPlayer& p, bool v) { p.setMuted(v); });
        c.property(
            "shouldCorrectPitch", [](AudioPlayer& p) { return p.shouldCorrectPitch(); },
            [](AudioPlayer& p, bool v) { p.setShouldCorrectPitch(v); });
        c.property("currentTime", [](AudioPlayer& p) { return p.currentTime(); });
        // The duration comes from readyDuration, so it reads 0 until the system player itself is
        // ready.
        c.property("duration", [](AudioPlayer& p) { return p.readyDuration(); });
        c.property("playbackRate", [](AudioPlayer& p) { return p.playbackRate(); });
        c.property("paused", [](AudioPlayer& p) { return p.isPaused(); });
        c.property(
            "volume", [](AudioPlayer& p) { return p.volume(); },
            [](AudioPlayer& p, double v) { p.setVolumeFromJs(v); });
        c.property("currentStatus", [](AudioPlayer& p) { return p.currentStatus(); });

        // play goes through jsPlay, not the Playable resume path; an AudioSessionErrorException
        // from jsPlay leaves this lambda uncaught.
        c.function("play", [](AudioPlayer& p) { p.jsPlay(); });
        c.function("setPlaybackRate", [](AudioPlayer& p, double rate, std::optional<PitchCorrectionQuality> quality) {
            p.setPlaybackRate(rate, quality);
        });
        c.function("replace", [](AudioPlayer& p, AudioSource source) { p.replace(source); });
        // pause uses jsPause, which the app's pause routes through, rather than the Playable
        // pause.
        c.function("pause", [](AudioPlayer& p) { p.jsPause(); });
        c.function("remove", [](AudioPlayer& p) { p.remove(); });
        c.function("setAudioSamplingEnabled", [](AudioPlayer& p, bool enabled) { p.setSamplingEnabled(enabled); });
        c.function("setActiveForLockScreen", [](AudioPlayer& p, bool active, std::optional<Metadata> metadata,
                                                std::optional<LockScreenOptions> options) {
            p.setActiveForLockScreen(active, std::move(metadata), options);
        });
        c.function("updateLockScreenMetadata", [](AudioPlayer& p, std::optional<Metadata> metadata) {
            p.updateLockScreenMetadata(std::move(metadata));
        });
        c.function("clearLockScreenControls", [](AudioPlayer& p) { p.clearLockScreenControls(); });
        // The promise is captured by value in the completion, so it outlives this call. It
        // resolves only when seekTo calls done, which happens at once for a time that is not a
        // number.
        c.asyncFunction(
            "seekTo", [](AudioPlayer& p, double seconds, std::optional<double> before, std::optional<double> after,
                         sdk::Promise promise) { p.seekTo(seconds, before, after, [promise] { promise.resolve(); }); });
    });
}

}  // namespace audio

namespace audio {

void defineAudioPlaylistClass(sdk::ModuleDefinition& d, std::shared_ptr<AudioComponentRegistry> registry) {
    d.classDefinition<AudioPlaylist>("AudioPlaylist", [registry](sdk::ClassDefinition<AudioPlaylist>& c) {
        c.constructor([registry](std::vector<AudioSource> sources, double interval, LoopMode loopMode) {
            return AudioPlaylist::make(std::move(sources), interval, loopMode, registry);
        });
        c.property("id", [](AudioPlaylist& p) { return p.id(); });
        // currentIndex reads currentTrackIndex; the playlist has no setter here, so tracks change
        // only through next, previous and skipTo.
        c.property("currentIndex", [](AudioPlaylist& p) { return p.currentTrackIndex(); });
        c.property("trackCount", [](AudioPlaylist& p) { return p.trackCount(); });
        c.property("sources", [](AudioPlaylist& p) { return p.sources(); });
        c.property("playing", [](AudioPlaylist& p) { return p.isPlaying(); });
        c.property("isLoaded", [](AudioPlaylist& p) { return p.isLoaded(); });
        c.property("isBuffering", [](AudioPlaylist& p) { return p.isBufferingNow(); });
        c.property("currentTime", [](AudioPlaylist& p) { return p.currentTime(); });
        c.property("duration", [](AudioPlaylist& p) { return p.duration(); });
        c.property(
            "muted", [](AudioPlaylist& p) { return p.isMuted(); }, [](AudioPlaylist& p, bool v) { p.setMuted(v); });
        c.property(
            "volume", [](AudioPlaylist& p) { return p.volume(); },
            [](AudioPlaylist& p, double v) { p.setVolumeFromJs(v); });
        c.property(
            "playbackRate", [](AudioPlaylist& p) { return p.playbackRate(); },
            [](AudioPlaylist& p, double v) { p.setPlaybackRate(v); });
        // Unlike AudioPlayer's boolean loop, the playlist's loop is a LoopMode value in both
        // directions.
        c.property(
            "loop", [](AudioPlaylist& p) { return p.loopMode(); },
            [](AudioPlaylist& p, LoopMode mode) { p.setLoopMode(mode); });
        c.property("currentStatus", [](AudioPlaylist& p) { return p.currentStatus(); });

        c.function("play", [](AudioPlaylist& p) { p.play(); });
        c.function("pause", [](AudioPlaylist& p) { p.jsPause(); });
        c.function("next", [](AudioPlaylist& p) { p.next(); });
        c.function("previous", [](AudioPlaylist& p) { p.previous(); });
        // The index is converted through toIndex, so NaN reaches skipTo as -1 and 3.7 as 3.
        c.function("skipTo", [](AudioPlaylist& p, double index) { p.skipTo(toIndex(index)); });
        c.asyncFunction("seekTo", [](AudioPlaylist& p, double seconds, sdk::Promise promise) {
            p.seekTo(seconds, [promise] { promise.resolve(); });
        });
        c.function("add", [](AudioPlaylist& p, AudioSource source) { p.add(source); });
        c.function("insert",
                   [](AudioPlaylist& p, AudioSource source, double index) { p.insert(source, toIndex(index)); });
        // Unlike AudioPlayer's argument-free remove, this removes one track at the converted
        // index.
        c.function("remove", [](AudioPlaylist& p, double index) { p.remove(toIndex(index)); });
        c.function("clear", [](AudioPlaylist& p) { p.clear(); });
        // destroy is exposed as its own function, separate from remove and clear.
        c.function("destroy", [](AudioPlaylist& p) { p.destroy(); });
    });
}

}  // namespace audio
