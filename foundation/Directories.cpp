/*
 * Resolves the temporary, caches and documents folders from environment variables in a fixed order
 * of precedence, and creates each folder on every call.
 */
#include "foundation/Directories.h"

#include <cstdlib>
#include <system_error>

namespace foundation {

namespace {
std::filesystem::path envPath(const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return (v && *v) ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path ensure(std::filesystem::path p) {
    std::error_code ec;
    // Creation errors are swallowed into ec: the path comes back whether or not the folder exists.
    std::filesystem::create_directories(p, ec);
    return p;
}

std::filesystem::path systemTemporary() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : p;
}

// homeSub names the folder under an application root or under the temporary fallback; the XDG and
// HOME branches use their own layout instead.
std::filesystem::path homeBased(const char* xdgVar, const char* fallback, const char* homeSub) {
    if (auto root = envPath("CORVESSA_HOME"); !root.empty()) return ensure(root / homeSub);
    if (auto xdg = envPath(xdgVar); !xdg.empty()) return ensure(xdg / "corvessa");
    if (auto home = envPath("HOME"); !home.empty()) return ensure(home / fallback / "corvessa");
    return ensure(systemTemporary() / "corvessa" / homeSub);
}
}  // namespace

std::filesystem::path temporaryDirectory() {
    if (auto root = envPath("CORVESSA_HOME"); !root.empty()) return ensure(root / "tmp");
    return ensure(systemTemporary() / "corvessa");
}

std::filesystem::path cachesDirectory() { return homeBased("XDG_CACHE_HOME", ".cache", "Caches"); }

std::filesystem::path documentsDirectory() { return homeBased("XDG_DATA_HOME", ".local/share", "Documents"); }

}  // namespace foundation
