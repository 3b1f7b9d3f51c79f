/*
 * Simulates a media renderer on the virtual clock: one open item, plus an optional next item for
 * gapless advance, whose position is derived from a base position, a base clock time and a rate
 * rather than ticked. Each command changes the shared state under its mutex, then step handles
 * whatever is already due and arm sets one timer for the next deadline: an open completing, a seek
 * landing, data returning, or the next media-time event while playing. Listener callbacks are
 * never made under the state lock; they are queued as reports and run later by flush on the
 * renderer's serial queue.
 */
#include "platform/testing/ScriptedRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/testing/ScriptedBackend.h"

namespace platform::testing {
namespace {

using foundation::Duration;
using foundation::TimePoint;
using Report = std::function<void(RenderListener&)>;

// CMTime timescale for nanosecond positions: 1.5 s is value 1'500'000'000 over 1'000'000'000.
constexpr int32_t kNanos = 1'000'000'000;
// Seconds a live stream keeps loaded past the position when the media sets no bufferAhead.
constexpr double kLiveBufferAhead = 10.0;

// Rounds to nearest rather than truncating, so a product such as 99'999'999.9999 becomes
// 100'000'000.
int64_t toNanos(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e9)); }
double toSeconds(int64_t nanos) { return double(nanos) / 1e9; }
CMTime nanosTime(int64_t nanos) { return CMTime::make(nanos, kNanos); }
TimePoint now() { return foundation::Clock::current()->now(); }

}  // namespace

// Kept in its own shared object so timers and queued flushes can hold weak pointers and do nothing
// once it is gone.
struct ScriptedRenderer::Shared : std::enable_shared_from_this<ScriptedRenderer::Shared> {
    std::mutex mutex;        // the state below
    // flush holds it for a whole batch, so the destructor waits for a running batch, and once dead
    // is set no later batch reaches the listener.
    std::mutex reportMutex;  // held while reports run; the destructor takes it
    bool dead = false;       // guarded by both
    std::weak_ptr<RenderListener> listener;
    foundation::DispatchQueuePtr queue = foundation::DispatchQueue::serial("scripted.renderer");

    // The open item.
    RenderItemId id = 0;
    std::optional<ScriptedMedia> media;
    bool ready = false;
    bool failed = false;
    bool ended = false;
    double rate = 0;
    bool advancing = false;
    int64_t basePos = 0;  // media nanoseconds at baseClock
    TimePoint baseClock{0};
    std::optional<TimePoint> dataAt;  // no data (waiting) until this clock time
    // One flag per scripted stall so each fires once per open; a seek does not reset them.
    std::vector<bool> stallDone;
    // Open and adoption stable-sort timedMetadata by time, which this cursor relies on.
    size_t nextMetadata = 0;  // index into timedMetadata (sorted by time)
    struct Seek {
        int64_t target;
        std::function<void(bool)> completion;
        bool started = false;
    };
    // A seek asked for before the item is ready stays unstarted until finishOpen starts it.
    std::optional<Seek> seek;
    TimePoint seekDoneAt{0};          // when a started seek lands
    std::optional<TimePoint> openAt;  // when a pending open completes
    // The next item (gapless advance); handedOff once the open item ended
    // into it, at clock time endedAt.
    RenderItemId nextId = 0;
    std::optional<ScriptedMedia> nextMedia;
    bool handedOff = false;
    TimePoint endedAt{0};

    // Bumped by every arm, so a replaced timer, or a due-now callback queued with async that
    // cannot be cancelled, sees a mismatch and does nothing.
    uint64_t timerGeneration = 0;
    std::optional<foundation::TimerId> timer;
    std::vector<Report> reports;

    // ---- helpers (mutex held) ----

