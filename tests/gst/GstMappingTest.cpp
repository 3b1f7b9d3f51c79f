// The pure mappings of the GStreamer backend: GStreamer errors and
// connection failures to player errors, tags and tables of contents to
// metadata items, output names, and the request checks.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <gst/gst.h>

#include "platform/gst/GstBackend.h"
#include "platform/gst/GstErrors.h"
#include "platform/gst/GstOutput.h"
#include "platform/gst/GstSource.h"
#include "platform/gst/GstTags.h"
#include "platform/gst/StreamBuffer.h"

namespace platform::gst {
namespace {

// Each case maps a GError domain and code, with the debug text and URL scheme, to an expected
// player error. NOT_FOUND splits by scheme: on file it means the file does not exist, on http it
// means the resource is unavailable. A READ error whose debug text carries "(500)" becomes a bad
// server response, so the mapper reads the HTTP status out of the debug string, not only the code.
TEST(GstErrorMapping, GStreamerErrorsBecomePlayerErrors) {
    struct Case {
        GQuark domain;
        int code;
        const char* debug;
        const char* scheme;
        const char* expectedDomain;
        int64_t expectedCode;
    } cases[] = {
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "", "file", NSURLErrorDomain, NSURLErrorFileDoesNotExist},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "Not Found (404)", "http", NSURLErrorDomain,
         NSURLErrorResourceUnavailable},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "Internal Server Error (500), URL: x", "https", NSURLErrorDomain,
         NSURLErrorBadServerResponse},
        {GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, "", "file", NSURLErrorDomain, NSURLErrorResourceUnavailable},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND, "", "file", AVFoundationErrorDomain,
         AVErrorFileFormatNotRecognized},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND, "", "http", AVFoundationErrorDomain,
         AVErrorFileFormatNotRecognized},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "", "file", AVFoundationErrorDomain, AVErrorDecodeFailed},
        {GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX, "", "file", AVFoundationErrorDomain, AVErrorFailedToParse},
        {GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "", "file", AVFoundationErrorDomain,
         AVErrorFileFormatNotRecognized},
        {GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_INIT, "", "file", AVFoundationErrorDomain, AVErrorUnknown},
    };
    for (const Case& c : cases) {
        // The GError lives on the stack and is never freed; the cast only satisfies its non-const
        // message field. The mapped description must equal this message verbatim.
        GError error{c.domain, c.code, const_cast<gchar*>("message")};
        auto mapped = errorFromGst(error, c.debug, c.scheme);
        ASSERT_TRUE(mapped) << c.code << " " << c.scheme;
        EXPECT_EQ(mapped->domain, c.expectedDomain) << c.code << " " << c.scheme;
        EXPECT_EQ(mapped->code, c.expectedCode) << c.code << " " << c.scheme;
        EXPECT_EQ(mapped->localizedDescription, "message");
    }
}

// On http and https a generic stream failure and a failed open both map to no error, leaving the
// caller to decide the error another way; the same generic error on file maps into the
// AVFoundation domain.
TEST(GstErrorMapping, AnHttpStreamFailureThatSaysNothingNeedsTheNetworkAsked) {
    GError generic{GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, const_cast<gchar*>("Internal data stream error.")};
    EXPECT_FALSE(errorFromGst(generic, "streaming stopped, reason error (-5)", "http"));
    GError connect{GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, const_cast<gchar*>("Could not connect")};
    EXPECT_FALSE(errorFromGst(connect, "", "https"));
    auto local = errorFromGst(generic, "", "file");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->domain, AVFoundationErrorDomain);
}

