/*
 * Opens the path without waiting, uses fstat to check that it names a regular file, then reads it
 * to the end in 64 KiB chunks. It answers a strerror text or a fixed message on failure and null
 * on success, and closes the descriptor on every path.
 */
#include "foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace foundation {

const char* readRegularFile(const std::string& path, std::string& contents) {
    // O_NONBLOCK keeps open from waiting for a writer when the path names a FIFO, and it has no
    // effect on reads of a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    const char* failure = nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failure = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        failure = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        failure = "not a regular file";
    } else {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                // Appends, so any text contents already held stays in front.
                contents.append(buffer, size_t(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                failure = std::strerror(errno);  // a file read in part is not used
                break;
            }
        }
    }
    ::close(fd);
    return failure;
}

}  // namespace foundation
