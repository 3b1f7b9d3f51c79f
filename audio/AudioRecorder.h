// AudioRecorder: the module's file recorder, a shared object of the class
// "AudioRecorder". The session handling reads and drives it through the
// members below; the state moves only through startRecording and
// pauseRecording (and the recorder's own functions).
#pragma once

#include <atomic>
#include <mutex>

#include "audio/AudioComponent.h"
#include "audio/AudioRecords.h"

namespace audio {

class AudioRecorder : public AudioComponent {
public:
    explicit AudioRecorder(std::string id = {});

    // Whether the audio mode allows recording; startRecording throws
    // RecordingDisabledException while it is false.
    std::atomic<bool> allowsRecording{false};

    RecordingState currentState() const;

    // The system recorder reports that it is recording.
    virtual bool isRecording() const;
    // Stops the system recorder (the audio mode no longer allows recording).
    virtual void stopSystemRecorder();
    // A paused recorder continues, a prepared one starts afresh; any other
    // state is left alone.
    virtual void startRecording();
    // Only a recording recorder pauses.
    virtual void pauseRecording();
    virtual void handleMediaServicesReset() {}

protected:
    void removeFrom(AudioComponentRegistry& registry) override;
    void setState(RecordingState state);

    mutable std::mutex stateMutex_;
    RecordingState state_ = RecordingState::idle;
};

}  // namespace audio