    int64_t positionAt(TimePoint t) const {
        // Clock ticks count as media nanoseconds times rate: base 2 s, rate 2, 1 s of clock later
        // gives 4 s, then clamped to [0, duration].
        int64_t pos = basePos;
        if (advancing) pos += static_cast<int64_t>(std::llround(double((t - baseClock).count()) * rate));
        if (media && media->duration) pos = std::min(pos, toNanos(*media->duration));
        return std::max<int64_t>(pos, 0);
    }
    // Folds elapsed progress into basePos, so rate or advancing can change without losing
    // position.
    void freeze(TimePoint t) {
        basePos = positionAt(t);
        baseClock = t;
    }
    void report(Report r) { reports.push_back(std::move(r)); }
    void reportPlayback(RenderPlayback playback, RenderWaitReason reason = RenderWaitReason::None) {
        // Captures the item open when the report is queued, not when it runs.
        auto item = id;
        report([=](RenderListener& l) { l.renderPlayback(item, playback, reason); });
    }
    BufferReport bufferReport(bool likely) const {
        BufferReport b;
        b.likelyToKeepUp = likely;
        b.bufferEmpty = !likely;
        int64_t pos = positionAt(now());
        std::optional<double> total = media->duration;
        // With no bufferAhead, a finite file loads whole (infinite lookahead from 0) and a live
        // stream loads 10 s from the position. With duration 180, bufferAhead 30: position 100
        // gives [100, 130]; position 170 gives [170, 180], full if likely.
        double ahead = media->bufferAhead.value_or(total ? std::numeric_limits<double>::infinity() : kLiveBufferAhead);
        double end = toSeconds(pos) + ahead;
        if (total) end = std::min(end, *total);
        double start = media->bufferAhead || !total ? toSeconds(pos) : 0.0;
        b.bufferFull = likely && total && end >= *total;
        b.loadedTimeRanges = {CMTimeRange{nanosTime(toNanos(start)), nanosTime(toNanos(end - start))}};
        return b;
    }
    void reportBuffer(bool likely) {
        auto item = id;
        auto b = bufferReport(likely);
        report([=](RenderListener& l) { l.renderBuffer(item, b); });
    }
    void completeSeekLocked(bool finished) {
        if (!seek) return;
        // The completion is taken and the slot cleared before queuing, so each completion fires at
        // most once and a new seek can be stored.
        auto completion = std::move(seek->completion);
        seek.reset();
        if (completion) report([completion, finished](RenderListener&) { completion(finished); });
    }

    // Starts or resumes playback if asked to and data is there.
    void evaluatePlayback(TimePoint t) {
        // No playback report while opening, failed or seeking; finishOpen and finishSeek call this
        // again.
        if (!ready || failed || seek) return;
        if (rate <= 0 || ended) {
            if (advancing) freeze(t);
            advancing = false;
            reportPlayback(RenderPlayback::Paused);
            return;
        }
        // Data has not returned yet: hold the position and report waiting.
        if (dataAt && t < *dataAt) {
            if (advancing) freeze(t);
            advancing = false;
            reportPlayback(RenderPlayback::Waiting, RenderWaitReason::ToMinimizeStalls);
            return;
        }
        if (!advancing) {
            // Resetting baseClock on resume keeps time spent paused or waiting from counting as
            // progress.
            baseClock = t;
            advancing = true;
        }
        reportPlayback(RenderPlayback::Playing);
    }

    // Handles everything due at clock time t, then arms the next timer.
    void step(TimePoint t) {
        // Nothing open: no work and no timer.
        if (id == 0) return;
        // The order lets one step cascade: with zero delays, an open, its pending seek and the
        // seek's landing all complete in a single call.
        if (openAt && t >= *openAt) {
            openAt.reset();
            finishOpen(t);
        }
        if (ready && !failed && seek && seek->started && t >= seekDoneAt) {
            finishSeek(t);
        }
        if (ready && !failed && !seek && dataAt && t >= *dataAt) {
            dataAt.reset();
            reportBuffer(true);
            evaluatePlayback(t);
        }
        // playUntil may stop advancing or set dataAt, so arming comes after it.
        if (advancing) playUntil(t);
        arm(t);
    }

    void finishOpen(TimePoint t) {
        auto item = id;
        // No media registered for the URL: the item fails as not found, and any pending seek
        // completes unfinished.
        if (!media) {
            failed = true;
            NSError err{NSURLErrorDomain, NSURLErrorFileDoesNotExist, "The requested resource was not found."};
            report([=](RenderListener& l) { l.renderItemFailed(item, err); });
            completeSeekLocked(false);
            return;
        }
        // A scripted openError wins; an unplayable item without one gets a generic format error.
        if (media->openError || !media->playable) {
            failed = true;
            NSError err = media->openError.value_or(
                NSError{AVFoundationErrorDomain, AVErrorFileFormatNotRecognized, "Cannot Open"});
            report([=](RenderListener& l) { l.renderItemFailed(item, err); });
            completeSeekLocked(false);
            return;
        }
        ready = true;
        CMTime duration = media->duration ? nanosTime(toNanos(*media->duration)) : CMTime::indefinite();
        std::vector<CMTimeRange> seekable;
        // A live item reports indefinite duration and no seekable range.
        if (media->duration) seekable.push_back(CMTimeRange{CMTime::zero(), duration});
        report([=](RenderListener& l) { l.renderItemReady(item, duration, seekable); });
        // dataAt is set first so the opening buffer report says not likely to keep up while
        // startup buffering runs.
        if (media->startupBuffering.count() > 0) dataAt = t + media->startupBuffering;
        reportBuffer(!dataAt);
        // A seek requested during opening runs before playback starts.
        if (seek) {
            startSeek(t);
        } else {
            evaluatePlayback(t);
        }
    }

