#include "platform/gst/GstRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/gst/GstBackend.h"
#include "platform/gst/GstErrors.h"
#include "platform/gst/GstRendererItem.h"
#include "platform/gst/GstSessionEvents.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/PinnedFile.h"
#include "platform/gst/StreamBuffer.h"

namespace platform::gst {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
// An end further than this from the duration shows the duration was wrong.
constexpr double kEndTolerance = 1.0;
// The output is starving when no data reached it for this long while playing.
constexpr gint64 kStarvingMicroseconds = 250'000;

// A time as pipeline nanoseconds, saturating: a seek to an hour or to
// 1e10 s past the end both clamp to the end later.
gint64 nanoseconds(CMTime time) {
    double seconds = time.seconds();
    if (std::isnan(seconds) || seconds <= 0) return 0;
    constexpr double kLast = double(G_MAXINT64 / 2);
    return seconds * GST_SECOND >= kLast ? gint64(kLast) : gint64(seconds * GST_SECOND);
}

bool sameItems(const std::vector<AVMetadataItem>& a, const std::vector<AVMetadataItem>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.identifier == y.identifier && x.value == y.value; });
}

}  // namespace

GstRenderer::GstRenderer(std::weak_ptr<RenderListener> listener, AudioOutput output,
                         std::shared_ptr<PrerollShelf> shelf, std::chrono::milliseconds openTimeout)
    : listener_(std::move(listener)),
      output_(std::move(output)),
      shelf_(std::move(shelf)),
      openTimeout_(openTimeout),
      thread_("gst-render") {
    // On the bus thread, ahead of every pipeline change: whoever creates a
    // player never waits for what is left of GStreamer's start-up.
    thread_.post([] { ensureInitialized(); });
    live_ = LivePipelines::shared().add([this] { halt(); });
}

GstRenderer::~GstRenderer() {
    LivePipelines::shared().remove(live_);
    halt();
}

// Stops the thread, then the pipeline; calls made afterwards are dropped
// with the thread's tasks. A pending seek never completes.
void GstRenderer::halt() {
    {
        std::lock_guard lock(waker_->mutex);
        waker_->renderer = nullptr;
    }
    thread_.stop();
    if (item_) {
        item_->seek.reset();
        teardownPipeline();
        item_.reset();
    }
}

// ---- calls from any thread ----

void GstRenderer::open(RenderItemId item, const RenderItemConfig& config) {
    position_.open(item);
    thread_.post([this, item, config] { openItem(item, config); });
}

void GstRenderer::close() {
    position_.close();
    thread_.post([this] { closeItem(); });
}

void GstRenderer::setRate(float requested) {
    std::optional<float> playable = playableRate(requested);
    if (!playable) return;
    thread_.post([this, rate = *playable] {
        rate_ = rate;
        applyTransport();
        reportPlayback();
    });
}

void GstRenderer::seek(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter,
                       std::function<void(bool)> completion) {
    PendingSeek seek;
    // Past the end (infinity too) lands at the end; what names no time, at 0.
    seek.target = time.isNumeric() || time.isPositiveInfinity() ? time : CMTime::zero();
    // Only a seek that allows any distance may land on a key unit.
    seek.accurate = !(toleranceBefore.isPositiveInfinity() && toleranceAfter.isPositiveInfinity());
    seek.completion = std::move(completion);
    seek.generation = position_.beginSeek(seek.target);
    thread_.post([this, seek = std::move(seek)]() mutable { seekItem(std::move(seek)); });
}

CMTime GstRenderer::currentTime() const { return position_.current(); }

void GstRenderer::setVolume(float volume) {
    if (std::isnan(volume)) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    thread_.post([this, volume] {
        volume_ = volume;
        if (item_ && item_->pipeline) item_->pipeline->setVolume(volume_, muted_);
    });
}

