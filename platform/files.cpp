#include "platform/files.h"

#include <sys/stat.h>

#include <cstdio>

int fileExists(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return 0;
    // fopen of a folder succeeds on Linux, so the kind of the path is tested first.
    struct stat st {};
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return 0;
    std::fclose(f);
    return 1;
}
