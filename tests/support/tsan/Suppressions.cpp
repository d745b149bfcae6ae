// SPDX-License-Identifier: MIT
// The ThreadSanitizer build's defaults for every test program. GLib and
// the libraries on it (GIO, GObject, libsoup, GnuTLS, libproxy) are not
// built with ThreadSanitizer: their own locks are invisible to it, so what
// their threads share is reported though it is guarded. Reports of our
// own code still come, unless a stack reaches into one of them.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n"
           "race:libsoup-3.0.so.0\n"
           "race:libgnutls.so.30\n"
           "race:libproxy.so.1\n";
}