void GstRenderer::setMuted(bool muted) {
    thread_.post([this, muted] {
        muted_ = muted;
        if (item_ && item_->pipeline) item_->pipeline->setVolume(volume_, muted_);
    });
}

void GstRenderer::setPitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) {
    thread_.post([this, algorithm] {
        if (!item_) return;
        bool rebuild = keepsPitch(algorithm) != keepsPitch(item_->config.pitchAlgorithm);
        item_->config.pitchAlgorithm = algorithm;
        if (!rebuild || !item_->pipeline || item_->phase == Phase::Failed) return;
        // The tempo filter is linked in for good: rebuild the pipeline with
        // the other one and put it back where it was.
        if (item_->prerolled) item_->restorePosition = nanoseconds(positionNow());
        if (item_->phase == Phase::Ended) item_->phase = Phase::Ready;
        if (item_->seek) item_->seek->issued = false;
        teardownPipeline();
        buildPipeline();
    });
}

void GstRenderer::setPreferredForwardBufferDuration(double seconds) {
    thread_.post([this, seconds] {
        if (!item_) return;
        item_->config.preferredForwardBufferDuration = seconds;
        if (item_->buffer) item_->buffer->setTarget(forwardBuffer(item_->config));
    });
}

void GstRenderer::setAutomaticallyWaitsToMinimizeStalling(bool wait) {
    thread_.post([this, wait] {
        if (!item_) return;
        item_->config.automaticallyWaitsToMinimizeStalling = wait;
        if (item_->buffer) item_->buffer->setWaits(wait);
        applyTransport();
        reportPlayback();
    });
}

// ---- the open item, on the bus thread ----

void GstRenderer::openItem(RenderItemId id, RenderItemConfig config) {
    if (item_ && item_->id == id && item_->awaitingOpen) {
        adoptItem(std::move(config));
        return;
    }
    next_.reset();
    attached_.reset();
    closeItem();
    lastItem_ = id;
    rate_ = 0;
    item_ = std::make_unique<Item>();
    item_->id = id;
    item_->config = std::move(config);
    reportPlayback();
    std::optional<NSError> error = checkRequest(item_->config.request);
    if (!error) error = checkLocalSource(item_->config.request);
    if (error) {
        item_->phase = Phase::Failed;
        report([&](RenderListener& l) { l.renderItemFailed(id, *error); });
        return;
    }
    if (adoptPrerolled() || awaitProbe()) return;
    buildPipeline();
}

// Waits for a probe of the open item's request that is under way, to take
// its pipeline when it settles; false when there is none to wait for.
bool GstRenderer::awaitProbe() {
    if (!shelf_ || !keepsPitch(item_->config.pitchAlgorithm)) return false;
    RenderItemId id = item_->id;
    bool waiting =
        shelf_->awaitProbe(item_->config.request, [waker = waker_, id](const std::optional<NSError>& timedOut) {
            std::lock_guard lock(waker->mutex);
            if (!waker->renderer) return;
            GstRenderer* self = waker->renderer;
            self->thread_.post([self, id, timedOut] {
                if (!self->item_ || self->item_->id != id || !self->item_->awaitingProbe) return;
                self->item_->awaitingProbe = false;
                if (timedOut) {
                    // The source had its whole open time in the probe.
                    self->item_->phase = Phase::Failed;
                    self->fail(*timedOut, false);
                } else if (!self->adoptPrerolled()) {
                    self->buildPipeline();
                }
            });
        });
    item_->awaitingProbe = waiting;
    return waiting;
}

// Takes the pipeline a probe prerolled for this request, when there is one
// that plays with the item's tempo filter: the item is ready at once, and
// the tags the probe saw count as seen while opening.
bool GstRenderer::adoptPrerolled() {
    Item& item = *item_;
    if (!shelf_ || !keepsPitch(item.config.pitchAlgorithm)) return false;
    std::optional<PrerolledPipeline> shelved = shelf_->take(item.config.request);
    if (!shelved) return false;
    item.pipeline = std::move(shelved->pipeline);
    item.pipeline->setTap(item.config.audioTap);
    if (toldNext_) item.pipeline->holdEnd();
    attachPipeline();
    item.streamGroup = shelved->streamGroup;
    for (GstTagList* tags : shelved->tags) tagsArrived(tags);
    prerolled();
    return true;
}