// A decoder bin may keep back its demuxer's own error and post a flow error
// of its own instead: that one still means the content was not recognized,
// whatever the scheme; the same error from any other element does not.
TEST(GstErrorMapping, ADecoderBinsOwnFlowErrorIsUnrecognizedContent) {
    // Element factories can only be looked up once GStreamer is initialized.
    ensureInitialized();
    struct Case {
        const char* factory;
        const char* scheme;
        std::optional<int64_t> code;
    };
    // The same flow error is read by the factory of the element that posted it: from decodebin it
    // means format not recognized on any scheme, from wavparse it means failed to parse on file
    // and no error on http.
    const Case cases[] = {
        {"decodebin", "file", AVErrorFileFormatNotRecognized},
        {"decodebin", "https", AVErrorFileFormatNotRecognized},
        {"wavparse", "file", AVErrorFailedToParse},
        {"wavparse", "http", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.factory) + " " + c.scheme);
        GstElement* element = gst_element_factory_make(c.factory, nullptr);
        ASSERT_TRUE(element);
        GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, "Internal data stream error.");
        // The message copies the error and the debug text, so the test frees its own error after
        // the message.
        GstMessage* message = gst_message_new_error(GST_OBJECT(element), error, "all streams without buffers");
        auto mapped = errorFromMessage(message, c.scheme);
        EXPECT_EQ(mapped ? std::optional<int64_t>(mapped->code) : std::nullopt, c.code);
        gst_message_unref(message);
        g_error_free(error);
        // A new element is floating; ref_sink turns that into a normal reference, which the unref
        // then drops.
        gst_object_unref(gst_object_ref_sink(element));
    }
}

// Whether the machine is online decides the code: offline, host not found and refused both become
// not connected to the internet; online, each failure keeps its own code, and a server that
// accepted then failed gives connection lost.
TEST(GstErrorMapping, ConnectionFailuresTellOfflineFromUnreachable) {
    struct Case {
        ConnectionFailure failure;
        bool online;
        int64_t code;
    } cases[] = {
        {ConnectionFailure::HostNotFound, false, NSURLErrorNotConnectedToInternet},
        {ConnectionFailure::Refused, false, NSURLErrorNotConnectedToInternet},
        {ConnectionFailure::HostNotFound, true, NSURLErrorCannotFindHost},
        {ConnectionFailure::Refused, true, NSURLErrorCannotConnectToHost},
        {ConnectionFailure::Unreachable, true, NSURLErrorCannotConnectToHost},
        {ConnectionFailure::TimedOut, true, NSURLErrorTimedOut},
        {ConnectionFailure::ServerAccepted, true, NSURLErrorNetworkConnectionLost},
    };
    for (const Case& c : cases) {
        NSError error = errorForConnection(c.failure, c.online, "example.com");
        EXPECT_EQ(error.domain, NSURLErrorDomain);
        EXPECT_EQ(error.code, c.code) << int(c.failure) << " online " << c.online;
    }
}

// An empty name means the default device; "wav:" keeps the rest as the path verbatim, spaces
// included; "wav:" without a path and unknown names give none.
TEST(GstOutputSelection, NamesParseToOutputs) {
    EXPECT_EQ(AudioOutput::parse(""), AudioOutput::device());
    EXPECT_EQ(AudioOutput::parse("null"), AudioOutput::null());
    EXPECT_EQ(AudioOutput::parse("wav:/tmp/a b.wav"), AudioOutput::wavFile("/tmp/a b.wav"));
    EXPECT_EQ(AudioOutput::parse("wav:"), std::nullopt);
    EXPECT_EQ(AudioOutput::parse("speakers"), std::nullopt);
}

// Only file and http(s) URLs pass; other schemes are unsupported, an http URL without a host is
// bad, and a CR or LF in a header name, header value or the user agent makes the request a bad
// URL, so no header can spill into another.
TEST(GstRequestCheck, OnlyFileAndHttpWithCleanHeadersOpen) {
    auto request = [](const char* url, std::map<std::string, std::string> headers = {},
                      std::optional<std::string> agent = std::nullopt) {
        return MediaRequest{*foundation::URL::parse(url), std::move(headers), std::move(agent)};
    };
    struct Case {
        MediaRequest request;
        std::optional<int64_t> code;
    } cases[] = {
        {request("file:///tmp/a.mp3"), std::nullopt},
        {request("https://example.com/a.mp3", {{"Authorization", "Bearer x"}}, "Agent/1"), std::nullopt},
        {request("fd://3"), NSURLErrorUnsupportedURL},
        {request("appsrc://"), NSURLErrorUnsupportedURL},
        {request("http:///a.mp3"), NSURLErrorBadURL},
        {request("http://example.com/a.mp3", {{"X-A", "1\r\nX-B: 2"}}), NSURLErrorBadURL},
        {request("http://example.com/a.mp3", {{"X-A\n", "1"}}), NSURLErrorBadURL},
        {request("http://example.com/a.mp3", {}, "Agent\n2"), NSURLErrorBadURL},
    };
    for (const Case& c : cases) {
        auto error = checkRequest(c.request);
        EXPECT_EQ(error ? std::optional(error->code) : std::nullopt, c.code) << c.request.url.absoluteString();
    }
}

