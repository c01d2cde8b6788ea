#include "integration/RunProgram.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>

namespace {

// Counts entries other than "." and ".."; a folder that cannot be opened counts as 0.
int entriesIn(const std::string& folder) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
  }
  return n;
}

std::string exeFolderOfConverter() {
  char resolved[4096];
  if (realpath(CAD2TIFF_EXE, resolved) == nullptr) return {};
  std::string p = resolved;
  // Keeps the trailing slash so that "help.html" can be appended directly.
  return p.substr(0, p.rfind('/') + 1);
}

// A stand-in "xdg-open" that records its argument and then blocks until "go" exists.
std::string standInOpener(const TempTree& tree) {
  tree.folder("bin");
  const std::string rec = tree.path("rec");
  tree.folder("rec");
  tree.file("bin/xdg-open",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$1\" >> '" +
                rec +
                "/args'\n"
                "i=0; while [ ! -e '" +
                rec +
                "/go' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                "echo done >> '" +
                rec + "/done'\n");
  chmod(tree.path("bin/xdg-open").c_str(), 0755);
  // The script's folder comes first, so it wins over any real xdg-open in /usr/bin or /bin.
  return tree.path("bin") + ":/usr/bin:/bin";
}

bool waitForLines(const TempTree& tree, const std::string& rel, int lines) {
  // Polls 300 times at 100 ms, about 30 seconds, before giving up.
  for (int i = 0; i < 300; ++i) {
    const std::string text = tree.read(rel);
    int n = 0;
    for (char c : text) n += c == '\n';
    if (n >= lines) return true;
    usleep(100 * 1000);
  }
  return false;
}

}  // namespace

TEST(CommandLine, NoArgumentsEndsWithZeroAndDoesNothing) {
  TempTree tree;
  tree.folder("work");
  const std::string path = standInOpener(tree);
  EXPECT_EQ(runConverter({}, {tree.path("work"), path}), 0);
  EXPECT_EQ(entriesIn(tree.path("work")), 0);
  EXPECT_EQ(entriesIn(tree.path("rec")), 0);
}

TEST(CommandLine, OutputFolderIsCreatedWhenNoDrawingIsFound) {
  TempTree tree;
  const std::string out = tree.path("x/y");
  EXPECT_EQ(runConverter({"-o", out, "-i", "nothing.dwg"}, {tree.path(), ""}), 1);
  EXPECT_TRUE(tree.isFolder("x/y"));
  EXPECT_EQ(entriesIn(out), 0);
}

TEST(CommandLine, ArgumentsWithBlanksArriveQuoted) {
  TempTree tree;
  EXPECT_EQ(runConverter({"-o", tree.path("my out")}), 1);
  EXPECT_TRUE(tree.isFolder("my out"));
  // An empty argument is one empty quoted value: the run is not an empty one.
  EXPECT_EQ(runConverter({""}, {tree.path(), ""}), 1);
}

TEST(CommandLine, RelativeOutputFolderIsNotCreated) {
  TempTree tree;
  EXPECT_EQ(runConverter({"-o", "rel/out"}, {tree.path(), ""}), 1);
  EXPECT_FALSE(tree.exists("rel"));
}

TEST(CommandLine, HelpOpensThePageBesideTheProgramWithoutWaiting) {
  TempTree tree;
  const std::string path = standInOpener(tree);
  // Only the two exact "-?" arguments reach the opener, since rec/args must hold exactly two
  // lines.
  EXPECT_EQ(runConverter({"-?", "-?", "-?x", "-o", tree.path("out")}, {tree.path(), path}), 1);
  // The converter has ended while both openers still wait for "go".
  EXPECT_FALSE(tree.exists("rec/done"));
  EXPECT_TRUE(tree.isFolder("out"));
  // Creating go releases both waiting openers, so their done lines can appear.
  tree.file("rec/go");
  ASSERT_TRUE(waitForLines(tree, "rec/args", 2));
  const std::string page = exeFolderOfConverter() + "help.html";
  EXPECT_EQ(tree.read("rec/args"), page + "\n" + page + "\n");
  struct stat st {};
  EXPECT_EQ(stat(page.c_str(), &st), 0) << "help.html is installed beside the program";
  EXPECT_TRUE(waitForLines(tree, "rec/done", 2));
}
