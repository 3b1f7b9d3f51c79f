#include "host/NativeLog.h"

#include <string>

namespace host {

namespace {
// For "src/host/Player.cpp" this returns "Player.cpp"; a path without a slash comes back whole.
std::string_view baseName(const char* path) {
    std::string_view p(path);
    auto slash = p.find_last_of('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}
}  // namespace

void log(foundation::LogLevel level, std::string_view message, std::source_location where) {
    std::string line = "[";
    line += baseName(where.file_name());
    line += ":";
    line += std::to_string(where.line());
    line += "] ";
    line += message;
    foundation::systemLog(level, kHostLogCategory, line);
}

void logJavaScript(foundation::LogLevel level, std::string_view message) {
    foundation::systemLog(level, kJavaScriptLogCategory, message);
}

}  // namespace host