void GstRenderer::buildPipeline() {
    item_->pipeline = std::make_unique<RenderPipeline>(item_->config.request, output_, item_->config.pitchAlgorithm,
                                                       item_->config.audioTap, toldNext_);
    attachPipeline();
    changeItemState(GST_STATE_PAUSED);
    if (item_->phase != Phase::Opening || item_->openTimer) return;
    RenderItemId id = item_->id;
    item_->openTimer = thread_.addTimeout(openTimeout_, [this, id] {
        if (!item_ || item_->id != id) return false;
        item_->openTimer = nullptr;  // the source ends with this tick
        if (item_->phase != Phase::Opening) return false;
        item_->phase = Phase::Failed;
        fail(openTimedOutError(), false);
        return false;
    });
}

// Sets up the renderer's side of a new pipeline for the open item: its
// volume, stream buffer, bus watch, poll and position.
void GstRenderer::attachPipeline() {
    Item& item = *item_;
    item.pipeline->setVolume(volume_, muted_);
    item.prerolled = item.flushing = item.playing = false;
    if (item.pipeline->isStream()) {
        item.buffer.emplace(forwardBuffer(item.config), item.config.automaticallyWaitsToMinimizeStalling);
    }
    item.segmentRate = 1;
    item.target = GST_STATE_PAUSED;

    GstBus* bus = item.pipeline->bus();
    item.watch = gst_bus_create_watch(bus);
    gst_object_unref(bus);
    GstBusFunc onMessage = [](GstBus*, GstMessage* message, gpointer self) {
        return static_cast<GstRenderer*>(self)->handleMessage(message);
    };
    g_source_set_callback(item.watch, G_SOURCE_FUNC(onMessage), this, nullptr);
    g_source_attach(item.watch, thread_.context());
    item.poll = thread_.addTimeout(kPollInterval, [this] {
        refreshRanges();
        pollStream();
        return true;
    });
    position_.setPipeline(item.id, item.pipeline->element());
    item.streamGroup.reset();
    if (item.toldNext) attachNext();  // a rebuild
}

// A pipeline that refuses a state change fails the item, with the error it
// posted when it posted one.
void GstRenderer::changeItemState(GstState state) {
    Item& item = *item_;
    if (changeState(item.pipeline->element(), state, "item " + std::to_string(item.id))) return;
    GstBus* bus = item.pipeline->bus();
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (error) {
        failed(error);
        gst_message_unref(error);
        return;
    }
    if (item.phase == Phase::Failed) return;
    bool wasReady = item.phase != Phase::Opening;
    item.phase = Phase::Failed;
    fail(makeError(AVFoundationErrorDomain, AVErrorUnknown,
                   std::string("The pipeline could not change to ") + gst_element_state_get_name(state) + "."),
         wasReady);
}

void GstRenderer::teardownPipeline() {
    Item& item = *item_;
    attached_.reset();
    item.diagnosis.reset();
    if (item.watch) {
        g_source_destroy(item.watch);
        g_source_unref(item.watch);
        item.watch = nullptr;
    }
    if (item.poll) {
        g_source_destroy(item.poll);
        item.poll = nullptr;
    }
    stopOpenTimer();
    item.pipeline.reset();
    rendererPipelineGone(this);
}

void GstRenderer::closeItem() {
    if (!item_) return;
    completeSeek(false);
    teardownPipeline();
    item_.reset();
    reportPlayback();
}

// ---- seeking and transport ----

