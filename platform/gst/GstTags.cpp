/*
 * Turns GStreamer tag lists into metadata items through one table, kTags, which pairs each
 * descriptive tag with its common key and its key in each container format. commonItems and
 * formatItems both walk that table in order and call forEachValue, which converts each tag value
 * with valueOf. formatItems picks the key with keyIn and the identifier prefix and key space with
 * infoOf, then adds ID3 text frames the table does not cover. formatOfCaps and
 * formatOfContainerName choose the format. chaptersOfToc builds timed groups from a table of
 * contents and reuses commonItems for each chapter's tags.
 */
#include "platform/gst/GstTags.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace platform::gst {

namespace {

// One descriptive tag and its key in each format (null where the format
// has none). iTunes keys are percent-encoded four-character codes.
struct TagKeys {
    const char* tag;
    // A null common key keeps the tag out of commonItems; it can still appear in format items.
    const char* common;
    const char* id3;
    const char* iTunes;
    const char* vorbis;
    const char* quickTime;
    const char* icy;
};

// Some keys are shared. GST_TAG_COMMENT and GST_TAG_DESCRIPTION both give the common
// "description". GST_TAG_DATE_TIME and GST_TAG_DATE share every key, so forEachValue drops the
// plain date when a date-time is present.
constexpr std::array<TagKeys, 19> kTags{{
    {GST_TAG_TITLE, "title", "TIT2", "%A9nam", "TITLE", "com.apple.quicktime.title", "StreamTitle"},
    {GST_TAG_ARTIST, "artist", "TPE1", "%A9ART", "ARTIST", "com.apple.quicktime.artist", nullptr},
    {GST_TAG_ALBUM, "albumName", "TALB", "%A9alb", "ALBUM", "com.apple.quicktime.album", nullptr},
    {GST_TAG_ALBUM_ARTIST, nullptr, "TPE2", "aART", "ALBUMARTIST", nullptr, nullptr},
    {GST_TAG_COMPOSER, nullptr, "TCOM", "%A9wrt", "COMPOSER", "com.apple.quicktime.composer", nullptr},
    {GST_TAG_CONDUCTOR, nullptr, "TPE3", "%A9con", "CONDUCTOR", nullptr, nullptr},
    {GST_TAG_GENRE, "type", "TCON", "%A9gen", "GENRE", "com.apple.quicktime.genre", nullptr},
    {GST_TAG_COMMENT, "description", "COMM", "%A9cmt", "COMMENT", "com.apple.quicktime.comment", nullptr},
    {GST_TAG_DESCRIPTION, "description", nullptr, "desc", "DESCRIPTION", "com.apple.quicktime.description", nullptr},
    {GST_TAG_DATE_TIME, "creationDate", "TYER", "%A9day", "DATE", "com.apple.quicktime.year", nullptr},
    {GST_TAG_DATE, "creationDate", "TYER", "%A9day", "DATE", "com.apple.quicktime.year", nullptr},
    {GST_TAG_TRACK_NUMBER, nullptr, "TRCK", "trkn", "TRACKNUMBER", nullptr, nullptr},
    {GST_TAG_ALBUM_VOLUME_NUMBER, nullptr, "TPOS", "disk", "DISCNUMBER", nullptr, nullptr},
    {GST_TAG_COPYRIGHT, "copyrights", "TCOP", "cprt", "COPYRIGHT", "com.apple.quicktime.copyright", nullptr},
    {GST_TAG_PUBLISHER, "publisher", "TPUB", nullptr, "PUBLISHER", "com.apple.quicktime.publisher", nullptr},
    {GST_TAG_LANGUAGE_CODE, "language", "TLAN", nullptr, "LANGUAGE", nullptr, nullptr},
    {GST_TAG_IMAGE, "artwork", "APIC", "covr", "METADATA_BLOCK_PICTURE", "com.apple.quicktime.artwork", nullptr},
    {GST_TAG_LYRICS, nullptr, "USLT", "%A9lyr", "LYRICS", nullptr, nullptr},
    {GST_TAG_HOMEPAGE, nullptr, "WXXX", nullptr, nullptr, nullptr, "StreamUrl"},
}};

struct FormatInfo {
    const char* name;  // metadata format
    const char* keySpace;
    // Joined with "/" and the format key to form the item identifier, e.g. "id3/TIT2".
    const char* identifierPrefix;
};

FormatInfo infoOf(TagFormat format) {
    switch (format) {
        case TagFormat::ID3: return {metadata::FormatID3, metadata::KeySpaceID3, "id3"};
        case TagFormat::iTunes: return {metadata::FormatiTunes, metadata::KeySpaceiTunes, "itsk"};
        case TagFormat::Vorbis: return {metadata::FormatVorbis, metadata::KeySpaceVorbis, "vorbis"};
        case TagFormat::QuickTime:
            return {metadata::FormatQuickTimeMetadata, metadata::KeySpaceQuickTimeMetadata, "mdta"};
        case TagFormat::Icy: return {metadata::FormatIcy, metadata::KeySpaceIcy, "icy"};
        case TagFormat::None: break;
    }
    // For None the strings are empty rather than null, so formatName can build a std::string from
    // the name.
    return {"", "", ""};
}

const char* keyIn(const TagKeys& keys, TagFormat format) {
    switch (format) {
        case TagFormat::ID3: return keys.id3;
        case TagFormat::iTunes: return keys.iTunes;
        case TagFormat::Vorbis: return keys.vorbis;
        case TagFormat::QuickTime: return keys.quickTime;
        case TagFormat::Icy: return keys.icy;
        case TagFormat::None: break;
    }
    return nullptr;
}

// Writes only the parts the date has, zero-padded. Year 2009, month 3 and no day gives "2009-03";
// with yearOnly it gives "2009". A date without a year gives an empty string, which valueOf turns
// into a null value.
std::string dateText(const GstDateTime* date, bool yearOnly) {
    if (!gst_date_time_has_year(date)) return {};
    char text[32];
    int year = gst_date_time_get_year(date);
    if (yearOnly || !gst_date_time_has_month(date)) {
        std::snprintf(text, sizeof text, "%04d", year);
    } else if (!gst_date_time_has_day(date)) {
        std::snprintf(text, sizeof text, "%04d-%02d", year, gst_date_time_get_month(date));
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, gst_date_time_get_month(date),
                      gst_date_time_get_day(date));
    }
    return text;
}

