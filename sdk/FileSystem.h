// The file-system service of the application context: the documents and
// caches folders (foundation/Directories.h) and a directory creation helper.
#pragma once

#include <string>

namespace sdk {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual std::string documentDirectory() const;
    virtual std::string cachesDirectory() const;
    // Creates the folder at path and its parents when missing; answers
    // whether a folder is there afterwards.
    virtual bool ensureDirExists(const std::string& path) const;
};

}  // namespace sdk