void GstRenderer::seekItem(PendingSeek seek) {
    // An item that went on from the open one and waits for the player to
    // open it: the seek was for the item that ended.
    if (!item_ || item_->phase == Phase::Failed || item_->awaitingOpen) {
        position_.seekDone(seek.generation, false);
        if (seek.completion) seek.completion(false);
        return;
    }
    completeSeek(false);
    item_->seek = std::move(seek);
    applyTransport();
    reportPlayback();
}

void GstRenderer::completeSeek(bool finished) {
    if (!item_ || !item_->seek) return;
    PendingSeek seek = std::move(*item_->seek);
    item_->seek.reset();
    position_.seekDone(seek.generation, finished && seek.accurate, item_->duration);
    if (seek.completion) seek.completion(finished);
}

bool GstRenderer::issueSeek(gint64 position, double rate, bool accurate) {
    Item& item = *item_;
    if (item.duration.isNumeric()) position = std::min(position, item.duration.value);
    if (!item.pipeline->seek(rate, std::max<gint64>(position, 0), accurate)) return false;
    item.flushing = true;
    item.segmentRate = rate;
    if (item.phase == Phase::Ended) item.phase = Phase::Ready;
    // A network source downloads again from the new position.
    item.loadedFrom = double(position) / GST_SECOND;
    if (item.buffer) item.buffer->restart();
    return true;
}

bool GstRenderer::holding() const { return item_ && item_->buffer && item_->buffer->holding(); }

// Brings the pipeline to what the item needs next: pending seeks first (one
// at a time), then the segment rate, then PLAYING or PAUSED.
void GstRenderer::applyTransport() {
    if (!item_ || !item_->pipeline || item_->phase == Phase::Failed || item_->flushing) return;
    Item& item = *item_;
    if (!item.prerolled) {
        playOnceOpened();
        return;
    }
    double rate = rate_ != 0 ? rate_ : item.segmentRate;
    if (item.seek && !item.seek->issued) {
        item.restorePosition.reset();
        item.seek->issued = true;
        if (issueSeek(nanoseconds(item.seek->target), rate, item.seek->accurate)) return;
        completeSeek(false);
    }
    if (item.restorePosition) {
        gint64 position = *item.restorePosition;
        item.restorePosition.reset();
        if (issueSeek(position, rate, true)) return;
    }
    if (rate_ != 0 && rate_ != item.segmentRate && item.phase == Phase::Ready) {
        if (issueSeek(nanoseconds(positionNow()), rate_, true)) return;
    }
    GstState target = rate_ != 0 && item.phase == Phase::Ready && !holding() ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (target != item.target) {
        item.target = target;
        changeItemState(target);
    }
}

// While a local item opens: when it is to play from its start at the rate
// of its segment, the pipeline goes on to PLAYING by itself once it has
// prerolled (Ready is reported on the way), without a round trip through
// this thread; anything else waits in PAUSED for the preroll.
void GstRenderer::playOnceOpened() {
    Item& item = *item_;
    bool straight = item.phase == Phase::Opening && rate_ == item.segmentRate && !item.seek && !item.restorePosition &&
                    !item.buffer;
    GstState target = straight ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (target == item.target) return;
    item.target = target;
    changeItemState(target);
}

CMTime GstRenderer::positionNow() const {
    if (item_->seek) return item_->seek->target;
    if (auto position = item_->pipeline ? item_->pipeline->position() : std::nullopt) {
        return timeFromNanoseconds(guint64(*position));
    }
    return CMTime::zero();
}

// ---- bus messages ----