// A tag value as an item value: strings, numbers, dates as text (the year
// alone for year keys) and images as their bytes; null for anything else.
foundation::Value valueOf(const GValue* value, bool yearOnly) {
    GType type = G_VALUE_TYPE(value);
    if (type == G_TYPE_STRING) {
        const char* text = g_value_get_string(value);
        // A null string becomes a null value, and forEachValue skips it.
        return text ? foundation::Value(text) : foundation::Value();
    }
    if (type == G_TYPE_UINT) return foundation::Value(g_value_get_uint(value));
    if (type == G_TYPE_INT) return foundation::Value(g_value_get_int(value));
    if (type == G_TYPE_DOUBLE) return foundation::Value(g_value_get_double(value));
    if (type == GST_TYPE_DATE_TIME) {
        auto* date = static_cast<GstDateTime*>(g_value_get_boxed(value));
        std::string text = date ? dateText(date, yearOnly) : std::string();
        return text.empty() ? foundation::Value() : foundation::Value(text);
    }
    if (type == G_TYPE_DATE) {
        auto* date = static_cast<GDate*>(g_value_get_boxed(value));
        if (!date || !g_date_valid(date)) return {};
        // The GDate is converted to a GstDateTime so that both date types share dateText's
        // formatting. The temporary is released right after.
        GstDateTime* converted =
            gst_date_time_new_ymd(g_date_get_year(date), g_date_get_month(date), g_date_get_day(date));
        std::string text = dateText(converted, yearOnly);
        gst_date_time_unref(converted);
        return text;
    }
    if (type == GST_TYPE_SAMPLE) {
        GstBuffer* buffer = gst_sample_get_buffer(GST_SAMPLE(g_value_get_boxed(value)));
        if (!buffer) return {};
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
        // The bytes are copied before the buffer is unmapped, so the item keeps nothing mapped.
        foundation::Data bytes(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        return bytes;
    }
    return {};
}

// A percent-encoded four-character code as its big-endian integer.
int64_t fourCharCode(const char* key) {
    // Each byte shifts the earlier ones left by 8, so the first byte ends up highest. A key that
    // decodes to "trkn" (0x74, 0x72, 0x6B, 0x6E) gives 0x74726B6E.
    std::string raw = foundation::URL::percentDecode(key);
    uint32_t code = 0;
    for (unsigned char c : raw) code = (code << 8) | c;
    return code;
}

// Items under these two keys get only the year; every other date key keeps month and day when the
// date has them.
bool isYearKey(const char* key) {
    return std::strcmp(key, "TYER") == 0 || std::strcmp(key, "com.apple.quicktime.year") == 0;
}

// Calls make(value) for each value of tag; skips values that do not map,
// and the plain date when the list has the date-time (both carry the year).
template <typename Make>
void forEachValue(const GstTagList* tags, const char* tag, bool yearOnly, Make make) {
    // Skipped whole, so the shared date keys produce one set of items, taken from the date-time.
    if (std::strcmp(tag, GST_TAG_DATE) == 0 && gst_tag_list_get_tag_size(tags, GST_TAG_DATE_TIME) > 0) return;
    guint count = gst_tag_list_get_tag_size(tags, tag);
    // Each value of a multi-valued tag becomes its own item; two artists give two items.
    for (guint i = 0; i < count; ++i) {
        foundation::Value value = valueOf(gst_tag_list_get_value_index(tags, tag, i), yearOnly);
        if (!value.isNull()) make(std::move(value));
    }
}

// The text of an ID3 text frame's body (its encoding byte, then the text,
// of which the first string counts); none for an unknown encoding or text
// that does not convert.
std::optional<std::string> id3Text(const guint8* body, gsize size) {
    if (size < 1) return std::nullopt;
    const char* encodings[] = {"ISO-8859-1", "UTF-16", "UTF-16BE", "UTF-8"};
    // The encoding byte indexes encodings, so any value above 3 is refused.
    if (body[0] > 3) return std::nullopt;
    // Encodings 1 and 2 end at a two-byte zero, the others at one zero byte; with no terminator,
    // the scan stops at the end of the body. The body {0, 'A', 'B', 0, 'C'} gives "AB".
    const bool wide = body[0] == 1 || body[0] == 2;
    gsize length = 0;
    const gsize available = size - 1;
    if (wide) {
        while (length + 1 < available && (body[1 + length] || body[2 + length])) length += 2;
    } else {
        while (length < available && body[1 + length]) ++length;
    }
    // The explicit length means the text does not need a terminator inside the buffer.
    gchar* text = g_convert(reinterpret_cast<const gchar*>(body + 1), gssize(length), "UTF-8", encodings[body[0]],
                            nullptr, nullptr, nullptr);
    if (!text) return std::nullopt;
    std::string result = text;
    g_free(text);
    return result;
}

// The text frames GStreamer has no tag for (a set subtitle, a radio
// station's name, a media type ...) come as whole frames: each plain
// (uncompressed, unencrypted) ID3v2.3 or v2.4 text frame becomes an item of
// its own. Frames of other kinds are left out.
void appendUnmappedId3TextFrames(const GstTagList* tags, std::vector<AVMetadataItem>& items) {
    // Each value under this tag is a sample that holds one whole ID3v2 frame.
    constexpr const char* kId3Frame = "private-id3v2-frame";
    const guint count = gst_tag_list_get_tag_size(tags, kId3Frame);
    for (guint i = 0; i < count; ++i) {
        const GValue* value = gst_tag_list_get_value_index(tags, kId3Frame, i);
        if (G_VALUE_TYPE(value) != GST_TYPE_SAMPLE) continue;
        GstSample* sample = GST_SAMPLE(g_value_get_boxed(value));
        GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
        GstMapInfo map;
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
        // A v2.3/v2.4 header: four letters or digits, the size, two flag
        // bytes (the second, compression and the like, clear). A v2.2
        // header has three.
        const bool plain =
            map.size > 10 &&
            std::all_of(map.data, map.data + 4, [](guint8 c) { return g_ascii_isupper(c) || g_ascii_isdigit(c); }) &&
            map.data[9] == 0;
        if (plain && map.data[0] == 'T') {
            const std::string id(reinterpret_cast<const char*>(map.data), 4);
            // TXXX frames are left out: their body starts with a description, which is the first
            // string id3Text would return.
            auto text = id != "TXXX" ? id3Text(map.data + 10, map.size - 10) : std::nullopt;
            if (text) {
                AVMetadataItem item;
                item.identifier = "id3/" + id;
                item.keySpace = metadata::KeySpaceID3;
                item.key = id;
                item.value = *text;
                items.push_back(std::move(item));
            }
        }
        // Every buffer that was mapped is unmapped, including frames that produced no item.
        gst_buffer_unmap(buffer, &map);
    }
}

}  // namespace

