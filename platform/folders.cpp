/*
 * Implements Windows-named folder functions with POSIX calls: the temporary and current folder,
 * folder creation, a private scratch folder with recursive removal, and pattern-matched listings.
 * A listing is a heap FolderListing handed out as the HANDLE from FindFirstFileA, advanced by
 * FindNextFileA and freed by FindClose. Each successful FindFirstFileA therefore needs one
 * FindClose.
 */
#include "platform/folders.h"

#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

DWORD GetTempPathA(DWORD size, char* buffer) {
  if (buffer == nullptr || size == 0) return 0;
  const char* env = std::getenv("TMPDIR");
  // TMPDIR is used when it is set and not empty. A slash is added when missing, and the returned
  // length leaves out the zero.
  std::string dir = (env != nullptr && env[0] != '\0') ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  if (!copyText(buffer, size, dir.c_str())) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<DWORD>(dir.size());
}

DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
  const std::size_t len = std::strlen(cwd);
  // When the buffer is missing or too small, the size needed with the zero is returned. For the
  // folder "/home/x" and size 7 the result is 8; with size 8 it copies and returns 7.
  if (buffer == nullptr || len >= size) return static_cast<DWORD>(len + 1);
  std::memcpy(buffer, cwd, len + 1);
  return static_cast<DWORD>(len);
}

int changeCurrentFolder(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  return chdir(path) == 0 ? 0 : -1;
}

BOOL CreateDirectoryA(const char* path, void* /*securityAttributes*/) {
  if (path == nullptr || path[0] == '\0') return 0;
  return mkdir(path, 0777) == 0 ? 1 : 0;
}

DWORD makePrivateFolder(const char* parent, DWORD size, char* buffer) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  // mkdtemp draws the six letters at random and creates the folder with mode 0700
  // exclusively: a name that exists already, link or not, is never taken.
  std::string pattern = std::string(parent != nullptr ? parent : "") + "cad2tiff-XXXXXX";
  // The parent is joined without a separator, so "/tmp/" gives "/tmp/cad2tiff-" plus six
  // characters. The 2 extra bytes leave room for the added '/' and the zero.
  if (pattern.size() + 2 > size || mkdtemp(pattern.data()) == nullptr) return 0;
  pattern += '/';
  copyText(buffer, size, pattern.c_str());
  return static_cast<DWORD>(pattern.size());
}

namespace {

// Empties the folder open as `fd` (which this function closes) and its sub-folders.
bool removeFolderContent(int fd) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  bool complete = true;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    // Links are not followed: a link is unlinked itself, never its target, and sub-folders are
    // opened with O_NOFOLLOW. A failure marks the result incomplete, but the loop goes on.
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      complete = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !removeFolderContent(sub) || unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0)
        complete = false;
    } else if (unlinkat(dirfd(dir), name, 0) != 0) {
      complete = false;
    }
  }
  closedir(dir);
  return complete;
}

}  // namespace

bool removeFolderTree(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // Without its trailing '/', so that a link in the folder's place is not followed.
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool emptied = removeFolderContent(fd);
  // rmdir is tried even when emptying failed; the result is true only when both succeeded.
  return rmdir(folder.c_str()) == 0 && emptied;
}

namespace {

struct FolderListing {
  DIR* dir = nullptr;
  std::string namePattern;
  bool matchAll = false;
};

bool nameMatches(const FolderListing& listing, const char* name) {
  return listing.matchAll || fnmatch(listing.namePattern.c_str(), name, 0) == 0;
}

// Fills `data` with the next matching folder or regular file; false at the end.
bool nextEntry(FolderListing& listing, WIN32_FIND_DATAA* data) {
  while (dirent* entry = readdir(listing.dir)) {
    if (!nameMatches(listing, entry->d_name)) continue;
    struct stat st {};
    // Here links are followed, so a link to a folder lists as a folder. Pipes, devices, broken
    // links and names too long for cFileName are skipped.
    if (fstatat(dirfd(listing.dir), entry->d_name, &st, 0) != 0) continue;
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
      attributes = FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(st.st_mode))
      attributes = FILE_ATTRIBUTE_NORMAL;
    else
      continue;
    if (!copyText(data->cFileName, sizeof data->cFileName, entry->d_name)) continue;
    data->dwFileAttributes = attributes;
    return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr) return INVALID_HANDLE_VALUE;
  const char* slash = std::strrchr(pattern, '/');
  // The folder part keeps its trailing slash, and a pattern without a slash lists the current
  // folder.
  std::string folder = slash != nullptr ? std::string(pattern, slash - pattern + 1) : "./";
  const char* name = slash != nullptr ? slash + 1 : pattern;

  auto* listing = new FolderListing;
  listing->namePattern = name;
  // "*" and "*.*" match every name, "." and ".." included. Other patterns go to fnmatch without
  // flags, so their wildcards also match leading dots.
  listing->matchAll = listing->namePattern == "*" || listing->namePattern == "*.*";
  listing->dir = opendir(folder.c_str());
  if (listing->dir == nullptr || !nextEntry(*listing, data)) {
    if (listing->dir != nullptr) closedir(listing->dir);
    delete listing;
    return INVALID_HANDLE_VALUE;
  }
  return listing;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) return 0;
  return nextEntry(*static_cast<FolderListing*>(find), data) ? 1 : 0;
}

BOOL FindClose(HANDLE find) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) return 0;
  auto* listing = static_cast<FolderListing*>(find);
  closedir(listing->dir);
  delete listing;
  return 1;
}
