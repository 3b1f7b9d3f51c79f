#include "platform/gst/GstBackend.h"

#include <mutex>

#include <gst/gst.h>

#include "platform/gst/GstProbe.h"
#include "platform/gst/GstRenderer.h"
#include "platform/gst/PrerollShelf.h"
#include "platform/gst/Reaper.h"

namespace platform::gst {

namespace {

class GstMediaBackend final : public MediaBackend {
public:
    explicit GstMediaBackend(BackendOptions options) : options_(std::move(options)) {}
    // The teardowns of cancelled probes finish here rather than at exit,
    // when GStreamer's plugins may already be going away.
    ~GstMediaBackend() override {
        shelf_.reset();
        Reaper::shared().drain();
    }

    std::unique_ptr<AssetProbe> createProbe(const MediaRequest& request) override {
        return std::make_unique<GstProbe>(request, options_.probeTimeout, options_.output, shelf_);
    }

    std::unique_ptr<MediaRenderer> createRenderer(std::weak_ptr<RenderListener> listener) override {
        return std::make_unique<GstRenderer>(std::move(listener), options_.output, shelf_, options_.probeTimeout);
    }

private:
    BackendOptions options_;
    // Pipelines the probes prerolled, for the renderers to take.
    std::shared_ptr<PrerollShelf> shelf_ = std::make_shared<PrerollShelf>();
};

}  // namespace

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        Reaper::shared();  // made now, so that it stops late in the exit
    });
}

void preloadPlayback(const AudioOutput& output) {
    ensureInitialized();
    // Made and dropped at once: nothing is opened before a state change.
    const auto drop = [](GstElement* element) {
        if (element) gst_object_unref(gst_object_ref_sink(element));
    };
    for (const char* name :
         {"filesrc", "decodebin", "uridecodebin", "typefind", "concat", "scaletempo", "audioconvert", "capsfilter"}) {
        drop(gst_element_factory_make(name, nullptr));
    }
    if (output.kind != AudioOutput::Kind::WavFile) drop(output.makeSink());
    if (GstPlugin* typeFinders = gst_plugin_load_by_name("typefindfunctions")) gst_object_unref(typeFinders);
    // decodebin picks each stream's next element among the decodable
    // factories whose sink caps match; the first such search parses the caps
    // of every one of them (kept parsed for the later ones).
    GList* decodable = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL);
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-raw");
    gst_plugin_feature_list_free(gst_element_factory_list_filter(decodable, caps, GST_PAD_SINK, FALSE));
    gst_caps_unref(caps);
    gst_plugin_feature_list_free(decodable);
}

std::shared_ptr<MediaBackend> makeBackend(BackendOptions options) {
    // GStreamer itself is initialised where it is first used, by the probes
    // and on the renderers' threads; the reaper is made now, so that it
    // stops after the backend in the exit.
    Reaper::shared();
    return std::make_shared<GstMediaBackend>(std::move(options));
}

std::shared_ptr<MediaBackend> makeBackend() { return makeBackend(BackendOptions{}); }

}  // namespace platform::gst