// Uses a real souphttpsrc. With no explicit agent, a "user-agent" header, in any case of letters,
// becomes the source's agent and is left out of the extra headers.
TEST(GstRequestCheck, HeadersAndUserAgentReachTheHttpSource) {
    ensureInitialized();
    GstElement* source = gst_element_factory_make("souphttpsrc", nullptr);
    ASSERT_TRUE(source);
    // Takes ownership of the floating reference; the unref at the end releases it.
    gst_object_ref_sink(source);
    MediaRequest request{*foundation::URL::parse("http://example.com/a.mp3"),
                         {{"X-Token", "abc"}, {"user-agent", "FromHeader/1"}},
                         std::nullopt};
    configureSource(source, request);
    gchar* agent = nullptr;
    GstStructure* headers = nullptr;
    // Both values are copies: the string is freed with g_free and the structure with
    // gst_structure_free.
    g_object_get(source, "user-agent", &agent, "extra-headers", &headers, nullptr);
    EXPECT_STREQ(agent, "FromHeader/1");
    ASSERT_TRUE(headers);
    EXPECT_STREQ(gst_structure_get_string(headers, "X-Token"), "abc");
    EXPECT_FALSE(gst_structure_has_field(headers, "user-agent"));
    g_free(agent);
    gst_structure_free(headers);

    // Configuring the same element again with an explicit agent replaces the agent taken from the
    // header.
    request.userAgent = "Explicit/2";
    configureSource(source, request);
    g_object_get(source, "user-agent", &agent, nullptr);
    EXPECT_STREQ(agent, "Explicit/2");
    g_free(agent);
    gst_object_unref(source);
}

class GstTagMapping : public ::testing::Test {
protected:
    void SetUp() override { ensureInitialized(); }
    // Keeps the items' order so tests can compare the exact sequence.
    static std::vector<std::string> identifiers(const std::vector<AVMetadataItem>& items) {
        std::vector<std::string> ids;
        for (const auto& item : items) ids.push_back(item.identifier);
        return ids;
    }
};

// One tag list is mapped three ways. Common items exist only for title, artist, album and date, in
// that order, with the date written as year-month-day; track number, composer, bitrate and codec
// give none. ID3 gives six frames in the listed order, the year alone as text and the track as the
// integer 3. None yields nothing.
TEST_F(GstTagMapping, DescriptiveTagsMapToCommonAndFormatItems) {
    GstDateTime* date = gst_date_time_new_ymd(1999, 5, 17);
    GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, "Song", GST_TAG_ARTIST, "Band", GST_TAG_ALBUM, "Disc",
                                        GST_TAG_TRACK_NUMBER, 3u, GST_TAG_DATE_TIME, date, GST_TAG_COMPOSER, "Writer",
                                        GST_TAG_BITRATE, 128000u, GST_TAG_AUDIO_CODEC, "MP3", nullptr);
    // The tag list holds its own reference to the date, so the local one is dropped.
    gst_date_time_unref(date);

    auto common = commonItems(tags);
    EXPECT_EQ(identifiers(common),
              (std::vector<std::string>{"common/title", "common/artist", "common/albumName", "common/creationDate"}));
    EXPECT_EQ(common[0].keySpace, metadata::KeySpaceCommon);
    EXPECT_EQ(common[0].commonKey, "title");
    EXPECT_EQ(common[0].value, foundation::Value("Song"));
    EXPECT_EQ(common[3].value, foundation::Value("1999-05-17"));

    auto id3 = formatItems(tags, TagFormat::ID3);
    EXPECT_EQ(identifiers(id3),
              (std::vector<std::string>{"id3/TIT2", "id3/TPE1", "id3/TALB", "id3/TCOM", "id3/TYER", "id3/TRCK"}));
    EXPECT_EQ(id3[0].keySpace, metadata::KeySpaceID3);
    EXPECT_EQ(id3[0].key, foundation::Value("TIT2"));
    EXPECT_EQ(id3[0].commonKey, "title");
    // The TCOM item has no common key, as composer has no common item.
    EXPECT_FALSE(id3[3].commonKey);
    EXPECT_EQ(id3[4].value, foundation::Value("1999"));
    EXPECT_EQ(id3[5].value, foundation::Value(3));

    auto iTunes = formatItems(tags, TagFormat::iTunes);
    ASSERT_FALSE(iTunes.empty());
    EXPECT_EQ(iTunes[0].identifier, "itsk/%A9nam");
    EXPECT_EQ(iTunes[0].key, foundation::Value(int64_t(0xA96E616D)));
    EXPECT_TRUE(formatItems(tags, TagFormat::None).empty());
    gst_tag_list_unref(tags);
}

