// GStreamer tags as metadata items: the common items (key space "comn"),
// the items of a container's own metadata format (ID3, iTunes, Vorbis
// comments, QuickTime metadata, ICY), and chapters from a table of
// contents. Only descriptive tags map; technical ones (codec, bitrate,
// container name) do not.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "platform/MediaTypes.h"

namespace platform::gst {

enum class TagFormat { None, ID3, iTunes, Vorbis, QuickTime, Icy };

// The metadata format name (e.g. "org.id3"); empty for None.
std::string formatName(TagFormat format);
// The format a container or stream with these caps carries its tags in.
TagFormat formatOfCaps(const GstCaps* caps);
// The format named by a "container-format" tag value ("ID3 tag", "Ogg" ...).
TagFormat formatOfContainerName(const std::string& name);

// Common items, in table order, one per tag value.
std::vector<AVMetadataItem> commonItems(const GstTagList* tags);
// Items of format, in table order; none for TagFormat::None.
std::vector<AVMetadataItem> formatItems(const GstTagList* tags, TagFormat format);

struct Chapters {
    std::vector<std::string> locales;  // in order of first appearance
    std::map<std::string, std::vector<AVTimedMetadataGroup>> groupsByLocale;
};
// The chapters of a table of contents; a chapter without a stop time ends
// where the next one starts, the last one at duration (when numeric).
Chapters chaptersOfToc(const GstToc* toc, CMTime duration);

// Nanoseconds as a media time (timescale 1e9); invalid for GST_CLOCK_TIME_NONE.
CMTime timeFromNanoseconds(guint64 nanoseconds);

}  // namespace platform::gst
