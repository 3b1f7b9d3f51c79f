// A fresh folder of its own under the system's temporary folder (mkdtemp:
// never one that exists already), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace testsupport {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes a file in the folder and returns its path.
    std::filesystem::path write(const std::string& name, const foundation::Data& contents) const;
    std::filesystem::path write(const std::string& name, std::string_view contents) const;

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
