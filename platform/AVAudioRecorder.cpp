/*
 * Drives recording takes through a capture backend. initWithURL resolves the format and checks the
 * path, prepareToRecord creates the file and a RecordingSession, the record calls turn its writing
 * on (at once or by a clock timer), and stop hands the session off to finish. Each session reports
 * its end through a Listener tagged with the take's id, and sessionEnded uses that id to tell the
 * current take from an earlier one. All state sits behind one mutex; stop calls finish and
 * sessionEnded calls the delegate with it released.
 */
#include "platform/AVAudioRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace platform {
namespace {

constexpr float kSilenceDb = -160.0f;

NSError fileError(std::string why) { return NSError{"NSCocoaErrorDomain", 4, "Cannot record to this file: " + why}; }

// The file must be a plain path: absolute, no "." or ".." steps that would
// move it out of its folder, no NUL, and a folder that exists.
std::optional<NSError> checkPath(const std::string& path) {
    // A trailing slash is rejected here, before the component walk. "/name" passes the later
    // folder test because its parent "/" is a folder.
    if (path.empty() || path.front() != '/' || path.back() == '/') return fileError("the URL names no file");
    if (path.find('\0') != std::string::npos) return fileError("the path holds a NUL byte");
    // Walks the path's components, so "/a/../b" and "/a/./b" fail, while a name such as "..x"
    // passes.
    for (const auto& part : std::filesystem::path(path))
        if (part == "." || part == "..") return fileError("the path holds a relative step");
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ec))
        return fileError("its folder does not exist");
    return std::nullopt;
}

// Makes sure a regular file can stand at path (creating it empty when
// missing) without following links or blocking on special files.
bool makeFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so an existing symlink, folder or FIFO at path fails here. A
    // missing file goes on to open.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    // O_NOFOLLOW still refuses a link that appears after the lstat, and O_NONBLOCK keeps open from
    // waiting on a FIFO. Without O_TRUNC, an existing file keeps its bytes at this step.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Checks the object actually opened, since it may differ from what lstat saw.
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

}  // namespace

// Hands a session's reports to the recorder, if it is still there.
class AVAudioRecorder::Listener final : public RecordingListener {
public:
    // Because the owner is held weakly, a report that arrives after the recorder is gone finds
    // nothing to lock and is dropped. id_ is the take number assigned in prepareToRecord.
    Listener(std::weak_ptr<AVAudioRecorder> owner, uint64_t id) : owner_(std::move(owner)), id_(id) {}
    void recordingFinished(bool finished) override {
        if (auto o = owner_.lock()) o->sessionEnded(id_, std::nullopt, finished);
    }
    void recordingFailed(NSError error) override {
        if (auto o = owner_.lock()) o->sessionEnded(id_, std::move(error), false);
    }

private:
    std::weak_ptr<AVAudioRecorder> owner_;
    uint64_t id_;
};

std::shared_ptr<AVAudioRecorder> AVAudioRecorder::initWithURL(const foundation::URL& url,
                                                              const foundation::Dictionary& settings, NSError* error) {
    // error may be null; the failure is then shown only by the null return.
    auto fail = [&](NSError e) -> std::shared_ptr<AVAudioRecorder> {
        if (error) *error = std::move(e);
        return nullptr;
    };
    auto format = resolveRecorderFormat(url, settings);
    if (auto* e = std::get_if<NSError>(&format)) return fail(*e);
    // Format errors, including a URL that is not a file URL, are reported before path errors.
    if (auto e = checkPath(url.path())) return fail(*e);
    return std::make_shared<AVAudioRecorder>(url, settings, std::get<RecorderFormat>(format));
}

AVAudioRecorder::AVAudioRecorder(foundation::URL url, foundation::Dictionary settings, RecorderFormat format)
    : url_(std::move(url)), settings_(std::move(settings)), format_(format) {}

