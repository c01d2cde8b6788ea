// Folders: the temporary folder, the current folder, creating folders and listing them.
#pragma once

#include "platform/wintypes.h"

// The temporary folder: $TMPDIR when it is set and not empty, else /tmp, always ending
// in '/'. Returns its length; 0, with `buffer` empty, when it does not fit `size` bytes.
DWORD GetTempPathA(DWORD size, char* buffer);

// Makes a folder of one run's own inside `parent` (a folder path ending in '/', or empty
// for the current folder): a name that cannot be guessed, mode 0700, so that no other
// account can see into it or plant a file or link there. Writes its path, ending in '/',
// into `buffer` and returns its length; 0, with `buffer` empty and no folder made, when
// it cannot be created or its path does not fit `size` bytes.
DWORD makePrivateFolder(const char* parent, DWORD size, char* buffer);

// Removes the folder `path` with everything in it. Symbolic links are removed themselves,
// never followed, so nothing outside the folder is touched. False when something stays.
bool removeFolderTree(const char* path);

// The current folder without a trailing '/' (except for the root). Returns its length
// on success; when it does not fit `size` bytes, the size that it needs (with the zero)
// and `buffer` untouched; 0 when it cannot be read.
DWORD GetCurrentDirectoryA(DWORD size, char* buffer);

// Makes `path` the current folder. Returns 0 on success, -1 on failure.
int changeCurrentFolder(const char* path);

// Creates the folder `path` (mode 0777 before the umask). Nonzero on success; zero when
// the folder exists already, its parent is missing, or the path is empty or null.
BOOL CreateDirectoryA(const char* path, void* securityAttributes);

// One entry of a folder listing.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;  // FILE_ATTRIBUTE_DIRECTORY for a folder, else FILE_ATTRIBUTE_NORMAL
  char cFileName[260] = {};
};

// Lists the folder of `pattern` ("folder/name-pattern"): "*" and "*.*" match every name,
// other name patterns match as shell wildcards. The listing holds folders (".", ".."
// included) and regular files; sockets, pipes, devices and dangling links are not shown.
// Returns INVALID_HANDLE_VALUE when the folder cannot be listed or nothing matches.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// Moves to the next entry; zero when there is none.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
// Ends a listing.
BOOL FindClose(HANDLE find);
