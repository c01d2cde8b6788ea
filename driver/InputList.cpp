#include "driver/InputList.h"

#include "driver/ConversionSettings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <strings.h>
#include <cstring>

InputList g_inputList;

void collectInput(const char* value) {
  if (value == nullptr) return;
  if (fileExists(value) == 1 && hasDrawingExtension(value) == 1) g_inputList.emplace_back(value);
  if (isFolder(value) == 1) collectFolder(value);
}

void collectFolder(const char* folder) {
  if (folder == nullptr) return;
  // The folder text with its final '/' and the listing pattern "*.*" must fit one path
  // buffer, so the folder holds at most 256 characters. An empty folder is the current
  // one and lists as "./", so its entries stay relative like the value.
  char base[kPathBufferSize];
  if (!copyText(base, sizeof base, folder[0] == '\0' ? "./" : folder)) return;
  const std::size_t len = std::strlen(base);
  if (base[len - 1] != '/' && !appendText(base, sizeof base, "/")) return;
  char pattern[kPathBufferSize];
  if (!formatText(pattern, sizeof pattern, "%s*.*", base)) return;

  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    char joined[kPathBufferSize];
    if (!formatText(joined, sizeof joined, "%s%s", base, entry.cFileName)) continue;
    if (hasDrawingExtension(joined) == 1) g_inputList.emplace_back(joined);
  } while (FindNextFileA(find, &entry) != 0);
  FindClose(find);
}

int isFolder(const char* path) {
  if (path == nullptr) return 0;
  char absolute[kPathBufferSize];
  if (fullPath(absolute, path, sizeof absolute) == nullptr) return 0;
  char saved[kPathBufferSize];
  const DWORD n = GetCurrentDirectoryA(sizeof saved, saved);
  // A current folder that cannot be read back could not be restored: no test then.
  if (n == 0 || n >= sizeof saved) return 0;
  if (changeCurrentFolder(absolute) != 0) return 0;
  changeCurrentFolder(saved);
  return 1;
}

int hasDrawingExtension(const char* path) {
  if (path == nullptr) return 0;
  const char* dot = std::strrchr(path, '.');
  if (dot == nullptr) return 0;
  char ext[kExtensionSize];
  if (!copyText(ext, sizeof ext, dot)) return 0;
  for (const char* known : {".dwg", ".dxf", ".dwf"})
    if (strcasecmp(ext, known) == 0) return 1;
  return 0;
}

int prepareOutputFolder(char* folder) {
  if (folder == nullptr || folder[0] == '\0') return 0;
  const std::size_t len = std::strlen(folder);
  // The field is a path buffer; a folder that cannot take its '/' is refused.
  if (folder[len - 1] != '/' && !appendText(folder, kPathBufferSize, "/")) return 0;
  if (folder[0] == '/') createFolders(folder);
  return 1;
}

void createFolders(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return;
  for (const char* slash = std::strchr(folder, '/'); slash != nullptr;
       slash = std::strchr(slash + 1, '/')) {
    const std::size_t len = static_cast<std::size_t>(slash - folder);
    if (len >= kFolderLevelSize) return;
    char level[kFolderLevelSize];
    std::memcpy(level, folder, len);
    level[len] = '\0';
    CreateDirectoryA(level, nullptr);
  }
}
