/*
 * Host services that find support files and report progress. findFile tries a fixed chain of
 * places and stops at the first hit: the name as given, the current folder, each ACAD folder, the
 * drawing's folder, and then the system fonts. The font list and the fontconfig setup are built
 * once per process and shared by every instance. The progress meter keeps a count, a limit and the
 * last tenth printed. setLimit and start reset the count, and meterProgress prints a line only
 * when the count reaches a new tenth.
 */
#include "drawingkit/core/ExHostAppServices.h"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>
#include <cstring>

// Registers the runtime class chain, each class naming its parent, down to ExHostAppServices.
ODRX_DEFINE_MEMBERS(OdDbBaseHostAppServices, OdRxObject, L"OdDbBaseHostAppServices")
ODRX_DEFINE_MEMBERS(OdDbHostAppServices, OdDbBaseHostAppServices, L"OdDbHostAppServices")
ODRX_DEFINE_MEMBERS(OdDbHostAppServices2, OdDbHostAppServices, L"OdDbHostAppServices2")
ODRX_DEFINE_MEMBERS(ExHostAppServices, OdDbHostAppServices2, L"ExHostAppServices")

namespace {

// An empty path is rejected before stat. Only regular files count, so a folder with the wanted
// name is passed over.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty folder yields the bare name; a trailing '/' is not doubled.
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// `name` in `folder`: the exact name first, then the same name in other letter case.
std::string findInFolder(const std::string& folder, const std::string& name) {
  // An empty folder means the current one. The exact name costs one stat, and the folder is
  // scanned only when that misses.
  std::string exact = joinPath(folder.empty() ? std::string(".") : folder, name);
  if (isRegularFile(exact)) return exact;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::string();
  std::string found;
  // The first entry in readdir order that matches without regard to case and is a regular file
  // wins.
  while (dirent* e = ::readdir(dir)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      std::string candidate = joinPath(folder.empty() ? std::string(".") : folder, e->d_name);
      if (isRegularFile(candidate)) {
        found = candidate;
        break;
      }
    }
  }
  ::closedir(dir);
  return found;
}

// The last component of a path written with '/' or '\' (and a drive letter).
std::string baseName(const std::string& path) {
  // Both separators count: "C:\fonts\romans.shx" gives "romans.shx". A path with no separator
  // loses a leading drive, so "C:romans.shx" also gives "romans.shx".
  std::size_t cut = path.find_last_of("/\\");
  std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  if (cut == std::string::npos && base.size() >= 2 && base[1] == ':') base = base.substr(2);
  return base;
}

std::string folderOf(const std::string& path) {
  // Only '/' counts here: "/a.dwg" gives "/", and "a.dwg" gives an empty folder, which callers
  // treat as the current one.
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return std::string();
  return cut == 0 ? std::string("/") : path.substr(0, cut);
}

bool isFontHint(OdFindFileHint hint) {
  return hint == kFontFile || hint == kCompiledShapeFile || hint == kTrueTypeFontFile;
}

}  // namespace

// Progress goes to standard output only when it is not a terminal.
ExHostAppServices::ExHostAppServices() {
  // Progress lines are for logs of batch runs: never on a terminal.
  if (!::isatty(STDOUT_FILENO)) m_progressOut = stdout;
}

ExHostAppServices::~ExHostAppServices() = default;