// ICY items come from title and homepage; an image tag's buffer bytes become the value of the
// single common artwork item.
TEST_F(GstTagMapping, IcyTitlesAndArtworkBytes) {
    GstTagList* icy = gst_tag_list_new(GST_TAG_TITLE, "Now Playing", GST_TAG_HOMEPAGE, "http://radio", nullptr);
    auto items = formatItems(icy, TagFormat::Icy);
    EXPECT_EQ(identifiers(items), (std::vector<std::string>{metadata::IdentifierIcyMetadataStreamTitle,
                                                            metadata::IdentifierIcyMetadataStreamURL}));
    EXPECT_EQ(items[0].keySpace, metadata::KeySpaceIcy);
    gst_tag_list_unref(icy);

    const guint8 png[] = {0x89, 'P', 'N', 'G'};
    // The buffer copies the bytes; sample and tag list each take their own references, so every
    // local reference is released at the end.
    GstBuffer* buffer = gst_buffer_new_memdup(png, sizeof png);
    GstSample* sample = gst_sample_new(buffer, nullptr, nullptr, nullptr);
    GstTagList* art = gst_tag_list_new(GST_TAG_IMAGE, sample, nullptr);
    auto common = commonItems(art);
    ASSERT_EQ(common.size(), 1u);
    EXPECT_EQ(common[0].identifier, metadata::CommonIdentifierArtwork);
    EXPECT_EQ(common[0].value, foundation::Value(foundation::Data(png, png + sizeof png)));
    gst_tag_list_unref(art);
    gst_sample_unref(sample);
    gst_buffer_unref(buffer);
}

