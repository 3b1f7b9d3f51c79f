// The host's native log: levelled lines on the system log, with the source
// location of the native caller, and the JavaScript side's console output
// and errors. Tests read both through foundation::LogCapture.
#pragma once

#include <source_location>
#include <string_view>

#include "foundation/Log.h"

namespace host {

// Category of the host's own lines.
inline constexpr const char* kHostLogCategory = "CorvessaHost";
// Category of lines that JavaScript wrote (console) or caused (errors).
inline constexpr const char* kJavaScriptLogCategory = "javascript";

// Writes "[File.cpp:42] message" at level.
void log(foundation::LogLevel level, std::string_view message,
         std::source_location where = std::source_location::current());

inline void logError(std::string_view message, std::source_location where = std::source_location::current()) {
    log(foundation::LogLevel::Error, message, where);
}
inline void logWarning(std::string_view message, std::source_location where = std::source_location::current()) {
    log(foundation::LogLevel::Warning, message, where);
}

// A line on behalf of JavaScript.
void logJavaScript(foundation::LogLevel level, std::string_view message);

}  // namespace host
