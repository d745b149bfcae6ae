// SPDX-License-Identifier: MIT
// GCC says so with __SANITIZE_ADDRESS__, Clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TRELLIS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELLIS_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(TRELLIS_ADDRESS_SANITIZER)
// The sanitizer build runs apps by hand too: memory the toolkit keeps for
// the process's life (font caches, the accessibility and session buses, the
// script engine's static data) is not ours to free, so it is no leak report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n"
           "leak:libdbus-1.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}

// The suppressions name libraries, so a leak's stack must reach into them:
// the fast unwinder stops at the first library built without frame
// pointers (a leak of the accessibility bridge showed only g_malloc).
extern "C" const char* __lsan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif
