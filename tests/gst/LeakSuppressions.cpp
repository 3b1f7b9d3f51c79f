// Allocations that GLib and GStreamer never free, known to LeakSanitizer:
//  - GLib's library constructor keeps a few buffers for the process;
//  - the HTTP source's shared session, released with the pipeline's
//    contexts after a failed connection, hands a little memory to a main
//    context that never runs again.
// GLib keeps no frame pointers, so leak reports need the full unwinder to
// show where an allocation came from; with it, these are told apart from
// real leaks.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\nleak:gst_structure_free\n"; }