gboolean GstRenderer::handleMessage(GstMessage* message) {
    handleRendererBusMessage(message, this);  // cork requests become session interruptions
    if (!item_ || !item_->pipeline) return G_SOURCE_CONTINUE;
    GstObject* pipeline = GST_OBJECT(item_->pipeline->element());
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
            if (GST_MESSAGE_SRC(message) == pipeline) prerolled();
            break;
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == pipeline) {
                GstState state = GST_STATE_NULL;
                gst_message_parse_state_changed(message, nullptr, &state, nullptr);
                item_->playing = state == GST_STATE_PLAYING;
                if (item_->playing) {
                    item_->playingSince = g_get_monotonic_time();
                    position_.playing();
                }
                reportPlayback();
            }
            break;
        case GST_MESSAGE_EOS: reachedEnd(); break;
        case GST_MESSAGE_STREAM_START:
            if (GST_MESSAGE_SRC(message) == pipeline) streamStarted(message);
            break;
        case GST_MESSAGE_ERROR:
            if (!item_->pipeline->isFromPipeline(message)) break;
            if (item_->pipeline->isFromNext(message)) {
                // The next item fails on its own when the player opens it.
                nextFailed();
                break;
            }
            failed(message);
            break;
        case GST_MESSAGE_ELEMENT:
            if (gst_message_has_name(message, kNextErrorMessage)) nextErrored(message);
            break;
        case GST_MESSAGE_DURATION_CHANGED: refreshRanges(); break;
        case GST_MESSAGE_APPLICATION: {
            const GstStructure* body = gst_message_get_structure(message);
            if (gst_structure_has_name(body, kBranchFlowingMessage)) {
                nextFlowing(message);
                break;
            }
            const GstTagList* tags = nullptr;
            if (gst_structure_has_name(body, kTagsMessage)) {
                tags = static_cast<const GstTagList*>(g_value_get_boxed(gst_structure_get_value(body, "tags")));
            }
            if (tags) tagsArrived(tags);
            break;
        }
        default: break;
    }
    return G_SOURCE_CONTINUE;
}

void GstRenderer::stopOpenTimer() {
    if (!item_->openTimer) return;
    g_source_destroy(item_->openTimer);
    item_->openTimer = nullptr;
}

void GstRenderer::prerolled() {
    Item& item = *item_;
    stopOpenTimer();
    if (item.phase == Phase::Failed) return;
    if (!item.prerolled) {
        item.prerolled = true;
        if (item.phase == Phase::Opening) {
            item.phase = Phase::Ready;
            item.duration = item.pipeline->duration();
            item.seekable = item.pipeline->seekableRanges(item.duration);
            gint64 length = item.pipeline->sourceProgress().second;
            if (item.bytesPerSecond <= 0 && length > 0 && item.duration.isNumeric() && item.duration.seconds() > 0) {
                item.bytesPerSecond = double(length) / item.duration.seconds();
            }
            report([&](RenderListener& l) { l.renderItemReady(item.id, item.duration, item.seekable); });
            reportBuffer();
            if (item.earlyTimedTags) {
                auto tags = std::move(*item.earlyTimedTags);
                item.earlyTimedTags.reset();
                report([&](RenderListener& l) { l.renderTimedMetadata(item.id, tags); });
            }
        }
    } else if (item.flushing) {
        item.flushing = false;
        if (item.seek && item.seek->issued) completeSeek(true);
    }
    applyTransport();
    reportPlayback();
}

// Samples the download against playback and holds or resumes the output.
void GstRenderer::pollStream() {
    Item& item = *item_;
    if (!item.buffer || !item.prerolled || item.flushing || item.phase != Phase::Ready) return;
    auto [offset, length] = item.pipeline->sourceProgress();
    StreamBuffer::Sample sample;
    if (item.bytesPerSecond > 0 && offset >= 0) sample.downloaded = double(offset) / item.bytesPerSecond;
    sample.finished = length > 0 && offset >= length;
    sample.position = positionNow().seconds();
    if (item.duration.isNumeric()) sample.duration = item.duration.seconds();
    sample.playing = item.playing && rate_ != 0;
    gint64 lastData = std::max(item.pipeline->lastOutput(), item.playingSince);
    sample.starving = sample.playing && g_get_monotonic_time() - lastData > kStarvingMicroseconds;
    sample.time = double(g_get_monotonic_time()) / G_USEC_PER_SEC;
    bool stalled = item.buffer->update(sample);
    applyTransport();
    reportPlayback();
    reportBuffer();
    if (stalled) report([&](RenderListener& l) { l.renderStalled(item.id); });
}

