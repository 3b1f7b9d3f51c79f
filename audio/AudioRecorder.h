// AudioRecorder: the module's file recorder, a shared object of the class
// "AudioRecorder". It wraps one system recorder (one file at a time), keeps
// its own RecordingState and the recorded duration in whole milliseconds
// on the system recorder's device clock, and reports the end of a take,
// an encoding error and a media-services reset as "recordingStatusUpdate".
//
// The session handling reads and drives it through allowsRecording,
// currentState, isRecording, startRecording, pauseRecording,
// stopSystemRecorder and handleMediaServicesReset.
//
// Threads: JavaScript calls arrive on the JavaScript thread and the
// module's queue, the system recorder's reports on backend threads, the
// session handling on whichever thread posts. One recursive mutex orders
// them; events are emitted after it is released. Calls into the system
// recorder never wait on the input or the file.
//
// Never losing a take: a take that is still open when its system recorder
// is replaced (a new preparation, a media-services reset) or when the
// object is released is stopped, so the file is finished, and reported as
// finished with its url before the replacement goes on.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioComponent.h"
#include "audio/AudioRecords.h"
#include "foundation/Value.h"
#include "platform/AVAudioRecorder.h"
#include "platform/AVAudioSession.h"

namespace sdk {
class AppContext;
}

namespace audio {

class AudioModule;

// Receives what the system recorder reports.
class RecordingResultHandler {
public:
    virtual ~RecordingResultHandler() = default;
    virtual void didFinish(const std::shared_ptr<platform::AVAudioRecorder>& recorder, bool successfully) = 0;
    virtual void encodeErrorDidOccur(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                     const std::optional<platform::NSError>& error) = 0;
    // A take ended after its recorder had prepared the next one.
    virtual void earlierTakeEnded(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                  const std::optional<platform::NSError>& error, bool successfully) = 0;
};

// The system recorder's delegate: forwards both reports unchanged. It holds
// its handler weakly, so a recorder that JavaScript never released still
// goes away with its last reference.
class RecordingDelegate final : public platform::AVAudioRecorderDelegate {
public:
    explicit RecordingDelegate(std::weak_ptr<RecordingResultHandler> resultHandler)
        : resultHandler_(std::move(resultHandler)) {}
    void audioRecorderDidFinishRecording(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                         bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                          const std::optional<platform::NSError>& error) override;
    void audioRecorderEarlierTakeDidEnd(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                        const std::optional<platform::NSError>& error, bool successfully) override;

private:
    std::weak_ptr<RecordingResultHandler> resultHandler_;
};

class AudioRecorder : public AudioComponent, public RecordingResultHandler {
public:
    static constexpr const char* kStatusEvent = "recordingStatusUpdate";
    static constexpr const char* kMediaServicesResetText = "Media services were reset by the system";
    static constexpr const char* kUnfinishedText = "The recording could not be finished";

    // A recorder with no system recorder (test doubles of the session
    // handling).
    explicit AudioRecorder(std::string id = {});

    // The JavaScript constructor: a system recorder for options in the
    // module's recording folder, the module's allowsRecording, registered
    // in the module's registry. Throws like a preparation's recorder
    // creation; no recorder exists then.
    static std::shared_ptr<AudioRecorder> create(const AudioModule& module, const RecordingOptions& options);

    // Whether the audio mode allows recording; startRecording throws
    // RecordingDisabledException while it is false.
    std::atomic<bool> allowsRecording{false};

    RecordingState currentState() const;

    // The system recorder reports that it is recording.
    virtual bool isRecording() const;
    // Stops the system recorder (the audio mode no longer allows recording);
    // its end report moves the state to stopped.
    virtual void stopSystemRecorder();
    // A paused recorder continues, a prepared one starts afresh; any other
    // state is left alone and answers an empty dictionary. Otherwise the
    // status after the start.
    virtual foundation::Dictionary startRecording();
    // Only a recording recorder pauses.
    virtual void pauseRecording();
    // Re-prepares a recorder that was prepared, recording or paused (an
    // open take is reported as finished first); others are left alone.
    virtual void handleMediaServicesReset();

