// The file a local source reads, pinned: opened without blocking, checked to
// be a regular file, and handed to the file source by its /proc/self/fd
// path. The source then reads the very file that was checked, also when its
// path is replaced by a FIFO or a device in between (opening those could
// block the thread that changes the pipeline's state for good). Asked for
// its URI, the source still names the file by its own path.
#pragma once

#include <mutex>

#include <optional>

#include <gst/gst.h>

#include "platform/MediaTypes.h"

namespace platform::gst {

// For a file URL, why its file cannot be played (see localFileProblem, and
// a PCM WAV header whose byte rate lies); none for other URLs.
std::optional<NSError> checkLocalSource(const MediaRequest& request);

// For a network source: watches the first bytes it delivers and fails the
// stream, as checkLocalSource refuses a file, when they begin a PCM WAV
// whose byte rate lies.
void watchStreamHead(GstElement* source);

class PinnedFile {
public:
    PinnedFile() = default;
    ~PinnedFile();
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    // For a filesrc (other sources are left alone): opens its location and
    // points it at the opened file. A location that is not a regular file
    // any more is replaced by one that fails to open at once.
    void pin(GstElement* source);

private:
    std::mutex mutex_;
    int fd_ = -1;
};

}  // namespace platform::gst