AVAudioRecorder::~AVAudioRecorder() {
    // A take still open is finished, so its file is complete; the session
    // keeps itself alive until it is.
    if (scheduledStart_ && timerClock_) timerClock_->cancel(*scheduledStart_);
    if (session_) session_->finish();
}

void AVAudioRecorder::setDelegate(std::weak_ptr<AVAudioRecorderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AVAudioRecorderDelegate> AVAudioRecorder::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

bool AVAudioRecorder::prepareToRecord() {
    std::lock_guard lock(mutex_);
    if (session_) return true;
    auto backend = CaptureBackend::current();
    std::string path = url_.path();
    if (!backend || !makeFile(path)) return false;
    // The id is taken before the session is made, so a failed creation still uses up a number. Ids
    // start at 1, which leaves 0 free to mean "none" in finishingId_.
    uint64_t id = ++sessionId_;
    auto listener = std::make_shared<Listener>(weak_from_this(), id);
    auto session = backend->createRecordingSession(path, format_, currentInputUID(), listener);
    if (!session) return false;
    session->setMetering(metering_);
    // The take still finishing from the last stop is handed to the new session.
    session->start(lastSession_);
    session_ = std::move(session);
    return true;
}

bool AVAudioRecorder::record() { return startWriting(std::nullopt, std::nullopt); }
bool AVAudioRecorder::recordAtTime(double time) { return startWriting(time, std::nullopt); }
bool AVAudioRecorder::recordForDuration(double duration) { return startWriting(std::nullopt, duration); }
bool AVAudioRecorder::recordAtTime(double time, double forDuration) { return startWriting(time, forDuration); }

bool AVAudioRecorder::startWriting(std::optional<double> atTime, std::optional<double> duration) {
    if (atTime && !std::isfinite(*atTime)) return false;
    if (duration && !(std::isfinite(*duration) && *duration > 0)) return false;
    // prepareToRecord takes mutex_ itself, so it must run before the lock here; std::mutex is not
    // recursive.
    if (!prepareToRecord()) return false;
    std::lock_guard lock(mutex_);
    if (!session_) return false;  // ended between the two steps
    // Only one pending start is kept: a new record call replaces any earlier scheduled one.
    cancelScheduledStartLocked();
    if (duration) {
        // At least one frame: a take limited to none ends with no audio, which
        // leaves an unreadable file.
        double frames = std::ceil(*duration * format_.sampleRate - 1e-6);
        session_->setFrameLimit(uint64_t(std::clamp(frames, 1.0, 9.0e15)));
    }
    auto clock = foundation::Clock::current();
    foundation::TimePoint deadline = foundation::seconds(atTime.value_or(0));
    // A plain record, or a time at or before now, starts writing at once. recording_ is true even
    // while a scheduled start is still waiting.
    if (atTime && deadline > clock->now()) {
        std::weak_ptr<RecordingSession> weakSession = session_;
        // The timer holds the session weakly, so a pending start never keeps the session alive.
        scheduledStart_ = clock->schedule(deadline, [weakSession] {
            if (auto s = weakSession.lock()) s->setWriting(true);
        });
        timerClock_ = clock;
    } else {
        session_->setWriting(true);
    }
    recording_ = true;
    return true;
}

void AVAudioRecorder::cancelScheduledStartLocked() {
    if (scheduledStart_ && timerClock_) timerClock_->cancel(*scheduledStart_);
    scheduledStart_.reset();
    timerClock_.reset();
}

void AVAudioRecorder::pause() {
    std::lock_guard lock(mutex_);
    if (!recording_ || !session_) return;
    // The session stays prepared, so a later record resumes the same take and file.
    cancelScheduledStartLocked();
    session_->setWriting(false);
    recording_ = false;
}

void AVAudioRecorder::stop() {
    std::shared_ptr<RecordingSession> session;
    {
        std::lock_guard lock(mutex_);
        cancelScheduledStartLocked();
        recording_ = false;
        // Taking the session out under the lock means a second stop, or a stop with nothing
        // prepared, finds nothing to finish.
        session = std::move(session_);
        session_.reset();
        if (session) {
            // lastSession_ lets the next prepareToRecord pass this take on, and finishingId_ marks
            // it for isFinishing.
            lastSession_ = session;
            finishingId_ = sessionId_;
        }
    }
    // finish ends the writing itself (after the first buffer, when the take
    // has none yet).
    if (session) session->finish();
}

void AVAudioRecorder::sessionEnded(uint64_t sessionId, std::optional<NSError> error, bool finished) {
    std::shared_ptr<AVAudioRecorderDelegate> delegate;
    bool earlier;
    {
        std::lock_guard lock(mutex_);
        // A different id means a newer take has been prepared since this one started, so this end
        // is reported as an earlier take's.
        earlier = sessionId != sessionId_;
        // After stop, session_ is already null, so this branch runs only when no stop came first.
        if (!earlier && session_) {
            // The take ended by itself (its duration, or a failure).
            cancelScheduledStartLocked();
            recording_ = false;
            lastSession_ = std::move(session_);
            session_.reset();
        }
        delegate = delegate_.lock();
    }
    // The delegate is called with the mutex released, so it may call back into the recorder.
    if (delegate) {
        auto self = shared_from_this();
        if (earlier) delegate->audioRecorderEarlierTakeDidEnd(self, error, finished);
        else if (error) delegate->audioRecorderEncodeErrorDidOccur(self, error);
        else delegate->audioRecorderDidFinishRecording(self, finished);
    }
    // Only once reported: a delegate that asks isFinishing before it hears
    // of the end keeps listening for it.
    std::lock_guard lock(mutex_);
    // Comparing ids stops an older take's report from clearing the mark left by a later stop.
    if (finishingId_ == sessionId) finishingId_ = 0;
}

bool AVAudioRecorder::isRecording() const {
    std::lock_guard lock(mutex_);
    return recording_;
}

bool AVAudioRecorder::isPrepared() const {
    std::lock_guard lock(mutex_);
    return session_ != nullptr;
}

bool AVAudioRecorder::isFinishing() const {
    std::lock_guard lock(mutex_);
    return finishingId_ != 0;
}

double AVAudioRecorder::currentTime() const {
    std::lock_guard lock(mutex_);
    if (!session_) return 0;
    // Counts frames written in the prepared take: 88200 frames at 44100 Hz read as 2.0 s. The
    // result is 0 before preparing and once stopped.
    return double(session_->framesWritten()) / format_.sampleRate;
}

double AVAudioRecorder::deviceCurrentTime() const { return foundation::toSeconds(foundation::Clock::current()->now()); }

bool AVAudioRecorder::isMeteringEnabled() const {
    std::lock_guard lock(mutex_);
    return metering_;
}

void AVAudioRecorder::setMeteringEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    metering_ = enabled;
    // Clearing the levels makes both power getters return -160 until metering is turned on again
    // and updateMeters runs.
    if (!enabled) meters_ = {};
    // The flag is kept even with no take, and prepareToRecord passes it to the next session.
    if (session_) session_->setMetering(enabled);
}

void AVAudioRecorder::updateMeters() {
    std::lock_guard lock(mutex_);
    // The power getters return this snapshot, not live levels.
    if (metering_ && session_) meters_ = session_->levels();
}

float AVAudioRecorder::averagePowerForChannel(uint64_t channel) const {
    std::lock_guard lock(mutex_);
    return channel < meters_.average.size() ? meters_.average[channel] : kSilenceDb;
}

float AVAudioRecorder::peakPowerForChannel(uint64_t channel) const {
    std::lock_guard lock(mutex_);
    return channel < meters_.peak.size() ? meters_.peak[channel] : kSilenceDb;
}

}  // namespace platform
