// The secret-store tests run GLib's D-Bus code: GIO's asynchronous proxy set-up
// of every item a search finds keeps a few bytes that are never freed (glib
// 2.74, libsecret 0.20), outside this program's reach. GLib is built without
// frame pointers, so such a leak shows only GLib's allocator; that module is
// what is named here, for this test program alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }
