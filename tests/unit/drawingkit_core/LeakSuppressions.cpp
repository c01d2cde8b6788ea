// The C library keeps the locale search path that LOCPATH gives (the tests point it at a
// generated single-byte locale) in a block that it never frees; that block is not ours to
// free, so the leak checker of the sanitizer build is told to ignore exactly it.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
