/*
 * Makes paths absolute and splits file names by working on the text alone. fullPath joins a
 * relative path to the current folder and folds its parts, and splitPath finds the last '/' and
 * then the last '.' after it. Both write into caller buffers.
 */
#include "platform/paths.h"

#include "platform/folders.h"
#include "platform/text.h"

#include <cstring>
#include <string>
#include <vector>

char* fullPath(char* dst, const char* path, std::size_t size) {
  if (dst == nullptr || size == 0) return nullptr;
  dst[0] = '\0';
  if (path == nullptr) return nullptr;

  std::string joined;
  if (path[0] != '/') {
    char cwd[4096];
    const DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    if (n == 0 || n >= sizeof cwd) return nullptr;
    joined = cwd;
    joined += '/';
  }
  joined += path;
  // For an empty path, joined ends with the '/' added after the folder, and that '/' must not
  // count as a trailing one.
  const bool trailing = !joined.empty() && joined.back() == '/' && path[0] != '\0';

  // Fold the parts; ".." at the root stays at the root.
  std::vector<std::string> parts;
  std::size_t pos = 0;
  // The <= takes the last part, after the final '/'; for example "/home/u/../x/./y" folds to
  // /home/x/y.
  while (pos <= joined.size()) {
    std::size_t next = joined.find('/', pos);
    if (next == std::string::npos) next = joined.size();
    const std::string part = joined.substr(pos, next - pos);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    pos = next + 1;
  }

  std::string out;
  for (const std::string& part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty())
    out = "/";
  else if (trailing)
    out += '/';
  if (!copyText(dst, size, out.c_str())) return nullptr;
  return dst;
}

bool splitPath(const char* path, char* title, std::size_t titleSize, char* ext,
               std::size_t extSize) {
  if (title != nullptr && titleSize > 0) title[0] = '\0';
  if (ext != nullptr && extSize > 0) ext[0] = '\0';
  if (path == nullptr) return true;

  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  // The '.' is sought only in the file name, so "a.d/b" has no extension and "a/b.tar.gz" gives
  // the title "b.tar" and ".gz".
  const char* dot = std::strrchr(name, '.');
  const char* nameEnd = dot != nullptr ? dot : name + std::strlen(name);

  bool ok = true;
  if (title != nullptr) {
    const std::size_t len = static_cast<std::size_t>(nameEnd - name);
    if (len < titleSize) {
      std::memcpy(title, name, len);
      title[len] = '\0';
    } else {
      ok = false;
    }
  }
  // copyText is called first so that the extension is still written when the title was refused.
  if (ext != nullptr && dot != nullptr) ok = copyText(ext, extSize, dot) && ok;
  return ok;
}
