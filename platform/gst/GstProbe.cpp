#include "platform/gst/GstProbe.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gst/BusThread.h"
#include "platform/gst/GstBackend.h"
#include "platform/gst/GstErrors.h"
#include "platform/gst/GstRendererPipeline.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/HttpDiagnosis.h"
#include "platform/gst/Reaper.h"

namespace platform::gst {

namespace {

// At most kConcurrent probes open their media at a time; the others wait
// for their turn in the order they started. A playlist of hundreds of
// items makes as many probes at once, and each open pipeline holds threads
// and descriptors (enough of them exhausted the process's descriptors).
class ProbeSlots {
public:
    static constexpr int kConcurrent = 4;
    // Takes a turn: true when one is free; else admit runs when a turn
    // passes to it, and gives it back by returning false.
    using Admit = std::function<bool()>;

    static ProbeSlots& shared() {
        static auto* slots = new ProbeSlots();  // never destroyed: probes end on other threads at exit
        return *slots;
    }

    bool tryEnter(Admit admit) {
        std::lock_guard lock(mutex_);
        if (busy_ < kConcurrent) {
            ++busy_;
            return true;
        }
        waiting_.push_back(std::move(admit));
        return false;
    }

    // Passes the turn to the next waiting probe that takes it.
    void leave() {
        while (true) {
            Admit next;
            {
                std::lock_guard lock(mutex_);
                if (waiting_.empty()) {
                    --busy_;
                    return;
                }
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            if (next()) return;
        }
    }

private:
    std::mutex mutex_;
    int busy_ = 0;
    std::deque<Admit> waiting_;
};

}  // namespace

struct GstProbe::Session {
    Session(MediaRequest probed, std::chrono::milliseconds limit, AudioOutput out, std::shared_ptr<PrerollShelf> to)
        : request(std::move(probed)),
          timeout(limit),
          output(std::move(out)),
          shelf(std::move(to)),
          owner(PrerollShelf::newOwner()) {}

    bool admitted();
    void releaseSlot();
    void begin();
    gboolean handle(GstMessage* message);
    void prerolled();
    void failedWith(GstMessage* message);
    void timedOut();
    AssetDescription describe(bool playable) const;
    void stopWatching();
    void finish(ProbeResult result);
    bool cancel();
    void teardown();

    const MediaRequest request;
    const std::chrono::milliseconds timeout;
    const AudioOutput output;
    const std::shared_ptr<PrerollShelf> shelf;
    const uint64_t owner;  // of the pipeline on the shelf
    // Made when the probe's turn comes, under mutex and only while not
    // cancelled: the teardown, which runs after the cancel, sees it.
    std::optional<BusThread> thread;

    std::mutex mutex;
    std::condition_variable delivered;
    std::function<void(ProbeResult)> done;  // cleared by cancel and finish
    bool cancelled = false;
    bool holdsSlot = false;   // one of ProbeSlots' turns
    bool delivering = false;  // done is running
    std::thread::id deliveringOn;