OdString ExHostAppServices::findFile(const OdString& fileName, const OdString& drawingPath,
                                     OdFindFileHint hint) {
  if (fileName.isEmpty()) return OdString();
  const std::string name = fileName.toNarrow(CP_THREAD_ANSI);
  // An existing file is returned exactly as given, so a relative name stays relative.
  if (isRegularFile(name)) return fileName;
  const std::string base = baseName(name);
  // A name ending in a separator, such as "C:\fonts\", leaves no file name to search for.
  if (base.empty()) return OdString();

  auto result = [](const std::string& path) { return OdString::fromNarrow(path, CP_THREAD_ANSI); };

  std::string hit = findInFolder(std::string(), base);
  if (!hit.empty()) return result(hit);

  if (const char* acad = std::getenv("ACAD")) {
    std::string list(acad);
    std::size_t start = 0;
    // Using <= handles a last part after the final separator. An empty part, as in "a::b" or a
    // trailing ';', is skipped.
    while (start <= list.size()) {
      std::size_t end = list.find_first_of(":;", start);
      if (end == std::string::npos) end = list.size();
      std::string folder = list.substr(start, end - start);
      if (!folder.empty()) {
        hit = findInFolder(folder, base);
        if (!hit.empty()) return result(hit);
      }
      // When end is the list's size, start passes it and the loop ends.
      start = end + 1;
    }
  }

  if (!drawingPath.isEmpty()) {
    std::string folder = folderOf(drawingPath.toNarrow(CP_THREAD_ANSI));
    hit = findInFolder(folder.empty() ? std::string(".") : folder, base);
    if (!hit.empty()) return result(hit);
  }

  // The system's fonts hold no shape files: looking for one among them would only load
  // the font configuration for nothing.
  const std::string ext = base.size() > 4 ? base.substr(base.size() - 4) : std::string();
  // The extension is taken only from names longer than four characters, so "x.shx" is excluded
  // from the font search but a bare ".shx" is not.
  if (isFontHint(hint) && ::strcasecmp(ext.c_str(), ".shx") != 0 &&
      ::strcasecmp(ext.c_str(), ".shp") != 0) {
    // Fonts are matched by base name without regard to case, and the first in fontconfig's list
    // order wins.
    for (const std::string& font : systemFontFiles())
      if (::strcasecmp(baseName(font).c_str(), base.c_str()) == 0) return result(font);
  }
  return OdString();
}

const std::vector<std::string>& ExHostAppServices::systemFontFiles() {
  // The static is initialised once, with thread safety. If the configuration cannot be loaded, the
  // list stays empty for the whole process.
  static const std::vector<std::string> fonts = [] {
    std::vector<std::string> files;
    FcConfig* config = systemFontConfig();
    if (!config) return files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    // An empty pattern matches every font, and the object set asks only for each font's file path.
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
          files.emplace_back(reinterpret_cast<const char*>(file));
      }
      FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return files;
  }();
  return fonts;
}

FcConfig* ExHostAppServices::systemFontConfig() {
  // Loaded on first call and never destroyed; a null result is kept too, so loading is not
  // retried.
  static FcConfig* const config = FcInitLoadConfigAndFonts();
  return config;
}

void ExHostAppServices::setProgressOutput(std::FILE* out) {
  // A terminal, or a null stream, turns progress lines off.
  m_progressOut = out && !::isatty(::fileno(out)) ? out : nullptr;
}

void ExHostAppServices::start(const OdString& displayString) {
  // The text is printed once at start, and only when it is non-empty.
  m_progressText = displayString.toNarrow(CP_THREAD_ANSI);
  m_count = 0;
  m_lastTenth = 0;
  if (m_progressOut && !m_progressText.empty()) {
    std::fprintf(m_progressOut, "%s\n", m_progressText.c_str());
    std::fflush(m_progressOut);
  }
}

void ExHostAppServices::stop() {
  // Clearing the text drops the prefix from any later percentage lines.
  m_progressText.clear();
  m_count = 0;
  m_lastTenth = 0;
}

void ExHostAppServices::meterProgress() {
  ++m_count;
  // A limit of zero or less still counts but never prints.
  if (m_limit <= 0) return;
  // The count is clamped at the limit, so the line stops at 100%. With a limit of 100, counts 20
  // to 29 all give tenth 2, and only the first of them prints "text 20%".
  long done = m_count >= m_limit ? m_limit : m_count;
  int tenth = static_cast<int>(done * 10 / m_limit);
  if (tenth <= m_lastTenth) return;
  m_lastTenth = tenth;
  if (m_progressOut) {
    std::fprintf(m_progressOut, "%s%s%d%%\n", m_progressText.c_str(),
                 m_progressText.empty() ? "" : " ", tenth * 10);
    std::fflush(m_progressOut);
  }
}

void ExHostAppServices::setLimit(int max) {
  // The count is reset here too, so calling setLimit after start restarts the tenths.
  m_limit = max;
  m_count = 0;
  m_lastTenth = 0;
}
