// Path splitting and absolute forms. The folder separator is '/'; a backslash is an
// ordinary character. Absolute forms are made lexically against the current folder:
// "." and ".." are folded and no symbolic link is resolved.
#pragma once

#include <cstddef>

// Writes the absolute form of `path` into `dst` of `size` bytes and returns `dst`, or
// returns nullptr (dst holding an empty text) when `path` is null, the current folder
// cannot be read, or the absolute form does not fit. An empty path gives the current
// folder. A trailing '/' of `path` is kept.
char* fullPath(char* dst, const char* path, std::size_t size);

// Splits `path` into its title (the file name without folder and extension) and its
// extension (from the last '.' of the file name, the '.' included). The folder runs up to
// and including the last '/'. Either destination may be null. Returns false when a
// wanted part does not fit its buffer; that part is then left as an empty text.
bool splitPath(const char* path, char* title, std::size_t titleSize, char* ext,
               std::size_t extSize);
