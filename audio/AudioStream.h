// AudioStream: the module's live microphone stream, a shared object of the
// class "AudioStream". While it streams it owns one audio engine with a tap
// on the input, converts what the input delivers to the requested rate,
// channel count and sample encoding, and emits each buffer as
// "audioStreamBuffer" with the samples interleaved frame by frame. Starts
// and stops are reported as "audioStreamStatus". The registry keeps
// streams so that the session is not deactivated from under one that
// streams.
//
// Threads: start runs on the module's queue, stop on the JavaScript thread;
// one mutex makes them take turns, so two starts make one engine. The tap
// runs on the capture thread with a state of its own (converter, formats,
// first-buffer time) made for one start; removing the tap waits for a
// running tap call, so stop never races it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/AudioComponent.h"
#include "audio/AudioRecords.h"
#include "platform/AVAudioEngine.h"

namespace audio {

class AudioStream : public AudioComponent {
public:
    static constexpr const char* kStatusEvent = "audioStreamStatus";
    static constexpr const char* kBufferEvent = "audioStreamBuffer";

    explicit AudioStream(std::string id = {});
    explicit AudioStream(const AudioStreamOptions& options, std::string id = {});
    ~AudioStream() override;

    virtual bool isStreaming() const { return isStreaming_.load(); }
    double sampleRate() const;
    int64_t channels() const;

    // Configures the session for recording and starts delivering buffers;
    // nothing when already streaming. Throws AudioStreamException for a
    // format that cannot be made (before the session is touched) and the
    // session's or the engine's error; a failed start leaves nothing
    // running and the session as it was. Throws ReleasedObjectException
    // once the stream is released.
    void start();
    // Stops delivering and deactivates the session; nothing when idle.
    void stop();

    void sharedObjectWillRelease() override;

    // The message for a requested format that cannot be delivered.
    static std::string unsupportedFormatMessage(double sampleRate, int64_t channels, AudioStreamEncoding encoding);

protected:
    void removeFrom(AudioComponentRegistry& registry) override;

private:
    struct Tap;
    // Ends the running engine; answers whether one ran.
    bool teardownLocked();

    const double requestedSampleRate_ = 48000;
    const int64_t requestedChannels_ = 1;
    const AudioStreamEncoding encoding_ = AudioStreamEncoding::float32;

    mutable std::mutex mutex_;
    std::unique_ptr<platform::AVAudioEngine> audioEngine_;
    double sampleRate_ = 0;
    int64_t channels_ = 0;
    std::atomic<bool> isStreaming_{false};
};

}  // namespace audio