    void startSeek(TimePoint t) {
        // The position holds at its current value until finishSeek sets the target.
        freeze(t);
        advancing = false;
        seek->started = true;
        seekDoneAt = t + media->seekDelay;
    }

    void finishSeek(TimePoint t) {
        // Clamps the target: -3 s lands at 0, 200 s on a 180 s item lands at 180 s.
        int64_t target = std::max<int64_t>(seek->target, 0);
        if (media->duration) target = std::min(target, toNanos(*media->duration));
        basePos = target;
        baseClock = t;
        // Cleared so seeking back after the end can play again.
        ended = false;
        dataAt.reset();
        // Rewinds the cursor to the first entry at or after the target, so metadata exactly at the
        // target is reported again.
        nextMetadata = 0;
        while (nextMetadata < media->timedMetadata.size() && toNanos(media->timedMetadata[nextMetadata].at) < target) {
            ++nextMetadata;
        }
        // The completion is queued before the buffer and playback reports, so the listener sees
        // the seek finish first.
        completeSeekLocked(true);
        if (media->startupBuffering.count() > 0) {
            dataAt = t + media->startupBuffering;
            reportBuffer(false);
        } else {
            reportBuffer(true);
        }
        evaluatePlayback(t);
    }

    // The next media time at which something happens while playing.
    std::optional<int64_t> nextEvent(int64_t pos) const {
        std::optional<int64_t> next;
        auto consider = [&](int64_t at) {
            // Events exactly at pos count, so something due now is chosen over later events.
            if (at >= pos && (!next || at < *next)) next = at;
        };
        if (media->duration) consider(toNanos(*media->duration));
        if (media->failAt) consider(toNanos(*media->failAt));
        for (size_t i = 0; i < media->stalls.size(); ++i) {
            if (!stallDone[i]) consider(toNanos(media->stalls[i].at));
        }
        if (nextMetadata < media->timedMetadata.size()) consider(toNanos(media->timedMetadata[nextMetadata].at));
        return next;
    }

    void playUntil(TimePoint t) {
        int64_t pos = positionAt(t);
        auto item = id;
        // Every group passed since the last step is reported in time order, several at once if the
        // step came late.
        while (nextMetadata < media->timedMetadata.size() && toNanos(media->timedMetadata[nextMetadata].at) <= pos) {
            auto items = media->timedMetadata[nextMetadata++].items;
            report([=](RenderListener& l) { l.renderTimedMetadata(item, items); });
        }
        // Failure is checked before stalls and the end, so it wins when they fall at the same
        // position.
        if (media->failAt && pos >= toNanos(*media->failAt)) {
            freeze(t);
            advancing = false;
            failed = true;
            auto err = media->failError;
            report([=](RenderListener& l) { l.renderFailedToPlayToEnd(item, err); });
            return;
        }
        // Stalls are checked in list order and at most one is taken per call; the position snaps
        // back to the stall point even if the timer fired past it.
        for (size_t i = 0; i < media->stalls.size(); ++i) {
            if (stallDone[i] || pos < toNanos(media->stalls[i].at)) continue;
            stallDone[i] = true;
            freeze(t);
            basePos = toNanos(media->stalls[i].at);
            advancing = false;
            dataAt = t + media->stalls[i].length;
            report([=](RenderListener& l) { l.renderStalled(item); });
            reportBuffer(false);
            reportPlayback(RenderPlayback::Waiting, RenderWaitReason::ToMinimizeStalls);
            return;
        }
        if (media->duration && pos >= toNanos(*media->duration)) {
            // Gapless advance needs a known, playable next item without openError and a forward
            // rate; the item keeps advancing with no paused report, and open adopts it by id.
            if (nextId != 0 && nextMedia && nextMedia->playable && !nextMedia->openError && rate > 0) {
                // The instant the item ended, not the timer's rounding.
                endedAt =
                    baseClock +
                    Duration(static_cast<int64_t>(std::llround(double(toNanos(*media->duration) - basePos) / rate)));
                freeze(t);
                ended = true;
                handedOff = true;
                report([=](RenderListener& l) { l.renderReachedEnd(item); });
                return;
            }
            // No next item to advance into: stop at the end and report paused.
            freeze(t);
            advancing = false;
            ended = true;
            report([=](RenderListener& l) { l.renderReachedEnd(item); });
            reportPlayback(RenderPlayback::Paused);
        }
    }

