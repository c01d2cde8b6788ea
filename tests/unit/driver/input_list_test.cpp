/*
 * Tests how input paths become the list of drawings to convert: the extension check, collectInput
 * on files and folders, the path-length limit when listing a folder, folder detection, and
 * preparing and creating output folders. The Collection fixture builds a tree mixing drawings,
 * non-drawings, a FIFO and a folder named like a drawing, and clears the global g_inputList before
 * and after each test so lists never carry over. Folder listings are compared after sorting, so no
 * test depends on listing order.
 */
#include "driver/ConversionSettings.h"
#include "driver/InputList.h"
#include "platform/files.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// in/ holds drawings of every extension case, files that are not drawings, a pipe named
// like a drawing and a sub-folder named like a drawing with a drawing inside.
class Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    g_inputList.clear();
    tree.folder("in");
    for (const char* name : {"a.dwg", "b.DXF", "c.dwf", "D.DwG", "d.dwt", "e", "f.dwg.bak"})
      tree.file(std::string("in/") + name);
    // A folder with a drawing extension must be listed, never added as a file.
    tree.folder("in/x.dwg");
    tree.file("in/x.dwg/inner.dwg");
    // The FIFO bears a drawing extension yet is no regular file, so adding nothing for it shows
    // that only regular files count.
    mkfifo(tree.path("in/pipe.dxf").c_str(), 0666);
  }
  void TearDown() override { g_inputList.clear(); }

  std::vector<std::string> drawingsOf(const std::string& prefix) const {
    std::vector<std::string> v;
    // Only these four pass the extension check; listing in/ leaves out d.dwt, e, f.dwg.bak, the
    // pipe and the x.dwg folder, and does not descend into x.dwg.
    for (const char* name : {"a.dwg", "b.DXF", "c.dwf", "D.DwG"}) v.push_back(prefix + name);
    return sorted(v);
  }

  TempTree tree;
};

}  // namespace

// Only the text after the last dot of the whole path counts, compared without regard to case with
// dwg, dxf and dwf: a dot in a folder name counts for nothing, a trailing space or longer suffix
// fails, and a bare .dwg counts.
TEST(DrawingExtension, LastDotOfTheWholePathAnyCase) {
  const std::pair<const char*, int> cases[] = {
      {"a.dwg", 1},          {"A.DwF", 1},  {"/in/plan.DXF", 1},
      {".dwg", 1},           {"a.dwt", 0},  {"a.dwg.bak", 0},
      {"noext", 0},          {"a.", 0},     {"/my.plans/readme", 0},
      {"/my.dwg/readme", 0}, {"a.dwg ", 0}, {"a.dwgxxxxxxxxxxxxxxxxxxx", 0},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(hasDrawingExtension(path), want) << path;
  EXPECT_EQ(hasDrawingExtension(nullptr), 0);
}

TEST_F(Collection, AFileAddsItselfAsSpelled) {
  const std::string plan = tree.path("in/D.DwG");
  collectInput(plan.c_str());
  EXPECT_EQ(g_inputList, std::vector<std::string>{plan});
}

TEST_F(Collection, FilesThatAreNotDrawingsAndMissingPathsAddNothing) {
  // A pattern such as *.dwg is not expanded; it names no existing file and adds nothing.
  for (const char* rel : {"in/d.dwt", "in/e", "in/missing.dwg", "in/pipe.dxf", "in/*.dwg"})
    collectInput(tree.path(rel).c_str());
  EXPECT_TRUE(g_inputList.empty());
}

// Listed entries are folder, one '/', then name, with a given trailing separator not doubled.
TEST_F(Collection, AFolderWithOrWithoutItsSeparatorAddsTheSameDrawings) {
  collectInput(tree.path("in").c_str());
  const std::vector<std::string> without = g_inputList;
  g_inputList.clear();
  collectInput((tree.path("in") + "/").c_str());
  EXPECT_EQ(g_inputList, without);
  EXPECT_EQ(sorted(without), drawingsOf(tree.path("in") + "/"));
}

// fileExists answers 0 for the folder, so collectInput lists it instead.
TEST_F(Collection, AFolderNamedLikeADrawingIsListedNeverTakenAsAFile) {
  EXPECT_EQ(fileExists(tree.path("in/x.dwg").c_str()), 0);
  collectInput(tree.path("in/x.dwg").c_str());
  EXPECT_EQ(g_inputList, std::vector<std::string>{tree.path("in/x.dwg") + "/inner.dwg"});
}

// CurrentFolder switches into the tree for the test's scope; relative values come back relative
// and collection leaves the current folder unchanged.
TEST_F(Collection, RelativeValuesStayRelativeAndTheCurrentFolderIsKept) {
  CurrentFolder here(tree.path());
  ASSERT_TRUE(here.ok());
  const std::string before = currentFolder();
  collectInput("in");
  collectInput("in/a.dwg");
  collectInput("in/x.dwg");
  collectInput("missing");
  EXPECT_EQ(currentFolder(), before);
  std::vector<std::string> want = drawingsOf("in/");
  want.push_back("in/a.dwg");
  want.push_back("in/x.dwg/inner.dwg");
  EXPECT_EQ(sorted(g_inputList), sorted(want));
  // The file given on its own comes after its folder's entries, in call order.
  EXPECT_EQ(g_inputList[4], "in/a.dwg");
}

// in/a.dwg is added alone, by the folder listing and alone again: three copies, and with the three
// other drawings six entries.
TEST_F(Collection, DuplicatesAreKept) {
  collectInput(tree.path("in/a.dwg").c_str());
  collectInput(tree.path("in").c_str());
  collectInput(tree.path("in/a.dwg").c_str());
  EXPECT_EQ(std::count(g_inputList.begin(), g_inputList.end(), tree.path("in/a.dwg")), 3);
  EXPECT_EQ(g_inputList.size(), 6u);
}

TEST_F(Collection, ListedPathsBeyondThePathBufferAreSkipped) {
  // A folder whose listed paths are 259 characters with "ok.dwg" and longer with a
  // longer name.
  const std::string root = tree.path("long");
  // Sized so the folder path plus "/ok.dwg" is exactly 259 characters; toolong.dwg is five
  // characters longer and is dropped.
  const std::size_t room = 259 - root.size() - 1 - 6 - 1;  // '/', "ok.dwg", '/'
  const std::string folder = "long/" + std::string(room, 'f');
  tree.folder("long");
  tree.folder(folder);
  tree.file(folder + "/ok.dwg");
  tree.file(folder + "/toolong.dwg");
  ASSERT_EQ(tree.path(folder + "/ok.dwg").size(), 259u);
  collectFolder(tree.path(folder).c_str());
  EXPECT_EQ(g_inputList, std::vector<std::string>{tree.path(folder + "/ok.dwg")});
}

// An empty path counts as a folder and nullptr does not; a trailing separator is accepted, and the
// check leaves the current folder unchanged.
TEST(IsFolder, FoldersOnlyAndTheCurrentFolderKept) {
  TempTree tree;
  tree.folder("sub");
  tree.file("f.dwg");
  const std::string before = currentFolder();
  EXPECT_EQ(isFolder(tree.path("sub").c_str()), 1);
  EXPECT_EQ(isFolder((tree.path("sub") + "/").c_str()), 1);
  EXPECT_EQ(isFolder(tree.path("f.dwg").c_str()), 0);
  EXPECT_EQ(isFolder(tree.path("missing").c_str()), 0);
  EXPECT_EQ(isFolder(""), 1);
  EXPECT_EQ(isFolder(nullptr), 0);
  EXPECT_EQ(currentFolder(), before);
}

// The missing levels out, out/new and out/new/deep are created in turn and '/' is appended; a
// second call on the existing folder with its separator succeeds without doubling it.
TEST(OutputFolder, AnAbsoluteFolderIsCreatedLevelByLevel) {
  TempTree tree;
  char folder[kPathBufferSize];
  std::snprintf(folder, sizeof folder, "%s", tree.path("out/new/deep").c_str());
  EXPECT_EQ(prepareOutputFolder(folder), 1);
  EXPECT_EQ(std::string(folder), tree.path("out/new/deep") + "/");
  EXPECT_TRUE(tree.isFolder("out/new/deep"));
  // An existing folder is fine too.
  EXPECT_EQ(prepareOutputFolder(folder), 1);
  EXPECT_EQ(std::string(folder), tree.path("out/new/deep") + "/");
}

// A relative folder only gets its separator; nothing is created on disk.
TEST(OutputFolder, ARelativeFolderIsNeitherCreatedNorTested) {
  TempTree tree;
  CurrentFolder here(tree.path());
  ASSERT_TRUE(here.ok());
  char folder[kPathBufferSize] = "rel/new";
  EXPECT_EQ(prepareOutputFolder(folder), 1);
  EXPECT_STREQ(folder, "rel/new/");
  EXPECT_FALSE(tree.exists("rel"));
}

TEST(OutputFolder, AnEmptyFolderStopsTheRun) {
  char folder[kPathBufferSize] = "";
  EXPECT_EQ(prepareOutputFolder(folder), 0);
  EXPECT_STREQ(folder, "");
}

// A 300-character level stops creation after a; the empty and null paths are passed only to show
// the call returns.
TEST(OutputFolder, CreateFoldersStopsAtALevelBeyondItsBuffer) {
  TempTree tree;
  const std::string level = std::string(300, 'L');
  createFolders((tree.path("a") + "/" + level + "/b/").c_str());
  EXPECT_TRUE(tree.isFolder("a"));
  EXPECT_FALSE(tree.exists("a/" + level));
  createFolders("");
  createFolders(nullptr);
}