// ID3 frames that GStreamer has no tag for arrive as samples holding the whole frame. Making an
// id3demux once loads the plugin that registers "private-id3v2-frame", which gst_tag_list_add
// below needs.
TEST_F(GstTagMapping, Id3TextFramesWithoutATagBecomeItemsOfTheirOwn) {
    // GStreamer hands such frames on whole (header and body); its ID3 plugin
    // registers the tag that carries them.
    GstElement* demux = gst_element_factory_make("id3demux", nullptr);
    ASSERT_TRUE(demux);
    gst_object_unref(gst_object_ref_sink(demux));
    // Builds a frame with a four-character id, the body size as four big-endian bytes, two flag
    // bytes (the second passed in) and the body; frame("TMED", 0, {3, 'D', 'I', 'G'}) has size
    // bytes 0, 0, 0, 4.
    auto frame = [](const char* id, guint8 secondFlags, std::vector<guint8> body) {
        std::vector<guint8> bytes(id, id + std::strlen(id));
        const auto size = guint32(body.size());
        for (int shift : {24, 16, 8, 0}) bytes.push_back(guint8(size >> shift));
        bytes.insert(bytes.end(), {0, secondFlags});
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    };
    // Only the first three frames give items: encoding byte 0 is Latin-1 read up to the first NUL,
    // 1 is UTF-16 with a byte order mark, 3 is UTF-8. The raw entry has a three-character id and a
    // three-byte size.
    const std::vector<std::vector<guint8>> frames = {
        frame("TSST", 0, {0, 'S', 'e', 't', 0, 'x'}),              // Latin-1; the first string counts
        frame("TRSN", 0, {1, 0xFF, 0xFE, 'R', 0, 0xE9, 0, 0, 0}),  // UTF-16 with its byte order mark
        frame("TMED", 0, {3, 'D', 'I', 'G'}),                      // UTF-8
        frame("TCMP", 0x80, {0, 'z'}),                             // compressed: left out
        frame("TXXX", 0, {0, 'k', 0, 'v'}),                        // user text: left out
        frame("PRIV", 0, {'o', 'w', 'n', 0, 1}),                   // not text: left out
        {'T', 'T', '2', 0, 0, 2, 0, 'x', 'y', 'z', 'w'},           // a v2.2 header: left out
        frame("TOPE", 0, {9, 'x'}),                                // unknown encoding: left out
    };
    GstTagList* tags = gst_tag_list_new(GST_TAG_TITLE, "Song", nullptr);
    for (const auto& bytes : frames) {
        GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
        GstSample* sample = gst_sample_new(buffer, nullptr, nullptr, nullptr);
        // APPEND keeps every frame under the one tag; the list holds the sample, so the local
        // references are dropped.
        gst_tag_list_add(tags, GST_TAG_MERGE_APPEND, "private-id3v2-frame", sample, nullptr);
        gst_sample_unref(sample);
        gst_buffer_unref(buffer);
    }
    auto items = formatItems(tags, TagFormat::ID3);
    // TIT2 from the title comes first, then the frame items in the order the frames were added.
    EXPECT_EQ(identifiers(items), (std::vector<std::string>{"id3/TIT2", metadata::IdentifierID3MetadataSetSubtitle,
                                                            metadata::IdentifierID3MetadataInternetRadioStationName,
                                                            metadata::IdentifierID3MetadataMediaType}));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].value, foundation::Value("Set"));
    EXPECT_EQ(items[2].value, foundation::Value("R\u00e9"));
    EXPECT_EQ(items[3].value, foundation::Value("DIG"));
    EXPECT_EQ(items[3].keySpace, metadata::KeySpaceID3);
    EXPECT_EQ(items[3].key, foundation::Value("TMED"));
    // Other formats have no such frames.
    EXPECT_EQ(identifiers(formatItems(tags, TagFormat::Vorbis)), std::vector<std::string>{"vorbis/TITLE"});
    gst_tag_list_unref(tags);
}

// The format follows the caps' media type: ID3 caps give ID3, Ogg and FLAC give Vorbis, QuickTime
// gives iTunes, ICY gives Icy and WAV gives None. Of container names only "ID3 tag" is shown to
// map; None has an empty format name.
TEST_F(GstTagMapping, CapsAndContainerNamesChooseTheFormat) {
    struct Case {
        const char* caps;
        TagFormat format;
    } cases[] = {
        {"application/x-id3", TagFormat::ID3}, {"application/ogg", TagFormat::Vorbis},
        {"audio/x-flac", TagFormat::Vorbis},   {"video/quicktime", TagFormat::iTunes},
        {"application/x-icy", TagFormat::Icy}, {"audio/x-wav", TagFormat::None},
    };
    for (const Case& c : cases) {
        GstCaps* caps = gst_caps_from_string(c.caps);
        EXPECT_EQ(formatOfCaps(caps), c.format) << c.caps;
        gst_caps_unref(caps);
    }
    EXPECT_EQ(formatOfContainerName("ID3 tag"), TagFormat::ID3);
    EXPECT_EQ(formatOfContainerName("Matroska"), TagFormat::None);
    EXPECT_EQ(formatName(TagFormat::ID3), metadata::FormatID3);
    EXPECT_EQ(formatName(TagFormat::None), "");
}

