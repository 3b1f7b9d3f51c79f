/*
 * Creates a unique temporary folder with mkdtemp at construction, writes binary files into it,
 * truncating any file of the same name, and removes the whole tree in the destructor, ignoring
 * errors so destruction never throws.
 */
#include "tests/support/ScratchDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "corvessa-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder in " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path ScratchDir::write(const std::string& name, const foundation::Data& contents) const {
    return write(name, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

fs::path ScratchDir::write(const std::string& name, std::string_view contents) const {
    auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(contents.data(), std::streamsize(contents.size()));
    return file;
}

}  // namespace testsupport
