// Runs the built converter as a user would, and gives its exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "unit/platform/TempTree.h"

struct RunOptions {
  std::string folder{};   // current folder of the run; unchanged when empty
  std::string path{};     // PATH of the run; inherited when empty
  std::string tmpdir{};   // TMPDIR of the run (the temporary BMPs); inherited when empty
  bool noLocale = false;  // LANG, LANGUAGE and every LC_ variable unset: the "C" locale
  std::string output{};   // file that takes the standard output; discarded when empty
};

// Runs CAD2TIFF_EXE with `args`, its output discarded (standard output kept in
// options.output when given); -1 when it did not exit normally.
inline int runConverter(const std::vector<std::string>& args, const RunOptions& options = {}) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
    if (!options.path.empty()) setenv("PATH", options.path.c_str(), 1);
    if (!options.tmpdir.empty()) setenv("TMPDIR", options.tmpdir.c_str(), 1);
    if (options.noLocale)
      for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_COLLATE",
                               "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LC_MONETARY"})
        unsetenv(name);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    if (!options.output.empty()) {
      const int out = open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) dup2(out, 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CAD2TIFF_EXE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(CAD2TIFF_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A run of the converter in a temporary tree: inputs go to `in`, pages to `out`, the
// temporary files of the run to `tmp`; the run's current folder is the tree itself.
struct ProgramRun {
  TempTree tree;
  std::string in, out, tmp;
  ProgramRun() {
    tree.folder("in");
    tree.folder("out");
    tree.folder("tmp");
    in = tree.path("in");
    out = tree.path("out");
    tmp = tree.path("tmp");
  }
  // Converts with `args` and "-o out"; the exit status.
  int convert(std::vector<std::string> args) {
    args.push_back("-o");
    args.push_back(out);
    return runConverter(args, {tree.path(), "", tmp});
  }
  // The names of the files written to `out`.
  std::set<std::string> outputs() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out))
      names.insert(e.path().filename().string());
    return names;
  }
};
