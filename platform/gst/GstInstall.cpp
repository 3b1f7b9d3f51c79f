// Kept apart from the backend so that linking the backend alone does not
// need the platform library's MediaBackend registry.
#include "platform/gst/GstBackend.h"

namespace platform::gst {

void installAsDefault() {
    MediaBackend::setDefaultFactory([] { return makeBackend(); });
}

}  // namespace platform::gst
