// Sanitizer defaults of the suites that run JavaScriptCore, which is built
// without the sanitizers: the suppression files name its internals only
// (see tests/ubsan.supp and tests/tsan.supp). Options given in the
// environment still apply on top of these.
extern "C" const char* __ubsan_default_options() { return "suppressions=" CORVESSA_UBSAN_SUPPRESSIONS; }
extern "C" const char* __tsan_default_options() { return "suppressions=" CORVESSA_TSAN_SUPPRESSIONS; }
