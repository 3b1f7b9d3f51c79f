#include "platform/gst/GstProbe.h"

#include "platform/gst/GstBackend.h"
#include "platform/gst/GstErrors.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/Reaper.h"

namespace platform::gst {

struct GstProbe::Session {
    Session(MediaRequest probed, std::chrono::milliseconds limit)
        : request(std::move(probed)), timeout(limit), thread("gst-probe") {}

    void begin();
    void discovered(GstDiscovererInfo* info, const GError* error);
    void finish(ProbeResult result);
    bool cancel();
    void abortDiscovery();
    void teardown();

    const MediaRequest request;
    const std::chrono::milliseconds timeout;
    BusThread thread;
    PinnedFile file;

    std::mutex mutex;
    std::condition_variable delivered;
    std::function<void(ProbeResult)> done;  // cleared by cancel and finish
    bool cancelled = false;
    bool delivering = false;                // done is running
    bool discovering = false;               // until the discoverer has finished with our URI
    bool abortSeen = false;                 // abortDiscovery ran, after any begin
    std::condition_variable discoveryEnded;
    std::thread::id deliveringOn;

    // On the probe's thread, then on the reaper's once the thread is gone:
    GstDiscoverer* discoverer = nullptr;
    GstElement* pipeline = nullptr;  // the discoverer's, once it made a source
    std::unique_ptr<HttpDiagnosis> diagnosis;
};

GstProbe::GstProbe(MediaRequest request, std::chrono::milliseconds timeout)
    : session_(std::make_shared<Session>(std::move(request), timeout)) {
    ensureInitialized();
}

GstProbe::~GstProbe() { cancel(); }

void GstProbe::start(std::function<void(ProbeResult)> done) {
    {
        std::lock_guard lock(session_->mutex);
        if (session_->cancelled) return;
        session_->done = std::move(done);
    }
    Session* session = session_.get();
    session_->thread.post([session] { session->begin(); });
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
    std::unique_lock lock(mutex);
    if (cancelled) return false;
    cancelled = true;
    dropped = std::move(done);
    done = nullptr;
    if (deliveringOn != std::this_thread::get_id()) delivered.wait(lock, [&] { return !delivering; });
    return true;
}

// On the probe's thread: ends a discovery under way at once, through the
// error path the discoverer already has.
void GstProbe::Session::abortDiscovery() {
    {
        std::lock_guard lock(mutex);
        abortSeen = true;
        discoveryEnded.notify_all();
        if (!discovering) return;
    }
    if (!pipeline) return;  // no source yet: the discoverer's time-out ends it
    GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "The probe was cancelled.");
    gst_element_post_message(pipeline, gst_message_new_error(GST_OBJECT(pipeline), error, nullptr));
    g_error_free(error);
}

// On the reaper. A discovery under way is ended and waited for first (the
// discoverer leaks what it collected when it is stopped in the middle of
// one); then the thread, so nothing runs the discoverer's own callbacks any
// more; then the discoverer. Its stop moves its pipeline to READY while
// holding its lock, and the decoder's pad-removed handler takes that same
// lock: bringing the pipeline down beforehand, outside that lock, leaves the
// stop nothing to wait for.
void GstProbe::Session::teardown() {
    thread.post([this] { abortDiscovery(); });
    {
        std::unique_lock lock(mutex);
        discoveryEnded.wait_for(lock, timeout + std::chrono::seconds(1), [&] { return abortSeen && !discovering; });
    }
    thread.stop();
    diagnosis.reset();
    if (discoverer) {
        g_signal_handlers_disconnect_by_data(discoverer, this);
        if (pipeline) changeState(pipeline, GST_STATE_NULL, "cancelled probe");
        gst_discoverer_stop(discoverer);
        g_object_unref(discoverer);
        discoverer = nullptr;
    }
    if (pipeline) gst_object_unref(pipeline);
    pipeline = nullptr;
}

namespace {

GstElement* topLevel(GstElement* element) {
    GstObject* top = GST_OBJECT(gst_object_ref(element));
    while (GstObject* parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    return GST_ELEMENT(top);
}

}  // namespace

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
    GError* error = nullptr;
    discoverer = gst_discoverer_new(std::chrono::nanoseconds(timeout).count(), &error);
    if (!discoverer) {
        NSError failure = makeError(AVFoundationErrorDomain, AVErrorUnknown, error ? error->message : "no discoverer");
        g_clear_error(&error);
        finish(ProbeResult{std::nullopt, failure});
        return;
    }
    g_signal_connect(discoverer, "source-setup", G_CALLBACK(+[](GstDiscoverer*, GstElement* source, gpointer data) {
                         auto* self = static_cast<Session*>(data);
                         configureSource(source, self->request);
                         self->file.pin(source);
                         if (!self->pipeline) self->pipeline = topLevel(source);
                         // A cancel that came before the pipeline existed ends it now.
                         std::lock_guard lock(self->mutex);
                         if (self->abortSeen) self->thread.post([self] { self->abortDiscovery(); });
                     }),
                     this);
    g_signal_connect(discoverer, "discovered",
                     G_CALLBACK(+[](GstDiscoverer*, GstDiscovererInfo* info, GError* failure, gpointer self) {
                         static_cast<Session*>(self)->discovered(info, failure);
                     }),
                     this);
    // Emitted once the discoverer has also released what it collected.
    g_signal_connect(discoverer, "finished", G_CALLBACK(+[](GstDiscoverer*, gpointer data) {
                         auto* self = static_cast<Session*>(data);
                         std::lock_guard lock(self->mutex);
                         self->discovering = false;
                         self->discoveryEnded.notify_all();
                     }),
                     this);
    gst_discoverer_start(discoverer);
    {
        std::lock_guard lock(mutex);
        discovering = true;
    }
    gst_discoverer_discover_uri_async(discoverer, request.url.absoluteString().c_str());
}