// One edition holds three chapters, two in "eng" and one in "ger". Locales come in order of first
// appearance, and each keeps its own groups. The last chapter has no stop, so it runs to the media
// duration passed in: start 1 s, media 3 s, duration 2 s.
TEST_F(GstTagMapping, TableOfContentsGivesChaptersPerLocale) {
    GstToc* toc = gst_toc_new(GST_TOC_SCOPE_GLOBAL);
    GstTocEntry* edition = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_EDITION, "e");
    struct Chapter {
        const char* title;
        const char* language;
        gint64 start, stop;
    } chapters[] = {
        {"Intro", "eng", 0, GST_SECOND}, {"Einleitung", "ger", 0, GST_SECOND}, {"Main", "eng", GST_SECOND, -1}};
    for (const Chapter& c : chapters) {
        GstTocEntry* entry = gst_toc_entry_new(GST_TOC_ENTRY_TYPE_CHAPTER, c.title);
        gst_toc_entry_set_start_stop_times(entry, c.start, c.stop);
        // The entry takes the tag list, the edition takes the entry and the TOC takes the edition,
        // so the single unref at the end frees them all.
        gst_toc_entry_set_tags(entry,
                               gst_tag_list_new(GST_TAG_TITLE, c.title, GST_TAG_LANGUAGE_CODE, c.language, nullptr));
        gst_toc_entry_append_sub_entry(edition, entry);
    }
    gst_toc_append_entry(toc, edition);

    Chapters result = chaptersOfToc(toc, CMTime::make(3, 1));
    EXPECT_EQ(result.locales, (std::vector<std::string>{"eng", "ger"}));
    ASSERT_EQ(result.groupsByLocale["eng"].size(), 2u);
    const AVTimedMetadataGroup& main = result.groupsByLocale["eng"][1];
    EXPECT_DOUBLE_EQ(main.timeRange.startSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(main.timeRange.durationSeconds(), 2.0);  // to the end of the media
    ASSERT_EQ(main.items.size(), 1u);
    EXPECT_EQ(main.items[0].identifier, metadata::CommonIdentifierTitle);
    EXPECT_EQ(main.items[0].value, foundation::Value("Main"));
    EXPECT_EQ(main.items[0].extendedLanguageTag, "eng");
    EXPECT_EQ(result.groupsByLocale["ger"][0].items[0].value, foundation::Value("Einleitung"));
    gst_toc_unref(toc);
}

// A stream of known byte rate, 10 s long, buffering 2 s ahead.
StreamBuffer::Sample streamAt(double downloaded, double position, bool playing = false, bool starving = false) {
    // Only downloaded, position and the play flags vary; duration is 10 s and the remaining fields
    // keep the defaults of Sample.
    StreamBuffer::Sample sample;
    sample.downloaded = downloaded;
    sample.position = position;
    sample.duration = 10;
    sample.playing = playing;
    sample.starving = starving;
    return sample;
}

// With a 2 s target and waiting on, it holds from the start. 1 s downloaded at position 0 is 1 s
// ahead, so it keeps holding; 2.5 s is 2.5 s ahead, so it releases. update returns true only when
// it reports a stall. Later 1 s ahead still holds and 2 s ahead releases, so reaching the target
// exactly is enough.
TEST(GstStreamBuffer, WaitsForTheForwardBufferThenStallsWhenTheOutputStarves) {
    StreamBuffer buffer(2.0, true);
    EXPECT_TRUE(buffer.holding());
    EXPECT_FALSE(buffer.update(streamAt(1.0, 0)));
    EXPECT_TRUE(buffer.holding());
    EXPECT_FALSE(buffer.likelyToKeepUp());
    EXPECT_FALSE(buffer.update(streamAt(2.5, 0)));
    EXPECT_FALSE(buffer.holding());
    EXPECT_TRUE(buffer.likelyToKeepUp());
    EXPECT_FALSE(buffer.empty());

    // Playing with data still ahead: no stall even when the estimate is low.
    EXPECT_FALSE(buffer.update(streamAt(2.5, 2.45, true)));
    EXPECT_FALSE(buffer.holding());
    EXPECT_TRUE(buffer.empty());
    // The output starves: a stall, and a hold until 2 s are ahead again.
    EXPECT_TRUE(buffer.update(streamAt(2.5, 2.5, true, true)));
    EXPECT_TRUE(buffer.holding());
    EXPECT_FALSE(buffer.update(streamAt(3.5, 2.5)));
    EXPECT_TRUE(buffer.holding());
    EXPECT_FALSE(buffer.update(streamAt(4.5, 2.5)));
    EXPECT_FALSE(buffer.holding());
}

