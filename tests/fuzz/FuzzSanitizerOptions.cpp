// The sanitizer options of the fuzz programs. The embedded engine loads libraries with dynamic thread-local
// storage (see the test programs' options); leaks inside third-party libraries are suppressed as in the tests.
extern "C" const char *__asan_default_options() { return QUORVEL_ASAN_OPTIONS; }
extern "C" const char *__lsan_default_options() { return QUORVEL_LSAN_OPTIONS; }
extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1:suppressions=" QUORVEL_UBSAN_SUPPRESSIONS;
}
