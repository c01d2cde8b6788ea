#include "platform/files.h"

#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int fileExists(const char* path) {
  if (path == nullptr) return 0;
  char absolute[260];
  if (fullPath(absolute, path, sizeof absolute) == nullptr) return 0;
  // fopen of a folder succeeds on Linux, and opening a pipe can block, so only regular
  // files (after following links) are tried.
  struct stat st {};
  if (stat(absolute, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::FILE* f = std::fopen(absolute, "r");
  if (f == nullptr) return 0;
  std::fclose(f);
  return 1;
}

BOOL DeleteFileA(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  struct stat st {};
  if (lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return unlink(path) == 0 ? 1 : 0;
}
