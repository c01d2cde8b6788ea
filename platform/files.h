// File tests shared by every layer.
#pragma once

// 1 when `path` names a regular file that can be opened for reading, 0 for a folder,
// a missing path, a null or empty path, or anything that cannot be read.
int fileExists(const char* path);
