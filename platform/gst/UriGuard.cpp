/*
 * Registers a source element that claims the file scheme and every scheme a registered source
 * handles other than http, https and data, at a rank above primary, so elements made from such
 * URIs are this one. It accepts any URI given to it and fails when started, posting a
 * not-authorized error that names the URI. The scheme list is built once from the registry, before
 * the element is registered.
 */
#include "platform/gst/UriGuard.h"

#include <mutex>
#include <set>
#include <string>

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

namespace platform::gst {

namespace {

// The schemes claimed, set once before the element's type is registered.
gchar** refusedProtocols = nullptr;

struct RefusedUriSrc {
    GstBaseSrc parent;
    gchar* uri;
};

struct RefusedUriSrcClass {
    GstBaseSrcClass parent;
};

void refusedUriSrcUriHandlerInit(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(RefusedUriSrc, refusedUriSrc, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, refusedUriSrcUriHandlerInit))

RefusedUriSrc* asRefused(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, refusedUriSrc_get_type(), RefusedUriSrc);
}

void refusedUriSrc_init(RefusedUriSrc* self) { self->uri = nullptr; }

void refusedUriSrcFinalize(GObject* object) {
    g_free(asRefused(object)->uri);
    G_OBJECT_CLASS(refusedUriSrc_parent_class)->finalize(object);
}

// Returning FALSE from start fails the base source's state change, so the pipeline stops there
// with this error on its bus.
gboolean refusedUriSrcStart(GstBaseSrc* src) {
    GST_ELEMENT_ERROR(src, RESOURCE, NOT_AUTHORIZED,
                      ("A stream may only name network URIs, not %s.", asRefused(src)->uri ? asRefused(src)->uri : ""),
                      (nullptr));
    return FALSE;
}

void refusedUriSrc_class_init(RefusedUriSrcClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = refusedUriSrcFinalize;
    GST_BASE_SRC_CLASS(klass)->start = refusedUriSrcStart;
    static GstStaticPadTemplate src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &src);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Refused URI source", "Source",
                                          "Fails to open URIs outside the network", "Corvessa");
}

void refusedUriSrcUriHandlerInit(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = [](GType) { return GST_URI_SRC; };
    handler->get_protocols = [](GType) -> const gchar* const* { return refusedProtocols; };
    handler->get_uri = [](GstURIHandler* h) -> gchar* { return g_strdup(asRefused(h)->uri); };
    // Every URI is accepted, so creating the element from a URI succeeds and the refusal comes
    // only at start.
    handler->set_uri = [](GstURIHandler* h, const gchar* uri, GError**) -> gboolean {
        RefusedUriSrc* self = asRefused(h);
        g_free(self->uri);
        self->uri = g_strdup(uri);
        return TRUE;
    };
}

// Every scheme a source element of the registry handles, but the network's.
gchar** schemesToRefuse() {
    std::set<std::string> schemes;
    GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_ANY, GST_RANK_NONE);
    for (GList* it = factories; it; it = it->next) {
        auto* factory = GST_ELEMENT_FACTORY(it->data);
        if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC) continue;
        const gchar* const* protocols = gst_element_factory_get_uri_protocols(factory);
        for (; protocols && *protocols; ++protocols) {
            std::string scheme = *protocols;
            // Schemes are lowercased before insertion, so one factory listing RTSP and another
            // listing rtsp add a single entry.
            for (char& c : scheme) c = char(g_ascii_tolower(c));
            if (scheme != "http" && scheme != "https" && scheme != "data") schemes.insert(scheme);
        }
    }
    gst_plugin_feature_list_free(factories);
    // Local files are refused whatever the registry holds.
    schemes.insert("file");
    // g_new0 leaves the extra slot null, which ends the string vector that get_protocols returns.
    gchar** list = g_new0(gchar*, schemes.size() + 1);
    size_t i = 0;
    for (const auto& scheme : schemes) list[i++] = g_strdup(scheme.c_str());
    return list;
}

}  // namespace

void refuseLocalUriSources() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The list is filled before the element is registered, so the element is never seen with
        // no protocols, and the registry scan never meets this element.
        refusedProtocols = schemesToRefuse();
        // Four times the primary rank puts this element above sources ranked primary, which URI
        // lookup, taking the highest rank first, would otherwise choose.
        gst_element_register(nullptr, "corvessarefusedurisrc", GST_RANK_PRIMARY * 4, refusedUriSrc_get_type());
    });
}

}  // namespace platform::gst