    // On the probe's thread, then on the reaper's once the thread is gone:
    std::unique_ptr<RenderPipeline> pipeline;
    GSource* watch = nullptr;
    GSource* timer = nullptr;
    bool settled = false;           // the answer is known (or on its way from a diagnosis)
    std::vector<GstTagList*> tags;  // in the order they reached the output
    GstToc* toc = nullptr;
    std::optional<guint> streamGroup;
    std::unique_ptr<HttpDiagnosis> diagnosis;
};

GstProbe::GstProbe(MediaRequest request, std::chrono::milliseconds timeout, AudioOutput output,
                   std::shared_ptr<PrerollShelf> shelf)
    : session_(std::make_shared<Session>(std::move(request), timeout, std::move(output), std::move(shelf))) {
    ensureInitialized();
    live_ = LivePipelines::shared().add([this] { cancel(); });
}

GstProbe::~GstProbe() {
    LivePipelines::shared().remove(live_);
    cancel();
}

void GstProbe::start(std::function<void(ProbeResult)> done) {
    {
        std::lock_guard lock(session_->mutex);
        if (session_->cancelled || session_->done) return;
        session_->done = std::move(done);
    }
    std::shared_ptr<Session> session = session_;
    if (ProbeSlots::shared().tryEnter([session] { return session->admitted(); })) {
        if (!session->admitted()) ProbeSlots::shared().leave();
    }
}

void GstProbe::cancel() {
    if (!session_->cancel()) return;
    Reaper::shared().post([session = session_] { session->teardown(); });
}

// Marks the session dead; true the first time. A report already under way
// on another thread is waited for (it runs our own completion, never
// GStreamer), so none arrives after cancel returns.
bool GstProbe::Session::cancel() {
    std::function<void(ProbeResult)> dropped;
    {
        std::unique_lock lock(mutex);
        if (cancelled) return false;
        cancelled = true;
        dropped = std::move(done);
        done = nullptr;
        if (deliveringOn != std::this_thread::get_id()) delivered.wait(lock, [&] { return !delivering; });
    }
    shelf->settled(owner);
    releaseSlot();
    return true;
}

// The probe's turn came: false when it was cancelled meanwhile (the turn
// goes on). Known to the shelf at once, and under the lock that cancel
// takes, so that a renderer opening the request next waits for the probe
// and a cancel never settles it before it is known.
bool GstProbe::Session::admitted() {
    {
        std::lock_guard lock(mutex);
        if (cancelled) return false;
        holdsSlot = true;
        shelf->probing(owner, request);
        thread.emplace("gst-probe");
    }
    thread->post([this] { begin(); });
    return true;
}

void GstProbe::Session::releaseSlot() {
    {
        std::lock_guard lock(mutex);
        if (!holdsSlot) return;
        holdsSlot = false;
    }
    ProbeSlots::shared().leave();
}

// On the reaper. The thread first, so that nothing handles the pipeline's
// messages any more; then the pipeline, and the one on the shelf if no
// renderer took it.
void GstProbe::Session::teardown() {
    if (thread) thread->stop();
    stopWatching();
    diagnosis.reset();
    pipeline.reset();
    for (GstTagList* list : tags) gst_tag_list_unref(list);
    tags.clear();
    if (toc) gst_toc_unref(toc);
    toc = nullptr;
    shelf->withdraw(owner);
}

void GstProbe::Session::stopWatching() {
    if (watch) {
        g_source_destroy(watch);
        g_source_unref(watch);
        watch = nullptr;
    }
    if (timer) g_source_destroy(timer);
    timer = nullptr;
}

void GstProbe::Session::begin() {
    {
        std::lock_guard lock(mutex);
        if (cancelled) return;
    }
    std::optional<NSError> refused = checkRequest(request);
    if (!refused) refused = checkLocalSource(request);
    if (refused) {
        finish(ProbeResult{std::nullopt, std::move(refused)});
        return;
    }
    pipeline = std::make_unique<RenderPipeline>(request, output, AVAudioTimePitchAlgorithm::TimeDomain);
    GstBus* bus = pipeline->bus();
    watch = gst_bus_create_watch(bus);
    GstBusFunc onMessage = [](GstBus*, GstMessage* message, gpointer self) {
        return static_cast<Session*>(self)->handle(message);
    };
    g_source_set_callback(watch, G_SOURCE_FUNC(onMessage), this, nullptr);
    g_source_attach(watch, thread->context());
    timer = thread->addTimeout(timeout, [this] {
        timer = nullptr;  // the source ends with this tick
        timedOut();
        return false;
    });
    if (!changeState(pipeline->element(), GST_STATE_PAUSED, "probe")) {
        GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        if (error) {
            failedWith(error);
            gst_message_unref(error);
        } else {
            settled = true;
            stopWatching();
            finish(ProbeResult{std::nullopt,
                               makeError(AVFoundationErrorDomain, AVErrorUnknown, "The media could not be opened.")});
        }
    }
    gst_object_unref(bus);
}

gboolean GstProbe::Session::handle(GstMessage* message) {
    if (settled || !pipeline) return G_SOURCE_CONTINUE;
    GstObject* top = GST_OBJECT(pipeline->element());
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
            if (GST_MESSAGE_SRC(message) == top) prerolled();
            break;
        case GST_MESSAGE_STREAM_START:
            if (guint group = 0; GST_MESSAGE_SRC(message) == top && gst_message_parse_group_id(message, &group)) {
                streamGroup = group;
            }
            break;
        case GST_MESSAGE_APPLICATION: {
            const GstStructure* body = gst_message_get_structure(message);
            if (!gst_structure_has_name(body, kTagsMessage)) break;
            auto* list = static_cast<GstTagList*>(g_value_get_boxed(gst_structure_get_value(body, "tags")));
            if (list) tags.push_back(gst_tag_list_ref(list));
            break;
        }
        case GST_MESSAGE_TOC: {
            GstToc* found = nullptr;
            gst_message_parse_toc(message, &found, nullptr);
            if (toc) gst_toc_unref(toc);
            toc = found;
            break;
        }
        case GST_MESSAGE_ERROR:
            if (pipeline->isFromPipeline(message)) failedWith(message);
            break;
        default: break;
    }
    return G_SOURCE_CONTINUE;
}

// What the prerolled pipeline describes: everything that reached the
// output before its first sample, later values of a tag replacing earlier.
AssetDescription GstProbe::Session::describe(bool playable) const {
    AssetDescription description;
    description.playable = playable;
    description.duration = pipeline->duration();
    GstTagList* merged = gst_tag_list_new_empty();
    for (const GstTagList* list : tags) gst_tag_list_insert(merged, list, GST_TAG_MERGE_REPLACE);
    TagFormat format = pipeline->isIcy() ? TagFormat::Icy : pipeline->tagFormat();
    description.commonMetadata = commonItems(merged);
    std::vector<AVMetadataItem> items = formatItems(merged, format);
    if (!items.empty()) {
        description.metadataFormats.push_back(formatName(format));
        description.metadataByFormat[formatName(format)] = std::move(items);
    }
    gst_tag_list_unref(merged);
    Chapters chapters = chaptersOfToc(toc, description.duration);
    description.chapterLocales = std::move(chapters.locales);
    description.chaptersByLocale = std::move(chapters.groupsByLocale);
    return description;
}

// The first sample reached the output: the description is complete, and
// the pipeline waits on the shelf (before the answer, which may make a
// renderer open the request at once). Shelved from a task of its own: a bus
// takes one watch at a time, and the one being dispatched here is released
// only when its dispatch returns.
void GstProbe::Session::prerolled() {
    settled = true;
    stopWatching();
    thread->post([this, description = describe(true)]() mutable {
        PrerolledPipeline shelved;
        shelved.pipeline = std::move(pipeline);
        shelved.tags = std::move(tags);
        tags.clear();
        shelved.streamGroup = streamGroup;
        shelf->put(owner, request, std::move(shelved));
        finish(ProbeResult{std::move(description), std::nullopt});
    });
}

void GstProbe::Session::failedWith(GstMessage* message) {
    settled = true;
    stopWatching();
    // Found every stream, none of them audio: a description of what there is.
    std::optional<AssetDescription> description;
    if (pipeline->hasNoAudio()) description = describe(false);
    std::optional<NSError> error = pipeline->stopWithError(message, request.url.scheme(), "probe");
    pipeline.reset();
    if (description) {
        finish(ProbeResult{std::move(description), std::nullopt});
        return;
    }
    if (error) {
        finish(ProbeResult{std::nullopt, std::move(error)});
        return;
    }
    // The HTTP source failed without saying why: ask the network.
    diagnosis = std::make_unique<HttpDiagnosis>(request.url, [this](NSError diagnosed) {
        thread->post([this, error = std::move(diagnosed)] { finish(ProbeResult{std::nullopt, error}); });
    });
}

void GstProbe::Session::timedOut() {
    if (settled) return;
    settled = true;
    stopWatching();
    pipeline.reset();
    NSError error = openTimedOutError();
    shelf->settled(owner, error);
    finish(ProbeResult{std::nullopt, std::move(error)});
}

// On the probe's thread, its last task: the turn passes on and the thread
// ends once the answer is out. done may cancel or destroy the probe.
void GstProbe::Session::finish(ProbeResult result) {
    shelf->settled(owner);
    releaseSlot();
    thread->stop();  // from the thread itself: it ends when this task returns
    std::function<void(ProbeResult)> report;
    {
        std::lock_guard lock(mutex);
        if (cancelled || !done) return;
        report = std::move(done);
        done = nullptr;
        delivering = true;
        deliveringOn = std::this_thread::get_id();
    }
    report(std::move(result));
    report = nullptr;
    std::lock_guard lock(mutex);
    delivering = false;
    deliveringOn = {};
    delivered.notify_all();
}

}  // namespace platform::gst