std::string formatName(TagFormat format) { return infoOf(format).name; }

TagFormat formatOfCaps(const GstCaps* caps) {
    // Only the first structure's name decides. Empty or ANY caps give no format.
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return TagFormat::None;
    std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (name == "application/x-id3") return TagFormat::ID3;
    if (name == "application/x-icy") return TagFormat::Icy;
    if (name == "audio/x-m4a" || name == "video/quicktime") return TagFormat::iTunes;
    if (name == "application/ogg" || name == "audio/ogg" || name == "audio/x-flac" || name == "audio/x-vorbis" ||
        name == "audio/x-opus") {
        return TagFormat::Vorbis;
    }
    return TagFormat::None;
}

TagFormat formatOfContainerName(const std::string& name) {
    // Names starting with "ID3" match by prefix; "MP4" and "M4A" match anywhere in the name; Ogg,
    // FLAC and Quicktime must match exactly.
    if (name.starts_with("ID3")) return TagFormat::ID3;
    if (name == "Ogg" || name == "FLAC") return TagFormat::Vorbis;
    if (name.find("MP4") != std::string::npos || name.find("M4A") != std::string::npos) return TagFormat::iTunes;
    // QuickTime metadata is chosen only here; formatOfCaps maps video/quicktime caps to iTunes.
    if (name == "Quicktime") return TagFormat::QuickTime;
    return TagFormat::None;
}