    void arm(TimePoint t) {
        // At most one timer is outstanding; every arm replaces the previous one.
        if (timer) foundation::Clock::current()->cancel(*timer);
        timer.reset();
        ++timerGeneration;
        std::optional<TimePoint> deadline;
        auto earliest = [&](TimePoint d) {
            if (!deadline || d < *deadline) deadline = d;
        };
        if (openAt) earliest(*openAt);
        if (ready && !failed) {
            if (seek && seek->started) earliest(seekDoneAt);
            // The data deadline is ignored during a seek because finishSeek clears it.
            if (!seek && dataAt) earliest(*dataAt);
            if (advancing && rate > 0) {
                int64_t pos = positionAt(t);
                if (auto next = nextEvent(pos)) {
                    // Rounded up so the timer never fires before the event: 1 ns to go at rate 2
                    // waits 1 tick, not 0.
                    auto delay = static_cast<int64_t>(std::ceil(double(*next - pos) / rate));
                    earliest(t + Duration(delay));
                }
            }
        }
        if (!deadline) return;
        std::weak_ptr<Shared> weak = weak_from_this();
        uint64_t generation = timerGeneration;
        auto fire = [weak, generation] {
            if (auto self = weak.lock()) self->onTimer(generation);
        };
        if (*deadline > t) {
            timer = queue->asyncAfterDeadline(*deadline, std::move(fire));
        } else {
            // A deadline already reached is queued with async rather than scheduled, and its step
            // runs when the queue is drained.
            queue->async(std::move(fire));  // due now: a drain delivers it
        }
    }

    void onTimer(uint64_t generation) {
        {
            std::lock_guard lock(mutex);
            // Stale generation or destroyed renderer: drop the tick.
            if (generation != timerGeneration || dead) return;
            timer.reset();
            step(now());
        }
        // Reports are flushed after the state lock is released, so listener callbacks never run
        // with it held.
        flush();
    }

    // Runs the queued reports (on the queue).
    void flush() {
        // Taken before the state mutex, the same order as the destructor. The batch is swapped
        // out, so reports queued by callbacks wait for the next flush.
        std::lock_guard reporting(reportMutex);
        std::vector<Report> batch;
        {
            std::lock_guard lock(mutex);
            if (dead) return;
            batch.swap(reports);
        }
        auto l = listener.lock();
        // With the listener gone the batch is dropped.
        if (!l) return;
        for (auto& r : batch) r(*l);
    }

    // After a command: handle what is due now and deliver reports later.
    void commandDone() {
        // Callers hold the mutex. The flush is queued rather than run, so reports never reach the
        // listener inside the command call.
        step(now());
        std::weak_ptr<Shared> weak = weak_from_this();
        queue->async([weak] {
            if (auto self = weak.lock()) self->flush();
        });
    }
};

ScriptedRenderer::ScriptedRenderer(std::shared_ptr<ScriptedBackend> backend, std::weak_ptr<RenderListener> listener)
    : backend_(std::move(backend)), shared_(std::make_shared<Shared>()) {
    shared_->listener = std::move(listener);
    // The backend counts live renderers; the destructor undoes this.
    backend_->rendererCountChanged(+1);
}

ScriptedRenderer::~ScriptedRenderer() {
    {
        std::lock_guard reporting(shared_->reportMutex);
        // Setting dead under both locks stops pending timers and any later flush; queued reports
        // are discarded.
        std::lock_guard lock(shared_->mutex);
        shared_->dead = true;
        if (shared_->timer) foundation::Clock::current()->cancel(*shared_->timer);
        shared_->timer.reset();
        shared_->reports.clear();
    }
    backend_->rendererCountChanged(-1);
}

