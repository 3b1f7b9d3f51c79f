// Sanitizer settings of the test programs (tests/SanitizerDefaults.cpp).
#pragma once

namespace sanitizers {

// Readies a test program for the sanitizers; main calls it first. Under a
// sanitizer build, the program starts over (same arguments) with
// G_SLICE=always-malloc unless that is already set: GLib then allocates its
// slices with malloc, where LeakSanitizer sees leaked GLib and GStreamer
// objects and ThreadSanitizer follows memory from thread to thread.
// Then it puts the sanitizer settings (the suppression files, the unwinder
// LeakSanitizer needs) into the environment ahead of what the environment
// already says, so the programs a test starts run with them too.
void prepareProcess(char** argv);

}  // namespace sanitizers
