#include "audio/AudioPlayerClasses.h"

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioPlayer.h"
#include "audio/AudioPlaylist.h"

namespace audio {

void defineAudioPlayerClass(sdk::ModuleDefinition& d, std::shared_ptr<AudioComponentRegistry> registry,
                            std::weak_ptr<AudioModule> module) {
    d.classDefinition<AudioPlayer>("AudioPlayer", [registry, module](sdk::ClassDefinition<AudioPlayer>& c) {
        c.constructor([registry, module](std::optional<AudioSource> source, double interval, bool keepActive,
                                         double preferredForwardBufferDuration) {
            return AudioPlayer::make(std::move(source), interval, keepActive, preferredForwardBufferDuration, registry,
                                     module);
        });
        c.property("id", [](AudioPlayer& p) { return p.id(); });
        c.property("isAudioSamplingSupported", [](AudioPlayer&) { return true; });
        c.property("isBuffering", [](AudioPlayer& p) { return p.isBufferingNow(); });
        c.property("loop", [](AudioPlayer& p) { return p.isLooping(); }, [](AudioPlayer& p, bool v) { p.setLooping(v); });
        c.property("isLoaded", [](AudioPlayer& p) { return p.isLoaded(); });
        c.property("playing", [](AudioPlayer& p) { return p.isPlaying(); });
        c.property("muted", [](AudioPlayer& p) { return p.isMuted(); }, [](AudioPlayer& p, bool v) { p.setMuted(v); });
        c.property("shouldCorrectPitch", [](AudioPlayer& p) { return p.shouldCorrectPitch(); },
                   [](AudioPlayer& p, bool v) { p.setShouldCorrectPitch(v); });
        c.property("currentTime", [](AudioPlayer& p) { return p.currentTime(); });
        c.property("duration", [](AudioPlayer& p) { return p.readyDuration(); });
        c.property("playbackRate", [](AudioPlayer& p) { return p.playbackRate(); });
        c.property("paused", [](AudioPlayer& p) { return p.isPaused(); });
        c.property("volume", [](AudioPlayer& p) { return p.volume(); },
                   [](AudioPlayer& p, double v) { p.setVolumeFromJs(v); });
        c.property("currentStatus", [](AudioPlayer& p) { return p.currentStatus(); });

        c.function("play", [](AudioPlayer& p) { p.jsPlay(); });
        c.function("setPlaybackRate", [](AudioPlayer& p, double rate, std::optional<PitchCorrectionQuality> quality) {
            p.setPlaybackRate(rate, quality);
        });
        c.function("replace", [](AudioPlayer& p, AudioSource source) { p.replace(source); });
        c.function("pause", [](AudioPlayer& p) { p.jsPause(); });
        c.function("remove", [](AudioPlayer& p) { p.remove(); });
        c.function("setAudioSamplingEnabled", [](AudioPlayer& p, bool enabled) { p.setSamplingEnabled(enabled); });
        c.function("setActiveForLockScreen", [](AudioPlayer& p, bool active, std::optional<Metadata> metadata,
                                                std::optional<LockScreenOptions> options) {
            p.setActiveForLockScreen(active, std::move(metadata), std::move(options));
        });
        c.function("updateLockScreenMetadata",
                   [](AudioPlayer& p, std::optional<Metadata> metadata) { p.updateLockScreenMetadata(std::move(metadata)); });
        c.function("clearLockScreenControls", [](AudioPlayer& p) { p.clearLockScreenControls(); });
        c.asyncFunction("seekTo", [](AudioPlayer& p, double seconds, std::optional<double> before,
                                     std::optional<double> after, sdk::Promise promise) {
            p.seekTo(seconds, before, after, [promise] { promise.resolve(); });
        });
    });
}

}  // namespace audio