void ScriptedRenderer::open(RenderItemId item, const RenderItemConfig& config) {
    backend_->recordRequest(config.request);
    auto media = backend_->media(config.request.url.absoluteString());
    std::lock_guard lock(shared_->mutex);
    auto& s = *shared_;
    // A seek still pending on the previous item completes unfinished.
    s.completeSeekLocked(false);
    // Adoption only happens when the previous item ended into exactly this id.
    bool adopt = s.handedOff && item == s.nextId;
    s.handedOff = false;
    s.nextId = 0;
    s.nextMedia.reset();
    if (adopt) {
        // Already playing since the previous item ended.
        s.id = item;
        s.media = std::move(media);
        s.ended = s.failed = false;
        s.ready = true;
        s.openAt.reset();
        s.dataAt.reset();
        s.nextMetadata = 0;
        std::stable_sort(s.media->timedMetadata.begin(), s.media->timedMetadata.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        s.stallDone.assign(s.media->stalls.size(), false);
        s.basePos = 0;
        // Position counts from the instant the previous item ended, and the rate carries over from
        // it.
        s.baseClock = s.endedAt;
        s.advancing = s.rate > 0;
        CMTime duration = s.media->duration ? nanosTime(toNanos(*s.media->duration)) : CMTime::indefinite();
        std::vector<CMTimeRange> seekable;
        if (s.media->duration) seekable.push_back(CMTimeRange{CMTime::zero(), duration});
        s.report([=](RenderListener& l) { l.renderItemReady(item, duration, seekable); });
        // An adopted item skips loadDelay and startupBuffering and reports as fully buffered.
        s.reportBuffer(true);
        s.evaluatePlayback(now());
        s.commandDone();
        return;
    }
    s.id = item;
    s.media = std::move(media);
    s.ready = s.failed = s.ended = s.advancing = false;
    s.rate = 0;  // an opened item starts paused, as with the real backend
    s.basePos = 0;
    s.baseClock = now();
    s.dataAt.reset();
    s.nextMetadata = 0;
    if (s.media) {
        std::stable_sort(s.media->timedMetadata.begin(), s.media->timedMetadata.end(),
                         [](const auto& a, const auto& b) { return a.at < b.at; });
        s.stallDone.assign(s.media->stalls.size(), false);
    }
    // Without media, openAt is now, so commandDone's step fails the item immediately.
    s.openAt = now() + (s.media ? s.media->loadDelay : Duration(0));
    s.commandDone();
}

void ScriptedRenderer::setNextItem(RenderItemId item, const RenderItemConfig& config) {
    // Item 0 clears the next item.
    auto media = item != 0 ? backend_->media(config.request.url.absoluteString()) : std::nullopt;
    std::lock_guard lock(shared_->mutex);
    auto& s = *shared_;
    if (s.handedOff) return;  // the open item already ended into the previous next item
    s.nextId = item;
    s.nextMedia = std::move(media);
}

void ScriptedRenderer::close() {
    std::lock_guard lock(shared_->mutex);
    auto& s = *shared_;
    s.handedOff = false;
    s.nextId = 0;
    s.nextMedia.reset();
    s.completeSeekLocked(false);
    s.id = 0;
    s.media.reset();
    s.openAt.reset();
    s.ready = s.advancing = false;
    // With id 0, step returns at once, but the queued flush still delivers reports such as a
    // cancelled seek's completion.
    s.commandDone();
}

void ScriptedRenderer::setRate(float rate) {
    std::lock_guard lock(shared_->mutex);
    auto& s = *shared_;
    auto t = now();
    bool starting = s.rate == 0 && rate != 0;
    if (s.advancing) s.freeze(t);
    s.rate = rate;
    // Starting from rest on a ready item with startupBuffering waits again: playing at 10 s with 2
    // s buffering has data at 12 s. An ended item skips this.
    if (starting && s.ready && s.media && s.media->startupBuffering.count() > 0 && !s.ended) {
        s.advancing = false;
        s.dataAt = t + s.media->startupBuffering;
        s.reportBuffer(false);
    }
    if (s.id != 0) s.evaluatePlayback(t);
    s.commandDone();
}

void ScriptedRenderer::seek(CMTime time, CMTime, CMTime, std::function<void(bool finished)> completion) {
    std::lock_guard lock(shared_->mutex);
    auto& s = *shared_;
    s.completeSeekLocked(false);
    // No item, or a failed one: the completion still arrives unfinished through the report queue.
    if (s.id == 0 || s.failed) {
        if (completion) s.report([completion](RenderListener&) { completion(false); });
        s.commandDone();
        return;
    }
    // Tolerances are ignored; a non-numeric time seeks to 0.
    int64_t target = time.isNumeric() ? toNanos(time.seconds()) : 0;
    s.seek = Shared::Seek{target, std::move(completion)};
    // Before the item is ready the seek waits for finishOpen.
    if (s.ready) s.startSeek(now());
    s.commandDone();
}

CMTime ScriptedRenderer::currentTime() const {
    std::lock_guard lock(shared_->mutex);
    // Position is computed on demand, so reads between timers show progress.
    if (shared_->id == 0) return CMTime::invalid();
    return nanosTime(shared_->positionAt(now()));
}

}  // namespace platform::testing
