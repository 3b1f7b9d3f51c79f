// Well-known directories. They live under one application home folder:
// $CORVESSA_HOME when set (tests point it at a scratch folder), else
// $XDG_DATA_HOME/corvessa or ~/.local/share/corvessa for documents,
// $XDG_CACHE_HOME/corvessa or ~/.cache/corvessa for caches, and the
// system temporary folder for temporary files. Each is created on first use.
#pragma once

#include <filesystem>

namespace foundation {
std::filesystem::path temporaryDirectory();
std::filesystem::path cachesDirectory();
std::filesystem::path documentsDirectory();
}  // namespace foundation
