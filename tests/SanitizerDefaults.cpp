// Sanitizer settings of every test program and, through the environment, of
// the programs the tests start. The suppression files (tests/*.supp) name
// only what happens inside the third-party libraries, which are built
// without the sanitizers; options given in the environment still apply on
// top of these.
#include "SanitizerDefaults.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#ifndef CORVESSA_SANITIZER_DIR
#error "CORVESSA_SANITIZER_DIR names the folder of the suppression files"
#endif

namespace {

// GLib and the other system libraries keep no frame pointers: LeakSanitizer
// needs the full unwinder to see where their allocations came from, which
// is what the leak suppressions match against.
constexpr const char* kAsanOptions = "fast_unwind_on_malloc=0";
constexpr const char* kLsanOptions = "suppressions=" CORVESSA_SANITIZER_DIR "/lsan.supp";
constexpr const char* kUbsanOptions = "print_stacktrace=1:suppressions=" CORVESSA_SANITIZER_DIR "/ubsan.supp";
// The longest access history lets a report restore the stack of the earlier
// access too: the suppressions of third-party hand-offs often match only
// there. A streaming thread that runs a tap over every sample makes millions
// of accesses between GStreamer's allocating a message on it and a GLib pool
// thread's freeing it, and shorter histories lost that stack now and then.
constexpr const char* kTsanOptions = "history_size=7:suppressions=" CORVESSA_SANITIZER_DIR "/tsan.supp";

}  // namespace

extern "C" const char* __asan_default_options() { return kAsanOptions; }
extern "C" const char* __lsan_default_options() { return kLsanOptions; }
extern "C" const char* __ubsan_default_options() { return kUbsanOptions; }
extern "C" const char* __tsan_default_options() { return kTsanOptions; }

namespace sanitizers {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// GLib reads G_SLICE in its library constructor, before main.
void restartWithMallocSlices(char** argv) {
    const char* slice = std::getenv("G_SLICE");
    if (slice && std::string_view(slice) == "always-malloc") return;
    setenv("G_SLICE", "always-malloc", 1);
    execv("/proc/self/exe", argv);
    // Not restarted: the run goes on with GLib's own slices.
}

void exportOptions() {
    const std::pair<const char*, const char*> settings[] = {
        {"ASAN_OPTIONS", kAsanOptions},
        {"LSAN_OPTIONS", kLsanOptions},
        {"UBSAN_OPTIONS", kUbsanOptions},
        {"TSAN_OPTIONS", kTsanOptions},
    };
    for (const auto& [name, defaults] : settings) {
        // Later options win, so the environment's own come last.
        std::string value = defaults;
        if (const char* current = std::getenv(name); current && *current) value += std::string(":") + current;
        setenv(name, value.c_str(), 1);
    }
}

}  // namespace

void prepareProcess(char** argv) {
    if (kSanitized) restartWithMallocSlices(argv);
    exportOptions();
}

}  // namespace sanitizers
