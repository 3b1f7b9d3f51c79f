#include "platform/gst/PinnedFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LocalFileCheck.h"
#include "platform/gst/WavHeader.h"

namespace platform::gst {

namespace {

// A path whose open fails at once with "not found".
constexpr const char* kUnopenable = "/proc/self/fd/-1";

// Answers the source's URI query with the file's own URI instead of its
// /proc/self/fd path, which has no extension: typefinding tries the type
// finders of the file's extension first, so that a WAV or an MP3 is known
// at the first one tried instead of after running most of the others.
// The content still decides the type.
GstPadProbeReturn answerOwnUri(GstPad*, GstPadProbeInfo* info, gpointer uri) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_URI) return GST_PAD_PROBE_OK;
    gst_query_set_uri(query, static_cast<const gchar*>(uri));
    return GST_PAD_PROBE_HANDLED;
}

bool isFileSource(GstElement* source) {
    GstElementFactory* factory = gst_element_get_factory(source);
    return factory && std::strcmp(GST_OBJECT_NAME(factory), "filesrc") == 0;
}

// Bytes read from the start of a file or stream to find a WAV's format.
constexpr size_t kWavHeadSize = 4096;

struct WavHeadVerdict {
    bool decided = false;
    std::optional<NSError> problem;
};

// A PCM or float WAV whose byte rate is not its sample rate times its block
// size: the parser times the samples by the byte rate, so a header claiming
// one byte a second makes a second of audio last two days. Undecided while
// more bytes may come (complete: none will) and the format is not in yet.
WavHeadVerdict checkWavHead(const uint8_t* head, size_t size, bool complete) {
    if (size < 12) return {complete, std::nullopt};
    if (!wav::isWave(head, size)) return {true, std::nullopt};
    std::optional<wav::Format> format;
    wav::forEachChunk(head, size, [&](const uint8_t* id, const uint8_t* body, size_t available) {
        if (std::memcmp(id, "fmt ", 4) != 0) return true;
        format = wav::parseFormat(body, available);
        return false;
    });
    if (!format) return {complete, std::nullopt};
    if (format->isLinear() && format->rate > 0 && format->blockAlign > 0 &&
        uint64_t(format->byteRate) != uint64_t(format->rate) * format->blockAlign) {
        return {true, NSError{AVFoundationErrorDomain, AVErrorFailedToParse,
                              "The WAV header's byte rate does not match its sample rate and block size."}};
    }
    return {true, std::nullopt};
}

std::optional<NSError> wavHeaderProblem(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;  // the source reports it
    uint8_t head[kWavHeadSize];
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    return checkWavHead(head, size_t(got), true).problem;
}

// The first bytes a network source delivers, gathered until its WAV header
// (if it is one) is decided; a lying byte rate fails the stream as it does a
// local file.
struct StreamHead {
    std::vector<uint8_t> bytes;
    bool refused = false;  // the stream failed: what follows is dropped
};

GstPadProbeReturn checkStreamHead(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* head = static_cast<StreamHead*>(data);
    if (head->refused) return GST_PAD_PROBE_DROP;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Data from elsewhere than the next byte of the head (a seek) ends the watch.
    if (GST_BUFFER_OFFSET_IS_VALID(buffer) && GST_BUFFER_OFFSET(buffer) != head->bytes.size()) {
        return GST_PAD_PROBE_REMOVE;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_REMOVE;
    const size_t take = std::min(map.size, kWavHeadSize - head->bytes.size());
    head->bytes.insert(head->bytes.end(), map.data, map.data + take);
    gst_buffer_unmap(buffer, &map);
    WavHeadVerdict verdict = checkWavHead(head->bytes.data(), head->bytes.size(), head->bytes.size() >= kWavHeadSize);
    if (!verdict.decided) return GST_PAD_PROBE_OK;
    if (verdict.problem) {
        GstElement* source = gst_pad_get_parent_element(pad);
        GST_ELEMENT_ERROR(source, STREAM, DEMUX, ("%s", verdict.problem->localizedDescription.c_str()), (nullptr));
        if (source) gst_object_unref(source);
        head->refused = true;
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_REMOVE;
}

}  // namespace

std::optional<NSError> checkLocalSource(const MediaRequest& request) {
    if (!request.url.isFileURL()) return std::nullopt;
    if (auto problem = localFileProblem(request.url.path())) return problem;
    return wavHeaderProblem(request.url.path());
}

PinnedFile::~PinnedFile() {
    if (fd_ >= 0) ::close(fd_);
}

void PinnedFile::pin(GstElement* source) {
    if (!isFileSource(source)) return;
    gchar* location = nullptr;
    g_object_get(source, "location", &location, nullptr);
    int fd = location ? ::open(location, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
    if (gchar* uri = location ? gst_filename_to_uri(location, nullptr) : nullptr) {
        GstPad* out = gst_element_get_static_pad(source, "src");
        gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, answerOwnUri, uri, g_free);
        gst_object_unref(out);
    }
    g_free(location);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    std::string pinned = fd >= 0 ? "/proc/self/fd/" + std::to_string(fd) : kUnopenable;
    g_object_set(source, "location", pinned.c_str(), nullptr);
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

void watchStreamHead(GstElement* source) {
    if (isFileSource(source)) return;
    GstPad* out = gst_element_get_static_pad(source, "src");
    if (!out) return;
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, checkStreamHead, new StreamHead,
                      [](gpointer head) { delete static_cast<StreamHead*>(head); });
    gst_object_unref(out);
}

}  // namespace platform::gst