void GstProbe::Session::discovered(GstDiscovererInfo* info, const GError* error) {
    {
        std::lock_guard lock(mutex);
        if (cancelled) return;
    }
    ProbeResult result;
    switch (gst_discoverer_info_get_result(info)) {
        case GST_DISCOVERER_OK:
            result.description = describe(info);
            break;
        case GST_DISCOVERER_URI_INVALID:
            result.error = makeError(NSURLErrorDomain, NSURLErrorUnsupportedURL, "unsupported URL");
            break;
        case GST_DISCOVERER_TIMEOUT:
            result.error = makeError(NSURLErrorDomain, NSURLErrorTimedOut, "The request timed out.");
            break;
        case GST_DISCOVERER_MISSING_PLUGINS:
            result.error = makeError(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized,
                                     "Cannot Open: no decoder for this media");
            break;
        default:
            if (error) result.error = errorFromGst(*error, "", request.url.scheme());
            if (!error) result.error = makeError(AVFoundationErrorDomain, AVErrorUnknown, "The probe failed.");
            break;
    }
    bool diagnose = !result.description && !result.error;
    // Finish from a task of its own, outside the discoverer's signal.
    thread.post([this, result = std::move(result), diagnose]() mutable {
        if (!diagnose) {
            finish(std::move(result));
            return;
        }
        diagnosis = std::make_unique<HttpDiagnosis>(request.url, [this](NSError diagnosed) {
            thread.post([this, error = std::move(diagnosed)] { finish(ProbeResult{std::nullopt, error}); });
        });
    });
}

// On the probe's thread. done may cancel or destroy the probe.
void GstProbe::Session::finish(ProbeResult result) {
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

namespace {

GstTagList* mergeInto(GstTagList* into, const GstTagList* tags) {
    if (!tags) return into;
    GstTagList* merged = gst_tag_list_merge(into, tags, GST_TAG_MERGE_KEEP);
    gst_tag_list_unref(into);
    return merged;
}

// Calls visit(stream) for stream and everything below it, depth first.
template <typename Visit>
void walk(GstDiscovererStreamInfo* stream, Visit& visit) {
    visit(stream);
    if (GST_IS_DISCOVERER_CONTAINER_INFO(stream)) {
        GList* children = gst_discoverer_container_info_get_streams(GST_DISCOVERER_CONTAINER_INFO(stream));
        for (GList* node = children; node; node = node->next) {
            walk(static_cast<GstDiscovererStreamInfo*>(node->data), visit);
        }
        gst_discoverer_stream_info_list_free(children);
    } else if (GstDiscovererStreamInfo* next = gst_discoverer_stream_info_get_next(stream)) {
        walk(next, visit);
        gst_discoverer_stream_info_unref(next);
    }
}

}  // namespace

AssetDescription GstProbe::describe(GstDiscovererInfo* info) {
    AssetDescription description;
    GList* audio = gst_discoverer_info_get_audio_streams(info);
    description.playable = audio != nullptr;
    gst_discoverer_stream_info_list_free(audio);

    GstClockTime duration = gst_discoverer_info_get_duration(info);
    bool live = gst_discoverer_info_get_live(info);
    description.duration = live || !GST_CLOCK_TIME_IS_VALID(duration) || duration == 0
                               ? CMTime::indefinite()
                               : timeFromNanoseconds(duration);

    GstDiscovererStreamInfo* topology = gst_discoverer_info_get_stream_info(info);
    GstTagList* tags = gst_tag_list_new_empty();
    TagFormat format = TagFormat::None;
    if (topology) {
        auto visit = [&](GstDiscovererStreamInfo* stream) {
            tags = mergeInto(tags, gst_discoverer_stream_info_get_tags(stream));
            if (GST_IS_DISCOVERER_CONTAINER_INFO(stream)) {
                tags = mergeInto(tags, gst_discoverer_container_info_get_tags(GST_DISCOVERER_CONTAINER_INFO(stream)));
            }
            if (format == TagFormat::None) {
                GstCaps* caps = gst_discoverer_stream_info_get_caps(stream);
                format = formatOfCaps(caps);
                if (caps) gst_caps_unref(caps);
            }
        };
        walk(topology, visit);
        gst_discoverer_stream_info_unref(topology);
    }
    description.commonMetadata = commonItems(tags);
    std::vector<AVMetadataItem> items = formatItems(tags, format);
    if (!items.empty()) {
        description.metadataFormats.push_back(formatName(format));
        description.metadataByFormat[formatName(format)] = std::move(items);
    }
    gst_tag_list_unref(tags);

    Chapters chapters = chaptersOfToc(gst_discoverer_info_get_toc(info), description.duration);
    description.chapterLocales = std::move(chapters.locales);
    description.chaptersByLocale = std::move(chapters.groupsByLocale);
    return description;
}

}  // namespace platform::gst
