// File tests and file removal shared by every layer.
#pragma once

#include "platform/wintypes.h"

// 1 when `path` names a regular file that can be opened for reading, 0 for a folder,
// a missing path, a null path, a pipe or device, a file that may not be read, or a path
// whose absolute form needs more than 259 characters. Relative paths are taken against
// the current folder; an empty path stands for the current folder and so gives 0.
int fileExists(const char* path);

// Removes the file `path`. Nonzero on success; zero for a folder, a missing file or a
// null or empty path.
BOOL DeleteFileA(const char* path);
