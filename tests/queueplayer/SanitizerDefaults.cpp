// Sanitizer defaults of the JavaScript suites, which load JavaScriptCore
// and GStreamer:
//  - GLib's library constructor keeps a few buffers for the process (a
//    leak only to LeakSanitizer; the full unwinder shows where it began);
//  - JavaScriptCore, built without the sanitizers, releases its own shared
//    pointers through the instantiation in this program when a context is
//    destroyed, which the vptr check cannot follow;
//  - JavaScriptCore, GLib and GStreamer synchronise in ways ThreadSanitizer
//    cannot see in uninstrumented code, so races it reports inside them
//    are not ours to read.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __ubsan_default_options() { return "suppressions=" QUEUEPLAYER_UBSAN_SUPPRESSIONS; }
extern "C" const char* __tsan_default_suppressions() {
    return "race:libjavascriptcoregtk-4.1.so\nrace:libglib-2.0.so\nrace:libgobject-2.0.so\nrace:libgstreamer-1.0.so\n"
           "race:libgstpbutils-1.0.so\nrace:libgstaudio-1.0.so\nrace:libgstbase-1.0.so\nrace:libgstcoreelements.so\n";
}