void GstRenderer::reachedEnd() {
    Item& item = *item_;
    if (item.phase != Phase::Ready) return;
    item.phase = Phase::Ended;
    CMTime end = item.duration.isNumeric() ? item.duration : positionNow();
    // A header that lied about the length (a frame count, a byte rate, a
    // file cut short): the stream ended where it did, and that is its length.
    std::optional<gint64> reached = item.seek ? std::nullopt : item.pipeline->position();
    if (reached && *reached > 0 && item.duration.isNumeric() &&
        std::abs(double(*reached) / GST_SECOND - item.duration.seconds()) > kEndTolerance) {
        end = timeFromNanoseconds(guint64(*reached));
        item.playedLength = end;
        item.duration = end;
        report([&](RenderListener& l) { l.renderDurationChanged(item.id, end); });
    }
    position_.ended(item.id, end);
    report([&](RenderListener& l) { l.renderReachedEnd(item.id); });
}

void GstRenderer::failed(GstMessage* first) {
    Item& item = *item_;
    if (item.phase == Phase::Failed) return;
    bool wasReady = item.phase != Phase::Opening;
    item.phase = Phase::Failed;
    std::optional<NSError> nsError =
        item.pipeline->stopWithError(first, item.config.request.url.scheme(), "item " + std::to_string(item.id));
    if (nsError) {
        fail(*nsError, wasReady);
        return;
    }
    // The HTTP source failed without saying why: ask the network.
    RenderItemId id = item.id;
    item.diagnosis = std::make_unique<HttpDiagnosis>(item.config.request.url, [this, id, wasReady](NSError diagnosed) {
        thread_.post([this, id, wasReady, error = std::move(diagnosed)] {
            if (item_ && item_->id == id && item_->diagnosis) fail(error, wasReady);
        });
    });
}

void GstRenderer::fail(NSError error, bool wasReady) {
    Item& item = *item_;
    item.diagnosis.reset();
    stopOpenTimer();
    completeSeek(false);
    RenderItemId id = item.id;
    if (wasReady) {
        report([&](RenderListener& l) { l.renderFailedToPlayToEnd(id, error); });
    } else {
        report([&](RenderListener& l) { l.renderItemFailed(id, error); });
    }
}

void GstRenderer::tagsArrived(const GstTagList* tags) {
    Item& item = *item_;
    // Live streams have no length to tell their byte rate: the bitrate does.
    guint bitrate = 0;
    if (item.bytesPerSecond <= 0 && (gst_tag_list_get_uint(tags, GST_TAG_NOMINAL_BITRATE, &bitrate) ||
                                     gst_tag_list_get_uint(tags, GST_TAG_BITRATE, &bitrate))) {
        item.bytesPerSecond = bitrate / 8.0;
    }
    gchar* container = nullptr;
    if (gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &container) && container) {
        if (TagFormat format = formatOfContainerName(container); format != TagFormat::None) item.tagFormat = format;
    }
    g_free(container);
    bool icy = item.pipeline->isIcy();
    TagFormat format = icy ? TagFormat::Icy : item.tagFormat;
    std::vector<AVMetadataItem> items = format == TagFormat::None ? commonItems(tags) : formatItems(tags, format);
    if (items.empty() || sameItems(items, item.seenTags)) return;
    item.seenTags = items;
    // Tags seen while opening describe the asset (its probe reports them),
    // except the titles of an ICY stream, which are timed by nature.
    if (item.phase == Phase::Opening) {
        if (icy) item.earlyTimedTags = std::move(items);
        return;
    }
    CMTime now = positionNow();
    for (AVMetadataItem& entry : items) entry.time = now;
    report([&](RenderListener& l) { l.renderTimedMetadata(item.id, items); });
}

}  // namespace platform::gst