    // ---- the JavaScript functions ----
    // Configures and activates the session, builds a new system recorder
    // when options are given (or when a take is open) and prepares it.
    // Throws ReleasedObjectException once the recorder is released.
    void prepare(const std::optional<RecordingOptions>& options,
                 platform::AVAudioSessionCategoryOptions sessionOptions);
    // "record": the plain start, or the system recorder's delayed and timed
    // starts (which honour allowsRecording too).
    foundation::Dictionary record(const std::optional<RecordOptions>& options);
    // "stop": ends the take, whichever call started it; answers whether
    // there was one.
    bool stop();
    void startRecordingAtTime(double seconds);
    void recordForDuration(double seconds);
    // Whether "stop" has something to stop (it then needs no permission).
    bool hasTakeToStop() const;
    foundation::Dictionary getRecordingStatus() const;

    bool systemIsRecording() const;
    double currentTime() const;
    std::string uri() const;

    // Whole milliseconds of the system recorder's device clock; 0 when it
    // is not a number.
    int64_t deviceCurrentTime() const;
    int64_t totalDuration() const;

    std::shared_ptr<platform::AVAudioRecorder> ref() const;

    // RecordingResultHandler.
    void didFinish(const std::shared_ptr<platform::AVAudioRecorder>& recorder, bool successfully) override;
    void encodeErrorDidOccur(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                             const std::optional<platform::NSError>& error) override;
    void earlierTakeEnded(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                          const std::optional<platform::NSError>& error, bool successfully) override;

    void sharedObjectWillRelease() override;

protected:
    void removeFrom(AudioComponentRegistry& registry) override;
    void setState(RecordingState state);

    mutable std::recursive_mutex stateMutex_;
    RecordingState state_ = RecordingState::idle;

private:
    AudioRecorder(std::shared_ptr<platform::AVAudioRecorder> recorder, RecordingOptions options,
                  std::weak_ptr<sdk::AppContext> appContext);
    void attach(const std::shared_ptr<platform::AVAudioRecorder>& recorder);
    // Stops an open take on a media-services reset and detaches its system
    // recorder so that its late report is not taken for the new recorder's;
    // answers the finished event to emit, if there was a take.
    std::optional<foundation::Dictionary> retireOpenTakeLocked();
    bool hasOpenTakeLocked() const;
    // Stops an open take and keeps its system recorder, whose end report
    // becomes the take's finished event; answers whether there was one.
    bool stopOpenTakeLocked();
    // Applies a take's end to the state when the take is the current one;
    // answers whether the end is to be reported.
    bool endTakeOf(const std::shared_ptr<platform::AVAudioRecorder>& recorder, RecordingState ended);
    void resetDurationsLocked();
    int64_t totalDurationLocked() const;
    foundation::Dictionary statusLocked() const;
    foundation::Dictionary finishedEvent(const std::string& url, bool successfully) const;
    foundation::Dictionary encodeErrorEvent(const std::optional<platform::NSError>& error) const;
    foundation::Dictionary resetEvent(bool reprepared) const;

    std::weak_ptr<sdk::AppContext> appContext_;
    std::shared_ptr<platform::AVAudioRecorder> recorder_;
    std::shared_ptr<RecordingDelegate> recordingDelegate_;
    // Recorders of stopped takes whose end has not been reported yet.
    std::vector<std::shared_ptr<platform::AVAudioRecorder>> retired_;
    // A take was stopped for a preparation: the next one made goes to a new
    // file, also when this preparation fails, so the take is never overwritten.
    bool needsNewFile_ = false;
    int64_t startTimestamp_ = 0;
    int64_t totalRecordedDuration_ = 0;
    bool mediaServicesDidReset_ = false;
    std::optional<RecordingOptions> currentOptions_;
    platform::AVAudioSessionCategoryOptions currentSessionOptions_ = 0;
};

}  // namespace audio
