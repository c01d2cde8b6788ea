// A temporary folder tree for tests, removed with everything in it at the end.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

class TempTree {
 public:
  // The root goes under TMPDIR when it is set and non-empty, else /tmp; mkdtemp replaces the six
  // X's in place, so the pattern becomes the created path. If mkdtemp fails, m_root stays empty
  // and the destructor removes nothing.
  TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/cad2tiff-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) m_root = pattern;
  }
  ~TempTree() {
    // FTW_DEPTH visits children before their folder, so each folder is already empty when removed;
    // FTW_PHYS removes links themselves without following them out of the tree.
    if (!m_root.empty()) nftw(m_root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  // Copying is deleted so that two objects never remove the same tree.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // Absolute path of `relative` inside the tree (the root itself for an empty text).
  std::string path(const std::string& relative = "") const {
    return relative.empty() ? m_root : m_root + "/" + relative;
  }
  // Makes one level only, under the umask; failures are ignored.
  void folder(const std::string& relative) const { mkdir(path(relative).c_str(), 0777); }
  void file(const std::string& relative, const std::string& content = "x") const {
    std::ofstream(path(relative), std::ios::binary) << content;
  }
  // lstat makes a dangling link count as existing, while isFolder uses stat and so follows links.
  bool exists(const std::string& relative) const {
    struct stat st {};
    return lstat(path(relative).c_str(), &st) == 0;
  }
  bool isFolder(const std::string& relative) const {
    struct stat st {};
    return stat(path(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // std::remove deletes files and empty folders; returning 0 keeps the walk going even when a
  // removal fails.
  static int removeEntry(const char* p, const struct stat*, int, struct FTW*) {
    std::remove(p);
    return 0;
  }
  std::string m_root;
};

// Changes the current folder for one scope and goes back at its end.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& to) {
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) m_saved = buf;
    m_ok = chdir(to.c_str()) == 0;
  }
  ~CurrentFolder() {
    // A destructor cannot report failure, and carrying on in the wrong folder would change what
    // later relative paths mean, so the process aborts.
    if (!m_saved.empty() && chdir(m_saved.c_str()) != 0) std::abort();
  }
  bool ok() const { return m_ok; }

 private:
  std::string m_saved;
  bool m_ok = false;
};

// Returns an empty string when getcwd fails, for example when the path does not fit the 4096-byte
// buffer.
inline std::string currentFolder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}
