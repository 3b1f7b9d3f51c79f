// The module SDK's logger: levelled messages on foundation's logger channel
// under the category "Corvessa".
#pragma once

#include <string_view>

#include "foundation/Log.h"

namespace sdk {

inline constexpr const char* kLoggerCategory = "Corvessa";

class Logger {
public:
    static void debug(std::string_view message) {
        foundation::loggerLog(foundation::LogLevel::Debug, kLoggerCategory, message);
    }
    static void info(std::string_view message) {
        foundation::loggerLog(foundation::LogLevel::Info, kLoggerCategory, message);
    }
    static void warn(std::string_view message) {
        foundation::loggerLog(foundation::LogLevel::Warning, kLoggerCategory, message);
    }
    static void error(std::string_view message) {
        foundation::loggerLog(foundation::LogLevel::Error, kLoggerCategory, message);
    }
};

}  // namespace sdk
