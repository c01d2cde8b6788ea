// The input drawings of the run and the output folder.
//
// Buffer sizes follow the driver's path rule: a path buffer holds 259 characters and the
// zero, an input value 255. A text that does not fit is refused (platform/text.h): the
// value or listed entry adds nothing, the folder level is not created.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t kInputValueSize = 256;   // an input value: 255 characters
inline constexpr std::size_t kExtensionSize = 16;     // an extension: 15 characters
inline constexpr std::size_t kFolderLevelSize = 256;  // one folder level: 255 characters

// The ordered list of input drawing paths of the run. Entries are only appended.
using InputList = std::vector<std::string>;
extern InputList g_inputList;

// Appends `value` when it is a readable file with a drawing extension, and then, when it
// is a folder, the drawings directly in it.
void collectInput(const char* value);

// Appends the regular files directly in `folder` whose extension is a drawing extension,
// in the order of the folder listing. Sub-folders are not entered.
void collectFolder(const char* folder);

// 1 when `path` names a folder that can be made the current folder, else 0. The current
// folder is the same afterwards. An empty path stands for the current folder.
int isFolder(const char* path);

// 1 when the text from the last '.' of the whole path is ".dwg", ".dxf" or ".dwf" in any
// ASCII letter case (and at most 15 characters long), else 0.
int hasDrawingExtension(const char* path);

// Prepares the output folder in place: 0 when it is empty; otherwise appends a '/' when
// it is missing, creates the levels of an absolute folder, and returns 1. A relative
// folder is neither created nor tested.
int prepareOutputFolder(char* folder);

// Creates the folder's levels from the left: for each '/' the text before it. Levels that
// exist already, or cannot be made, are passed over.
void createFolders(const char* folder);
