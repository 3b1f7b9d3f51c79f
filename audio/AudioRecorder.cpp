/*
 * Drives a system recorder through the states prepared, recording, paused, stopped and error, kept
 * behind stateMutex_. create builds the first system recorder and registers the component. prepare
 * configures the session and may swap in a recorder for a new file; startRecording or record
 * starts or resumes a take; pauseRecording and stop end it. Elapsed time is kept in milliseconds
 * of the device clock: startTimestamp_ marks the running segment and totalRecordedDuration_ adds
 * up earlier ones. The system recorder's reports come back through RecordingDelegate, and retired_
 * lets the end of a take stopped for a new preparation be reported without disturbing the current
 * take's state.
 */
#include "audio/AudioRecorder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/AudioComponentRegistry.h"
#include "audio/AudioExceptions.h"
#include "audio/AudioModule.h"
#include "audio/AudioUtils.h"
#include "sdk/AppContext.h"

namespace audio {
namespace {

using foundation::Dictionary;
using foundation::Value;
using platform::AVAudioSession;

bool canRecord(RecordingState s) {
    // These are the states from which a take can start or go on; idle, stopped and error states
    // cannot.
    return s == RecordingState::prepared || s == RecordingState::recording || s == RecordingState::paused;
}

int64_t wholeMilliseconds(double seconds) {
    // Truncates toward zero, so 1.2345 s gives 1234. NaN gives 0, and values past about ±9.2e18 ms
    // clamp to the int64 limits instead of overflowing the cast.
    const double ms = seconds * 1000.0;
    if (std::isnan(ms)) return 0;
    if (ms >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (ms <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ms);
}

}  // namespace

// ---- RecordingDelegate ----

void RecordingDelegate::audioRecorderDidFinishRecording(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                                        bool successfully) {
    // The handler is held weakly, so once the recorder component is gone the system's reports are
    // dropped.
    if (auto handler = resultHandler_.lock()) handler->didFinish(recorder, successfully);
}

void RecordingDelegate::audioRecorderEarlierTakeDidEnd(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                                       const std::optional<platform::NSError>& error,
                                                       bool successfully) {
    if (auto handler = resultHandler_.lock()) handler->earlierTakeEnded(recorder, error, successfully);
}

void RecordingDelegate::audioRecorderEncodeErrorDidOccur(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                                         const std::optional<platform::NSError>& error) {
    if (auto handler = resultHandler_.lock()) handler->encodeErrorDidOccur(recorder, error);
}

// ---- construction ----

AudioRecorder::AudioRecorder(std::string id) : AudioComponent(std::move(id)) {}

AudioRecorder::AudioRecorder(std::shared_ptr<platform::AVAudioRecorder> recorder, RecordingOptions options,
                             std::weak_ptr<sdk::AppContext> appContext)
    : appContext_(std::move(appContext)), recorder_(std::move(recorder)), currentOptions_(std::move(options)) {}

std::shared_ptr<AudioRecorder> AudioRecorder::create(const AudioModule& module, const RecordingOptions& options) {
    auto directory = module.recordingDirectory(options.directory);
    auto system = AudioUtils::createRecorder(directory, options);
    std::shared_ptr<AudioRecorder> recorder(new AudioRecorder(system, options, module.appContext()));
    // attach calls shared_from_this, so it runs only after the shared_ptr owns the object.
    recorder->attach(system);
    recorder->setOwningRegistry(module.registry());
    // The recording permission is copied from the module's mode state when the recorder is
    // created.
    recorder->allowsRecording = module.modeState().allowsRecording;
    module.registry()->add(recorder);
    return recorder;
}

void AudioRecorder::attach(const std::shared_ptr<platform::AVAudioRecorder>& recorder) {
    std::lock_guard lock(stateMutex_);
    // The delegate is made on the first attach and reused for each later recorder, so reports from
    // old and new recorders reach the same handler.
    if (!recordingDelegate_) {
        std::shared_ptr<RecordingResultHandler> self = std::static_pointer_cast<AudioRecorder>(shared_from_this());
        recordingDelegate_ = std::make_shared<RecordingDelegate>(self);
    }
    recorder_ = recorder;
    // The previous recorder keeps its delegate unless the caller has already detached it.
    recorder_->setDelegate(recordingDelegate_);
}

// ---- state and times ----

RecordingState AudioRecorder::currentState() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

void AudioRecorder::setState(RecordingState state) {
    std::lock_guard lock(stateMutex_);
    state_ = state;
}

std::shared_ptr<platform::AVAudioRecorder> AudioRecorder::ref() const {
    std::lock_guard lock(stateMutex_);
    return recorder_;
}

int64_t AudioRecorder::deviceCurrentTime() const {
    auto recorder = ref();
    // Milliseconds of the device clock, or 0 without a recorder.
    return recorder ? wholeMilliseconds(recorder->deviceCurrentTime()) : 0;
}

int64_t AudioRecorder::totalDuration() const {
    std::lock_guard lock(stateMutex_);
    return totalDurationLocked();
}

int64_t AudioRecorder::totalDurationLocked() const {
    switch (state_) {
        case RecordingState::paused: return totalRecordedDuration_;
        case RecordingState::recording:
            // For example, 1500 ms recorded before the last pause, with a segment that started at
            // 10000 and a device time of 12500, gives 4000. A zero start means no running segment
            // is known, so only the total counts.
            return startTimestamp_ > 0 ? totalRecordedDuration_ + (deviceCurrentTime() - startTimestamp_)
                                       : totalRecordedDuration_;
        default: return 0;
    }
}

void AudioRecorder::resetDurationsLocked() {
    startTimestamp_ = 0;
    totalRecordedDuration_ = 0;
}

bool AudioRecorder::isRecording() const {
    std::lock_guard lock(stateMutex_);
    // Without a system recorder, the stored state decides.
    return recorder_ ? recorder_->isRecording() : state_ == RecordingState::recording;
}

bool AudioRecorder::systemIsRecording() const {
    auto recorder = ref();
    return recorder && recorder->isRecording();
}

double AudioRecorder::currentTime() const {
    auto recorder = ref();
    return recorder ? recorder->currentTime() : 0;
}

std::string AudioRecorder::uri() const {
    auto recorder = ref();
    return recorder ? recorder->url().absoluteString() : std::string();
}

// ---- status and events ----

Dictionary AudioRecorder::getRecordingStatus() const {
    std::lock_guard lock(stateMutex_);
    return statusLocked();
}

Dictionary AudioRecorder::statusLocked() const {
    Dictionary status{{"canRecord", canRecord(state_)},
                      {"isRecording", state_ == RecordingState::recording},
                      {"durationMillis", totalDurationLocked()},
                      {"mediaServicesDidReset", mediaServicesDidReset_},
                      {"url", recorder_ ? recorder_->url().absoluteString() : std::string()}};
    // Meters are refreshed before channel 0's average power is read, and only when metering is
    // enabled.
    if (recorder_ && recorder_->isMeteringEnabled()) {
        recorder_->updateMeters();
        status["metering"] = recorder_->averagePowerForChannel(0);
    }
    return status;
}

Dictionary AudioRecorder::finishedEvent(const std::string& url, bool successfully) const {
    // An unsuccessful finish carries kUnfinishedText as its error.
    return {{"id", componentId()},
            {"isFinished", true},
            {"hasError", !successfully},
            {"error", successfully ? Value() : Value(kUnfinishedText)},
            {"url", url}};
}

Dictionary AudioRecorder::encodeErrorEvent(const std::optional<platform::NSError>& error) const {
    return {{"id", componentId()},
            {"isFinished", true},
            {"hasError", true},
            {"error", error ? Value(error->localizedDescription) : Value()},
            {"url", Value()}};
}

Dictionary AudioRecorder::resetEvent(bool reprepared) const {
    // hasError and the reset text appear only when re-preparation failed.
    return {{"id", componentId()},     {"isFinished", true},
            {"hasError", !reprepared}, {"error", reprepared ? Value() : Value(kMediaServicesResetText)},
            {"url", Value()},          {"mediaServicesDidReset", true}};
}

// ---- preparation ----

bool AudioRecorder::hasOpenTakeLocked() const {
    // The system recorder's own flag also counts, which covers a take started through
    // startRecordingAtTime, since that does not change state_.
    return recorder_ &&
           (state_ == RecordingState::recording || state_ == RecordingState::paused || recorder_->isRecording());
}

std::optional<Dictionary> AudioRecorder::retireOpenTakeLocked() {
    if (!hasOpenTakeLocked()) return std::nullopt;
    // The delegate is detached first, so no end report arrives; the caller emits the returned
    // event itself.
    recorder_->setDelegate({});
    recorder_->stop();
    state_ = RecordingState::stopped;
    resetDurationsLocked();
    return finishedEvent(recorder_->url().absoluteString(), true);
}

bool AudioRecorder::stopOpenTakeLocked() {
    if (!hasOpenTakeLocked()) return false;
    // Unlike retiring, this keeps the delegate and lists the recorder in retired_, so endTakeOf
    // reports its end later without touching the new take's state.
    retired_.push_back(recorder_);
    recorder_->stop();
    state_ = RecordingState::stopped;
    resetDurationsLocked();
    return true;
}

void AudioRecorder::prepare(const std::optional<RecordingOptions>& options,
                            platform::AVAudioSessionCategoryOptions sessionOptions) {
    std::unique_lock lock(stateMutex_);
    // A preparation that passed the released-object check as JavaScript
    // released the recorder: the release hook has run or waits for this lock,
    // so nothing may be prepared now.
    if (isReleased()) throw sdk::ReleasedObjectException("AudioRecorder");
    // An open take is stopped and reported when its end comes; the
    // preparation then always goes to a new file, so the take is never
    // overwritten.
    const bool stopped = stopOpenTakeLocked();
    if (stopped) needsNewFile_ = true;
    // A new file is made when options are given or a take was just stopped. For example, prepare()
    // without options right after a stop reuses currentOptions_ for the new file.
    const bool newFile = options.has_value() || needsNewFile_;
    const auto& chosen = options ? options : currentOptions_;
    resetDurationsLocked();
    mediaServicesDidReset_ = false;

    auto session = AVAudioSession::sharedInstance();
    // Any session error sets the error state and throws with the system's description.
    auto error = session->setCategory(platform::AVAudioSessionCategoryPlayAndRecord,
                                      platform::AVAudioSessionModeDefault, sessionOptions);
    if (!error) error = session->setActive(true);
    if (error) {
        state_ = RecordingState::error;
        throw AudioRecordingException("Failed to configure audio session: " + error->localizedDescription);
    }

    // With no options at all, no recorder is made, and the check below fails unless a recorder
    // already exists.
    if (newFile && chosen) {
        std::shared_ptr<platform::AVAudioRecorder> replacement;
        try {
            auto directory = AudioUtils::recordingDirectory(appContext_.lock(), chosen->directory);
            replacement = AudioUtils::createRecorder(directory, *chosen);
        } catch (...) {
            state_ = RecordingState::error;
            session->setActive(false);
            throw;
        }
        // A copy is taken first because chosen may refer to currentOptions_ itself.
        const RecordingOptions kept = *chosen;
        currentOptions_ = kept;
        currentSessionOptions_ = sessionOptions;
        // A stopped take's recorder keeps its delegate for the take's end,
        // also when "stop" stopped it and its end is still to come.
        if (recorder_ && std::find(retired_.begin(), retired_.end(), recorder_) == retired_.end()) {
            // A recorder that is still finishing and not prepared keeps its delegate through
            // retired_; otherwise its delegate is detached.
            if (recorder_->isFinishing() && !recorder_->isPrepared()) {
                retired_.push_back(recorder_);
            } else {
                recorder_->setDelegate({});
            }
        }
        attach(replacement);
        needsNewFile_ = false;
    }

    // This also covers having no recorder at all.
    if (!recorder_ || !recorder_->prepareToRecord()) {
        state_ = RecordingState::error;
        throw AudioRecordingException("Failed to prepare recorder");
    }
    state_ = RecordingState::prepared;
}

// ---- starting, pausing, stopping ----

Dictionary AudioRecorder::startRecording() {
    // The permission is checked before the lock is taken, and the call throws when recording is
    // disabled.
    if (!allowsRecording) throw RecordingDisabledException();
    std::lock_guard lock(stateMutex_);
    // From prepared, a fresh take starts with zeroed times; from paused, the take resumes with its
    // total intact; any other state returns an empty dictionary and changes nothing.
    if (state_ == RecordingState::prepared) {
        resetDurationsLocked();
    } else if (state_ != RecordingState::paused) {
        return {};
    }
    // A system recorder that cannot start leaves the state as it was.
    if (recorder_ && !recorder_->record()) return statusLocked();
    // The running segment starts at the device time read just after record succeeded.
    startTimestamp_ = deviceCurrentTime();
    state_ = RecordingState::recording;
    return statusLocked();
}

Dictionary AudioRecorder::record(const std::optional<RecordOptions>& options) {
    // With no options, or neither field set, this behaves as startRecording.
    if (!options || (!options->atTime && !options->forDuration)) return startRecording();
    if (!allowsRecording) throw RecordingDisabledException();
    std::lock_guard lock(stateMutex_);
    if (recorder_) {
        // atTime is relative to the device clock: atTime 2 at device time 100 gives
        // recordAtTime(102), and forDuration alone starts now.
        const double now = recorder_->deviceCurrentTime();
        bool started;
        if (options->atTime && options->forDuration) {
            started = recorder_->recordAtTime(*options->atTime + now, *options->forDuration);
        } else if (options->atTime) {
            started = recorder_->recordAtTime(*options->atTime + now);
        } else {
            started = recorder_->recordForDuration(*options->forDuration);
        }
        // A time that is not a number, a duration that is not positive, or
        // a recorder that cannot prepare: nothing records, nothing changes.
        if (!started) return statusLocked();
    }
    // A resume from paused keeps the total, and any other state starts the count from zero.
    if (state_ != RecordingState::paused) resetDurationsLocked();
    startTimestamp_ = deviceCurrentTime();
    state_ = RecordingState::recording;
    return statusLocked();
}

void AudioRecorder::pauseRecording() {
    std::lock_guard lock(stateMutex_);
    if (state_ != RecordingState::recording) return;
    if (recorder_) recorder_->pause();
    // For example, a segment started at 10000 and paused at 12500 adds 2500 ms to the total.
    totalRecordedDuration_ += startTimestamp_ > 0 ? deviceCurrentTime() - startTimestamp_ : 0;
    startTimestamp_ = 0;
    state_ = RecordingState::paused;
}

bool AudioRecorder::hasTakeToStop() const {
    std::lock_guard lock(stateMutex_);
    return state_ == RecordingState::recording || state_ == RecordingState::paused ||
           (recorder_ && recorder_->isRecording());
}

bool AudioRecorder::stop() {
    std::lock_guard lock(stateMutex_);
    // Returns false and leaves the state alone when no take is open.
    if (!hasTakeToStop()) return false;
    // The delegate stays attached, so didFinish reports the end of the take afterwards.
    if (recorder_) recorder_->stop();
    state_ = RecordingState::stopped;
    resetDurationsLocked();
    return true;
}

void AudioRecorder::stopSystemRecorder() {
    std::lock_guard lock(stateMutex_);
    // With a recorder, only the system recorder stops, and the state changes when its finish
    // report passes through endTakeOf. Without one, the state goes straight to stopped.
    if (recorder_) {
        if (recorder_->isRecording()) recorder_->stop();
    } else if (state_ == RecordingState::recording || state_ == RecordingState::paused) {
        state_ = RecordingState::stopped;
    }
}

void AudioRecorder::startRecordingAtTime(double seconds) {
    // Both calls pass straight through, leaving state and durations untouched.
    if (auto recorder = ref()) recorder->recordAtTime(seconds);
}

void AudioRecorder::recordForDuration(double seconds) {
    if (auto recorder = ref()) recorder->recordForDuration(seconds);
}

// ---- the system recorder's reports ----

void AudioRecorder::didFinish(const std::shared_ptr<platform::AVAudioRecorder>& recorder, bool successfully) {
    // A report that endTakeOf rejects, from a recorder it does not know, emits nothing.
    if (!endTakeOf(recorder, RecordingState::stopped)) return;
    // The url is empty when the report comes without a recorder.
    emit(kStatusEvent, finishedEvent(recorder ? recorder->url().absoluteString() : std::string(), successfully));
}

void AudioRecorder::encodeErrorDidOccur(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                        const std::optional<platform::NSError>& error) {
    if (!endTakeOf(recorder, RecordingState::error)) return;
    emit(kStatusEvent, encodeErrorEvent(error));
}

bool AudioRecorder::endTakeOf(const std::shared_ptr<platform::AVAudioRecorder>& recorder, RecordingState ended) {
    std::lock_guard lock(stateMutex_);
    // A take stopped for a new preparation is only reported: the state is
    // the new take's.
    auto retired = std::find(retired_.begin(), retired_.end(), recorder);
    if (retired != retired_.end()) {
        retired_.erase(retired);
        return true;
    }
    // A recorder that is neither current nor retired is ignored.
    if (recorder != recorder_) return false;
    // The recorder prepared a later take after this one ended (its end was
    // on its way): only reported, the state is the later take's.
    if (recorder->isPrepared()) return true;
    // Only the current take's own end sets the final state and clears the durations.
    state_ = ended;
    resetDurationsLocked();
    return true;
}

void AudioRecorder::earlierTakeEnded(const std::shared_ptr<platform::AVAudioRecorder>& recorder,
                                     const std::optional<platform::NSError>& error, bool successfully) {
    {
        // The take the recorder holds now is a later one: its state stays.
        std::lock_guard lock(stateMutex_);
        if (recorder != recorder_ && std::find(retired_.begin(), retired_.end(), recorder) == retired_.end()) return;
    }
    // A report with an error becomes an encode-error event, and any other becomes a finished
    // event.
    emit(kStatusEvent, error ? encodeErrorEvent(error) : finishedEvent(recorder->url().absoluteString(), successfully));
}

// ---- media-services reset and release ----

void AudioRecorder::handleMediaServicesReset() {
    std::unique_lock lock(stateMutex_);
    // The flag stays set in the status until the next prepare clears it.
    mediaServicesDidReset_ = true;
    resetDurationsLocked();
    // Only a recorder the app has prepared is prepared again: preparing
    // opens the input, which an idle or finished recorder must not do.
    if (!canRecord(state_)) return;
    // The open take is ended with its delegate detached, so its finished event is emitted here,
    // with the lock released around the emit.
    if (auto finished = retireOpenTakeLocked()) {
        lock.unlock();
        emit(kStatusEvent, *finished);
        lock.lock();
    }
    bool reprepared = false;
    // Re-preparation uses the last recording and session options. Any exception leaves reprepared
    // false, which sets the error state.
    if (currentOptions_) {
        try {
            const RecordingOptions options = *currentOptions_;
            prepare(options, currentSessionOptions_);
            reprepared = true;
        } catch (const std::exception&) {}
    }
    if (!reprepared) state_ = RecordingState::error;
    lock.unlock();
    // The reset event is emitted after the lock is released.
    emit(kStatusEvent, resetEvent(reprepared));
}

void AudioRecorder::sharedObjectWillRelease() {
    // The base hook runs first, so a prepare that passes the released check from now on throws.
    AudioComponent::sharedObjectWillRelease();
    std::lock_guard lock(stateMutex_);
    if (recorder_) {
        // A paused take is finished too, so its file is complete.
        if (state_ == RecordingState::recording || state_ == RecordingState::paused || recorder_->isRecording()) {
            recorder_->stop();
        }
        // Detaching the delegate from the current recorder and from every retired one, and
        // dropping the delegate, stops any report reaching the component after release.
        recorder_->setDelegate({});
    }
    for (const auto& retired : retired_) retired->setDelegate({});
    retired_.clear();
    recordingDelegate_.reset();
}

void AudioRecorder::removeFrom(AudioComponentRegistry& registry) { registry.remove(*this); }

}  // namespace audio
