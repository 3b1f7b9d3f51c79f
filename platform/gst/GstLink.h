// Linking the fixed chains of our own pipelines.
#pragma once

#include <initializer_list>

#include <gst/gst.h>

namespace platform::gst {

// Links each element's "src" pad to the next one's "sink" pad, without
// asking either for its caps (gst_element_link_many's search for compatible
// pads queries every pad's caps, which is most of the cost of building a
// pipeline). For elements of one bin, all with static "src" and "sink"
// pads, that carry raw audio: caps are negotiated when data flows. False if
// a link failed.
inline bool linkInOrder(std::initializer_list<GstElement*> chain) {
    GstElement* previous = nullptr;
    bool linked = true;
    for (GstElement* element : chain) {
        if (previous) {
            GstPad* src = gst_element_get_static_pad(previous, "src");
            GstPad* sink = gst_element_get_static_pad(element, "sink");
            linked = src && sink && GST_PAD_LINK_SUCCESSFUL(gst_pad_link_full(src, sink, GST_PAD_LINK_CHECK_NOTHING)) &&
                     linked;
            if (src) gst_object_unref(src);
            if (sink) gst_object_unref(sink);
        }
        previous = element;
    }
    return linked;
}

}  // namespace platform::gst
