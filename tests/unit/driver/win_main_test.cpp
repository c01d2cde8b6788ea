/*
 * Runs WinMain on whole argument strings and checks its exit code, the folders it makes, and the
 * globals g_settings and g_inputList it leaves behind.
 */
#include "driver/ConversionSettings.h"
#include "driver/InputList.h"
#include "driver/WinMain.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <string>

TEST(WinMainRun, EmptyOrMissingTextEndsWithZero) {
  EXPECT_EQ(WinMain(nullptr), 0);
  EXPECT_EQ(WinMain(""), 0);
  EXPECT_EQ(WinMain("    "), 0);
}

TEST(WinMainRun, OutputFolderPreparedEvenWithoutDrawings) {
  TempTree tree;
  const std::string out = tree.path("out/x");
  // The input does not exist, yet the nested output folder is still made and the run returns 1.
  EXPECT_EQ(WinMain(("-o " + out + " -i " + tree.path("nothing.dwg")).c_str()), 1);
  EXPECT_TRUE(tree.isFolder("out/x"));
  EXPECT_TRUE(g_inputList.empty());  // emptied at the end of the run
}

TEST(WinMainRun, InputsWithoutOutputFolderCreateNothing) {
  TempTree tree;
  tree.file("a.dwg");
  // Changes the current folder to the tree so that the relative name a.dwg resolves inside it.
  CurrentFolder here(tree.path());
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(WinMain("-i a.dwg -w 100"), 1);
  EXPECT_EQ(g_settings.width, 100);
  EXPECT_STREQ(g_settings.outputFolder, "");
}

TEST(WinMainRun, AnArgumentTextBeyondItsBufferIsRefusedAsAWhole) {
  TempTree tree;
  const std::string head = "-o " + tree.path("made");
  // fits is 1023 characters long and tooLong is 1024. The longer text fails before its -o is acted
  // on, so "made" only appears after the shorter run.
  const std::string fits = head + std::string(1023 - head.size(), ' ');
  const std::string tooLong = head + std::string(1024 - head.size(), ' ');
  EXPECT_EQ(WinMain(tooLong.c_str()), 1);
  EXPECT_FALSE(tree.exists("made"));
  EXPECT_EQ(WinMain(fits.c_str()), 1);
  EXPECT_TRUE(tree.isFolder("made"));
}

TEST(WinMainRun, InputValueBeyondItsCopyIsSkipped) {
  // A -i value of 256 characters fits the scan's buffer but not the collection's copy.
  TempTree tree;
  tree.folder("out");
  // "/" followed by 255 'a' makes a 256-character value.
  EXPECT_EQ(WinMain(("-o " + tree.path("out") + " -i /" + std::string(255, 'a')).c_str()), 1);
  EXPECT_TRUE(g_inputList.empty());
}
