#include "platform/gst/GstProbe.h"

#include "platform/gst/GstBackend.h"
#include "platform/gst/GstErrors.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"

namespace platform::gst {

GstProbe::GstProbe(MediaRequest request, std::chrono::milliseconds timeout)
    : request_(std::move(request)), timeout_(timeout), thread_("gst-probe") {
    ensureInitialized();
}

GstProbe::~GstProbe() { cancel(); }

void GstProbe::start(std::function<void(ProbeResult)> done) {
    thread_.post([this, done = std::move(done)]() mutable {
        done_ = std::move(done);
        begin();
    });
}

void GstProbe::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
    }
    thread_.stop();
    teardown();
}

void GstProbe::teardown() {
    diagnosis_.reset();
    if (discoverer_) {
        gst_discoverer_stop(discoverer_);
        g_object_unref(discoverer_);
        discoverer_ = nullptr;
    }
    done_ = nullptr;
}

void GstProbe::begin() {
    if (auto error = checkRequest(request_)) {
        finish(ProbeResult{std::nullopt, std::move(error)});
        return;
    }
    GError* error = nullptr;
    discoverer_ = gst_discoverer_new(std::chrono::nanoseconds(timeout_).count(), &error);
    if (!discoverer_) {
        NSError failure = makeError(AVFoundationErrorDomain, AVErrorUnknown, error ? error->message : "no discoverer");
        g_clear_error(&error);
        finish(ProbeResult{std::nullopt, failure});
        return;
    }
    g_signal_connect(discoverer_, "source-setup", G_CALLBACK(+[](GstDiscoverer*, GstElement* source, gpointer self) {
                         configureSource(source, static_cast<GstProbe*>(self)->request_);
                     }),
                     this);
    g_signal_connect(discoverer_, "discovered",
                     G_CALLBACK(+[](GstDiscoverer*, GstDiscovererInfo* info, GError* failure, gpointer self) {
                         static_cast<GstProbe*>(self)->discovered(info, failure);
                     }),
                     this);
    gst_discoverer_start(discoverer_);
    gst_discoverer_discover_uri_async(discoverer_, request_.url.absoluteString().c_str());
}

void GstProbe::discovered(GstDiscovererInfo* info, const GError* error) {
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
            if (error) result.error = errorFromGst(*error, "", request_.url.scheme());
            if (!error) result.error = makeError(AVFoundationErrorDomain, AVErrorUnknown, "The probe failed.");
            break;
    }
    bool diagnose = !result.description && !result.error;
    // Finish from a task of its own, outside the discoverer's signal, so
    // that done may cancel or destroy the probe.
    thread_.post([this, result = std::move(result), diagnose]() mutable {
        if (!diagnose) {
            finish(std::move(result));
            return;
        }
        diagnosis_ = std::make_unique<HttpDiagnosis>(request_.url, [this](NSError diagnosed) {
            thread_.post([this, error = std::move(diagnosed)] { finish(ProbeResult{std::nullopt, error}); });
        });
    });
}

void GstProbe::finish(ProbeResult result) {
    if (!done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(result));  // may destroy this probe: nothing after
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
