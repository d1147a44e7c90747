// Linked into ThreadSanitizer builds only. libvips hands pixels between its
// worker threads inside uninstrumented libraries (GLib locks on raw futexes,
// the codecs), which the sanitizer cannot follow, so their memory looks
// raced. Checking stays on for every instrumented module: our own code.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

// GLib's recursive type lock looks locked twice to the sanitizer.
extern "C" const char* __tsan_default_suppressions() { return "mutex:libgobject-2.0.so.0\n"; }
