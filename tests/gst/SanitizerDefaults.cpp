// Sanitizer settings of the GStreamer tests.
//
// Leaks: GLib allocates a few buffers in its library constructor and never
// frees them, and the HTTP source's shared session, released with the
// pipeline's contexts after a failed connection, hands a little memory to
// a main context that never runs again. GLib keeps no frame pointers, so
// leak reports need the full unwinder to show where an allocation came
// from; with it, these are told apart from real leaks.
//
// Races and lock orders: GLib's locks and GStreamer's refcounts use
// futexes and atomics in uninstrumented code, which ThreadSanitizer cannot
// see, and GStreamer's elements take their locks in orders that its state
// changes keep apart; what happens inside those libraries (and the network
// libraries under the HTTP source) is theirs to order.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\nleak:gst_structure_free\n"; }
extern "C" const char* __tsan_default_suppressions() {
    return "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgst\n"
           "race:libsoup\n"
           "race:libproxy\n"
           "deadlock:libgst\n"
           "called_from_lib:libglib-2.0.so\n";
}
