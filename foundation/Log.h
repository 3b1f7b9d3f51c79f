// Logging: the three diagnostic channels the system writes to.
//  - print: a plain printed line on standard output;
//  - system log: a line with a subsystem/category and a level, on standard
//    error (the system log's stand-in);
//  - logger: the module SDK logger's levelled messages, on standard error.
// Tests capture every channel with LogCapture.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

enum class LogChannel { Print, System, Logger };
enum class LogLevel { Debug, Info, Warning, Error, Fault };

struct LogLine {
    LogChannel channel;
    LogLevel level;
    std::string category;
    std::string text;
};

// A printed line (what the system's print statements write).
void printLine(std::string_view text);
// A system-log line.
void systemLog(LogLevel level, std::string_view category, std::string_view text);
// A module SDK logger message.
void loggerLog(LogLevel level, std::string_view category, std::string_view text);

// While alive, records every line written on any channel (lines are still
// written out unless quiet is true).
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Whether some line on channel contains text.
    bool contains(LogChannel channel, std::string_view text) const;
    void clear();

    void record(const LogLine& line);
    bool quiet() const { return quiet_; }

private:
    bool quiet_;
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

}  // namespace foundation
