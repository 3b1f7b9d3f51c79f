// Sanitizer defaults of the JavaScript suites, which load JavaScriptCore
// and GStreamer:
//  - GLib's library constructor keeps a few buffers for the process (a
//    leak only to LeakSanitizer; the full unwinder shows where it began);
//  - JavaScriptCore, built without the sanitizers, releases its own shared
//    pointers through the instantiation in this program when a context is
//    destroyed, which the vptr check cannot follow.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __ubsan_default_options() { return "suppressions=" QUEUEPLAYER_UBSAN_SUPPRESSIONS; }
