// Bounded text copies for the fixed-size 8-bit buffers of the driver and platform layers.
//
// Buffer rule, the same everywhere: a text that does not fit its buffer (with its
// terminating zero) is refused, never cut. A cut path would silently name another file
// or folder, so the caller treats a refused text as absent: the option is ignored, the
// entry is skipped, the name is not built. The destination is left untouched on refusal.
#pragma once

#include <cstddef>

// Copies `src` into `dst` of `size` bytes. Returns true when it fitted; false (and
// `dst` untouched) when `src` is null or needs more than `size - 1` characters.
bool copyText(char* dst, std::size_t size, const char* src);

// Appends `src` to the text in `dst` of `size` bytes. Returns false, leaving `dst`
// untouched, when the result would not fit.
bool appendText(char* dst, std::size_t size, const char* src);

// Formats into `dst` of `size` bytes like snprintf. Returns false, and leaves `dst`
// holding an empty text, when the result would not fit.
bool formatText(char* dst, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