std::vector<AVMetadataItem> commonItems(const GstTagList* tags) {
    std::vector<AVMetadataItem> items;
    if (!tags) return items;
    for (const TagKeys& keys : kTags) {
        if (!keys.common) continue;
        // Common items keep full dates, since yearOnly is false; a date with month and day gives
        // "creationDate" as "YYYY-MM-DD".
        forEachValue(tags, keys.tag, false, [&](foundation::Value value) {
            AVMetadataItem item;
            item.identifier = std::string("common/") + keys.common;
            item.keySpace = metadata::KeySpaceCommon;
            item.key = keys.common;
            item.commonKey = keys.common;
            item.value = std::move(value);
            items.push_back(std::move(item));
        });
    }
    return items;
}

std::vector<AVMetadataItem> formatItems(const GstTagList* tags, TagFormat format) {
    std::vector<AVMetadataItem> items;
    if (!tags || format == TagFormat::None) return items;
    FormatInfo info = infoOf(format);
    for (const TagKeys& keys : kTags) {
        const char* key = keyIn(keys, format);
        if (!key) continue;
        forEachValue(tags, keys.tag, isYearKey(key), [&](foundation::Value value) {
            AVMetadataItem item;
            item.identifier = std::string(info.identifierPrefix) + "/" + key;
            item.keySpace = info.keySpace;
            // iTunes items carry the four-character code's integer as their key, the other formats
            // the key text. The identifier uses the text in every format.
            item.key = format == TagFormat::iTunes ? foundation::Value(fourCharCode(key)) : foundation::Value(key);
            if (keys.common) item.commonKey = keys.common;
            item.value = std::move(value);
            items.push_back(std::move(item));
        });
    }
    // The extra ID3 frames come after all table items.
    if (format == TagFormat::ID3) appendUnmappedId3TextFrames(tags, items);
    return items;
}

