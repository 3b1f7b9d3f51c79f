// What a stream's own content may make GStreamer open. An HLS playlist names
// its variants, keys and segments by URI, and the demuxer opens each with
// whatever source element handles its scheme: a playlist from a server could
// otherwise have a local file played, /dev/zero read without end, or a pipe
// block the download for good.
#pragma once

namespace platform::gst {

// Registers, once, a source element that outranks every other one for each
// scheme but the network's (http, https) and data URIs, and fails to start:
// a URI looked up by scheme then never reaches a local source. The backend's
// own local sources are made by name and are not affected.
void refuseLocalUriSources();

}  // namespace platform::gst
