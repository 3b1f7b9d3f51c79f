// AVAudioRecorder: records the session's current input into one file, in
// the codec and container that its settings and the file name ask for
// (see AVAudioRecorderFormat.h).
//
// Calls are thread-safe and never wait on the input, a pipeline or the
// file's finalisation: stop() hands the finishing to the capture backend
// and returns; the delegate hears of the complete file (or of an error)
// later, on a backend thread. Times: deviceCurrentTime is the process's
// monotonic clock (foundation::Clock) in seconds; currentTime the length
// of the current take, counted in frames written.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Clock.h"
#include "foundation/Url.h"
#include "foundation/Value.h"
#include "platform/AVAudioRecorderFormat.h"
#include "platform/CaptureBackend.h"

namespace platform {

class AVAudioRecorder;

class AVAudioRecorderDelegate {
public:
    virtual ~AVAudioRecorderDelegate() = default;
    // The take ended (stop, its duration, or the recorder's release);
    // successfully is false when the file could not be finalised.
    virtual void audioRecorderDidFinishRecording(const std::shared_ptr<AVAudioRecorder>& recorder, bool successfully) {
        (void)recorder, (void)successfully;
    }
    virtual void audioRecorderEncodeErrorDidOccur(const std::shared_ptr<AVAudioRecorder>& recorder,
                                                  const std::optional<NSError>& error) {
        (void)recorder, (void)error;
    }
    // A take ended after the recorder had prepared the next one (its end runs
    // on its own thread and may come late); reported as either of the above
    // unless the delegate tells it apart from the current take's end.
    virtual void audioRecorderEarlierTakeDidEnd(const std::shared_ptr<AVAudioRecorder>& recorder,
                                                const std::optional<NSError>& error, bool successfully) {
        if (error) audioRecorderEncodeErrorDidOccur(recorder, error);
        else audioRecorderDidFinishRecording(recorder, successfully);
    }
};

class AVAudioRecorder : public std::enable_shared_from_this<AVAudioRecorder> {
public:
    // Null, with error set, when url is not a plain file path in an
    // existing folder or no encoder here can honour the settings.
    static std::shared_ptr<AVAudioRecorder> initWithURL(const foundation::URL& url,
                                                        const foundation::Dictionary& settings, NSError* error);
    ~AVAudioRecorder();
    AVAudioRecorder(const AVAudioRecorder&) = delete;
    AVAudioRecorder& operator=(const AVAudioRecorder&) = delete;

    const foundation::URL& url() const { return url_; }
    const foundation::Dictionary& settings() const { return settings_; }
    const RecorderFormat& format() const { return format_; }

    void setDelegate(std::weak_ptr<AVAudioRecorderDelegate> delegate);
    std::shared_ptr<AVAudioRecorderDelegate> delegate() const;

    // Creates the file and opens the input; false when the file cannot be
    // made (a folder or special file in its place, no folder) or there is
    // no capture backend. True at once when already prepared.
    bool prepareToRecord();
    // Starts or resumes writing; prepares first when needed.
    bool record();
    // Starts writing at a device time (seconds); a past time starts now.
    bool recordAtTime(double time);
    // Records for duration seconds of audio, then finishes the file.
    bool recordForDuration(double duration);
    bool recordAtTime(double time, double forDuration);
    void pause();
    // Ends the take; the file is finalised in the background and the
    // delegate told. Nothing happens when nothing is prepared.
    void stop();

    bool isRecording() const;
    // True from a preparation until its take is stopped or ends.
    bool isPrepared() const;
    // True from a stop until the stopped take's end has been reported.
    bool isFinishing() const;
    double currentTime() const;
    double deviceCurrentTime() const;

    bool isMeteringEnabled() const;
    void setMeteringEnabled(bool enabled);
    void updateMeters();
    // dBFS of the last updateMeters; -160 without metering or channel.
    float averagePowerForChannel(uint64_t channel) const;
    float peakPowerForChannel(uint64_t channel) const;

    AVAudioRecorder(foundation::URL url, foundation::Dictionary settings, RecorderFormat format);

private:
    class Listener;
    void sessionEnded(uint64_t sessionId, std::optional<NSError> error, bool finished);
    bool startWriting(std::optional<double> atTime, std::optional<double> duration);
    void cancelScheduledStartLocked();

    const foundation::URL url_;
    const foundation::Dictionary settings_;
    const RecorderFormat format_;

    mutable std::mutex mutex_;
    std::weak_ptr<AVAudioRecorderDelegate> delegate_;
    std::shared_ptr<RecordingSession> session_;      // the prepared take
    std::shared_ptr<RecordingSession> lastSession_;  // the take finishing before the next
    uint64_t sessionId_ = 0;
    uint64_t finishingId_ = 0;  // the last stopped take, until its end is reported
    bool recording_ = false;
    std::optional<foundation::TimerId> scheduledStart_;
    std::shared_ptr<foundation::Clock> timerClock_;
    bool metering_ = false;
    MeterLevels meters_;
};

}  // namespace platform