CMTime timeFromNanoseconds(guint64 nanoseconds) {
    // GST_CLOCK_TIME_NONE becomes invalid; any other value keeps nanosecond precision at timescale
    // GST_SECOND.
    if (!GST_CLOCK_TIME_IS_VALID(nanoseconds)) return CMTime::invalid();
    return CMTime::make(static_cast<int64_t>(nanoseconds), GST_SECOND);
}

namespace {

// Depth first: a chapter entry is taken without searching its sub-entries, and any other entry is
// searched but not taken.
void collectChapters(GList* entries, std::vector<const GstTocEntry*>& chapters) {
    for (GList* node = entries; node; node = node->next) {
        auto* entry = static_cast<const GstTocEntry*>(node->data);
        if (gst_toc_entry_get_entry_type(entry) == GST_TOC_ENTRY_TYPE_CHAPTER) {
            chapters.push_back(entry);
        } else {
            collectChapters(gst_toc_entry_get_sub_entries(entry), chapters);
        }
    }
}

}  // namespace

Chapters chaptersOfToc(const GstToc* toc, CMTime duration) {
    Chapters result;
    if (!toc) return result;
    std::vector<const GstTocEntry*> chapters;
    collectChapters(gst_toc_get_entries(toc), chapters);
    for (size_t i = 0; i < chapters.size(); ++i) {
        gint64 start = 0, stop = -1;
        gst_toc_entry_get_start_stop_times(chapters[i], &start, &stop);
        // A chapter without a stop time takes the next chapter's start as its stop; the last one
        // keeps -1.
        if (stop < 0 && i + 1 < chapters.size()) gst_toc_entry_get_start_stop_times(chapters[i + 1], &stop, nullptr);
        CMTime startTime = timeFromNanoseconds(start < 0 ? 0 : guint64(start));
        // A duration of 600 s with a last chapter starting at 540 s and no stop gives 60 s. When
        // the duration is not numeric, the length is indefinite.
        CMTime length = stop >= start ? timeFromNanoseconds(guint64(stop - start))
                        : duration.isNumeric()
                            ? CMTime::makeWithSeconds(duration.seconds() - startTime.seconds(), GST_SECOND)
                            : CMTime::indefinite();

        const GstTagList* tags = gst_toc_entry_get_tags(chapters[i]);
        gchar* language = nullptr;
        // Chapters without a language tag go under "und", and their items get no extended language
        // tag.
        std::string locale = "und";
        if (tags && gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &language) && language) locale = language;
        g_free(language);

        AVTimedMetadataGroup group;
        group.timeRange = CMTimeRange{startTime, length};
        for (AVMetadataItem item : commonItems(tags)) {
            // The language is carried as the group's locale rather than as an item.
            if (item.commonKey == "language") continue;
            item.time = startTime;
            item.duration = length;
            if (locale != "und") item.extendedLanguageTag = locale;
            group.items.push_back(std::move(item));
        }
        // locales records first appearance, because the map orders its keys alphabetically.
        if (!result.groupsByLocale.count(locale)) result.locales.push_back(locale);
        result.groupsByLocale[locale].push_back(std::move(group));
    }
    return result;
}

}  // namespace platform::gst
