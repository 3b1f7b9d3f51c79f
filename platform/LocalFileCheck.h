// Local media and artwork must be regular files: opening a FIFO blocks until
// a writer comes, and a device may never end. The check uses stat(), which
// never opens the file, so it cannot block either.
#pragma once

#include <optional>
#include <string>

#include <sys/stat.h>

#include "platform/MediaTypes.h"

namespace platform {

// Why the file at path cannot be read as media, or none when it can.
inline std::optional<NSError> localFileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return NSError{NSURLErrorDomain, NSURLErrorFileDoesNotExist, "The file does not exist."};
    }
    if (S_ISDIR(info.st_mode)) return NSError{NSURLErrorDomain, NSURLErrorFileIsDirectory, "The file is a directory."};
    if (!S_ISREG(info.st_mode)) {
        return NSError{NSURLErrorDomain, NSURLErrorNoPermissionsToReadFile, "The file is not a regular file."};
    }
    return std::nullopt;
}

}  // namespace platform