// At 9.5 s of a fully downloaded 10 s stream only 0.5 s is ahead, under the 2 s target, yet it
// does not hold because the rest is all there. A finished download with no known amount and a
// starving output gives no stall and counts as full.
TEST(GstStreamBuffer, NearTheEndOrWhenDownloadedTheRestIsEnough) {
    StreamBuffer buffer(2.0, true);
    buffer.update(streamAt(10.0, 9.5));
    EXPECT_FALSE(buffer.holding());

    StreamBuffer finished(2.0, true);
    StreamBuffer::Sample sample = streamAt(std::nan(""), 3.0, true, true);
    sample.finished = true;
    EXPECT_FALSE(finished.update(sample));  // starving, but nothing more can come
    EXPECT_FALSE(finished.holding());
    EXPECT_TRUE(finished.full());
}

// With waiting off it starts released; a starving output still stalls and holds, and 0.2 s ahead
// ends the hold, though below the 2 s target it is not likely to keep up.
TEST(GstStreamBuffer, WithoutWaitingPlaybackGoesOnAsSoonAsAnythingIsAhead) {
    StreamBuffer buffer(2.0, false);
    EXPECT_FALSE(buffer.holding());
    EXPECT_TRUE(buffer.update(streamAt(1.0, 1.0, true, true)));
    EXPECT_TRUE(buffer.holding());
    EXPECT_FALSE(buffer.update(streamAt(1.2, 1.0)));
    EXPECT_FALSE(buffer.holding());
    EXPECT_FALSE(buffer.likelyToKeepUp());
}

// A target beyond what the queues hold (the download stands still with data
// ahead) ends the hold a second on; a download standing still with nothing
// ahead keeps it.
TEST(GstStreamBuffer, ADownloadStandingStillWithDataAheadIsEnough) {
    // 12 s of a minute-long item downloaded, none played, taken at time.
    auto at = [](double time, double downloaded = 12.0, double position = 0) {
        // A minute-long item, so a 12 s download does not reach the end of the media.
        StreamBuffer::Sample sample = streamAt(downloaded, position);
        sample.duration = 60;
        sample.time = time;
        return sample;
    };
    // For a 30 s and an endless target, 12 s downloaded that stops growing keeps the hold at 0,
    // 0.5 and 0.9 s and ends it at 1.0 s, with playback then likely to keep up.
    for (double target : {30.0, std::numeric_limits<double>::infinity()}) {
        StreamBuffer buffer(target, true);
        for (double time : {0.0, 0.5, 0.9}) {
            buffer.update(at(time));
            EXPECT_TRUE(buffer.holding()) << time;
        }
        buffer.update(at(1.0));
        EXPECT_FALSE(buffer.holding());
        EXPECT_TRUE(buffer.likelyToKeepUp());
    }
    // 3 s downloaded at position 3 leaves nothing ahead, so five seconds without progress keep the
    // hold.
    StreamBuffer stalled(2.0, true);
    stalled.update(at(0.0, 3.0, 3.0));
    stalled.update(at(5.0, 3.0, 3.0));
    EXPECT_TRUE(stalled.holding());
}

// With no known duration nothing counts as ahead or behind, so waiting on does not make it hold; a
// playing, starving output still stalls and empties it, and restart() puts it back to holding.
TEST(GstStreamBuffer, WithoutAByteRateOnlyStarvationCounts) {
    StreamBuffer buffer(2.0, true);
    StreamBuffer::Sample live;
    live.duration = std::nan("");
    EXPECT_FALSE(buffer.update(live));
    EXPECT_FALSE(buffer.holding());
    live.playing = live.starving = true;
    EXPECT_TRUE(buffer.update(live));
    EXPECT_TRUE(buffer.empty());
    buffer.restart();
    EXPECT_TRUE(buffer.holding());
}

}  // namespace
}  // namespace platform::gst
