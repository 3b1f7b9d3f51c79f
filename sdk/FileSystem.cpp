/*
 * Answers the documents and caches folders as strings and creates directories.
 */
#include "sdk/FileSystem.h"

#include <filesystem>

#include "foundation/Directories.h"

namespace sdk {

std::string FileSystem::documentDirectory() const { return foundation::documentsDirectory().string(); }

std::string FileSystem::cachesDirectory() const { return foundation::cachesDirectory().string(); }

bool FileSystem::ensureDirExists(const std::string& path) const {
    std::error_code ec;
    // Failures go into ec rather than throwing; the answer rests on the check below, so an
    // existing folder answers true.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

}  // namespace sdk
