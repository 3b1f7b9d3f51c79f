/*
 * Every line goes through emit, which hands it to each live LogCapture while holding one registry
 * mutex. Unless some capture is quiet, emit then writes the line to standard output or standard
 * error. Captures register on construction and unregister on destruction under the same mutex, so
 * emit never reaches a destroyed capture. The registry's objects are heap-allocated and never
 * deleted, so logging from other threads or from static destructors still finds them.
 */
#include "foundation/Log.h"

#include <algorithm>
#include <cstdio>

namespace foundation {

namespace {
std::mutex& registryMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<LogCapture*>& captures() {
    static auto* v = new std::vector<LogCapture*>;
    return *v;
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
        case LogLevel::Fault: return "fault";
    }
    // Reached only for a value outside the enum's named levels.
    return "?";
}

void emit(const LogLine& line) {
    bool quiet = false;
    {
        std::lock_guard lock(registryMutex());
        for (auto* c : captures()) {
            c->record(line);
            // One quiet capture silences the output for everyone, while every capture still
            // records the line.
            quiet = quiet || c->quiet();
        }
        if (quiet) return;
        // Written under the lock so lines from several threads never interleave,
        // and by length: a NUL byte inside the text does not end it.
        if (line.channel == LogChannel::Print) {
            std::fwrite(line.text.data(), 1, line.text.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        } else {
            // One write: standard error is unbuffered, and other writers
            // (GStreamer's own messages) would land inside a line written
            // in parts.
            std::string out = std::string("[") + levelName(line.level) + "] ";
            if (!line.category.empty()) out.append(line.category).append(": ");
            out.append(line.text).push_back('\n');
            std::fwrite(out.data(), 1, out.size(), stderr);
        }
    }
}
}  // namespace

// Print lines carry level Info and no category, and neither is written out for this channel.
void printLine(std::string_view text) { emit(LogLine{LogChannel::Print, LogLevel::Info, {}, std::string(text)}); }

void systemLog(LogLevel level, std::string_view category, std::string_view text) {
    emit(LogLine{LogChannel::System, level, std::string(category), std::string(text)});
}

void loggerLog(LogLevel level, std::string_view category, std::string_view text) {
    emit(LogLine{LogChannel::Logger, level, std::string(category), std::string(text)});
}

LogCapture::LogCapture(bool quiet) : quiet_(quiet) {
    std::lock_guard lock(registryMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    std::lock_guard lock(registryMutex());
    // Removes every occurrence of this pointer. The constructor adds it exactly once.
    std::erase(captures(), this);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while other threads keep recording.
    return lines_;
}

bool LogCapture::contains(LogChannel channel, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const LogLine& l) {
        // Matches a substring of the text only; the level and category are not compared. An empty
        // text matches any line on that channel.
        return l.channel == channel && l.text.find(text) != std::string::npos;
    });
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void LogCapture::record(const LogLine& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
}

}  // namespace foundation
