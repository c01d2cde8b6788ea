// Host services: the support-file search and the progress lines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "drawingkit/core/ExHostAppServices.h"
#include "unit/drawingkit_core/KitTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A fixture that builds cwd, acad1, acad2 and drawing folders in a scratch tree, makes cwd the
// working folder and replaces ACAD. TearDown puts both back so later tests see the process as it
// was before.
class SupportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"cwd", "acad1", "acad2", "drawing"})
      fs::create_directories(m_dir.file(sub));
    m_oldCwd = fs::current_path();
    fs::current_path(m_dir.file("cwd"));
    // ACAD is saved before it is replaced. The flag records whether it existed at all, so TearDown
    // can unset it instead of leaving an empty value. The new list joins a missing folder to acad1
    // with ':' and acad1 to acad2 with ';'. SearchOrder finds files in acad2, so the lookup is
    // expected to split on both separators.
    const char* acad = std::getenv("ACAD");
    m_hadAcad = acad != nullptr;
    if (acad) m_oldAcad = acad;
    ::setenv("ACAD",
             (m_dir.file("nothing-here") + ":" + m_dir.file("acad1") + ";" + m_dir.file("acad2"))
                 .c_str(),
             1);
  }
  // The old working folder is restored here, before the members are destroyed and ScratchDir
  // removes the tree that cwd points into.
  void TearDown() override {
    fs::current_path(m_oldCwd);
    if (m_hadAcad)
      ::setenv("ACAD", m_oldAcad.c_str(), 1);
    else
      ::unsetenv("ACAD");
  }
  void touch(const std::string& rel) { kittest::writeFile(m_dir.file(rel), {'x'}); }
  // Passing drawing/plan.dwg as the drawing path is what makes the drawing folder one of the
  // search locations.
  OdString find(const char* name, OdFindFileHint hint = kFontFile) {
    return m_services.findFile(OdString::fromUtf8(name),
                               OdString::fromUtf8(m_dir.file("drawing/plan.dwg")), hint);
  }
  // Resolves a relative answer against the current working folder (cwd) and normalizes it, so that
  // it can be compared with scratch-folder paths.
  std::string full(const OdString& found) {
    return fs::absolute(found.toUtf8()).lexically_normal().string();
  }

  kittest::ScratchDir m_dir;
  OdStaticRxObject<ExHostAppServices> m_services;
  fs::path m_oldCwd;
  bool m_hadAcad = false;
  std::string m_oldAcad;
};

// The cases imply the lookup order: the working folder first, then the ACAD folders in list order,
// then the folder of the drawing. For example, everywhere.shx sits in cwd, acad1 and drawing and
// is found in cwd, while acad-and-drawing.shx is found in acad2 before drawing.
TEST_F(SupportFiles, SearchOrder) {
  touch("drawing/only-drawing.shx");
  touch("acad2/acad-and-drawing.shx");
  touch("drawing/acad-and-drawing.shx");
  touch("cwd/everywhere.shx");
  touch("acad1/everywhere.shx");
  touch("drawing/everywhere.shx");
  touch("acad1/first-acad.shx");
  touch("acad2/first-acad.shx");

  struct Case {
    const char* name;
    const char* foundIn;  // nullptr: not found
  };
  const Case cases[] = {
      {"only-drawing.shx", "drawing"},
      {"acad-and-drawing.shx", "acad2"},
      {"everywhere.shx", "cwd"},
      {"first-acad.shx", "acad1"},
      {"ONLY-DRAWING.SHX", "drawing"},             // names compare without letter case
      {"C:\\fonts\\only-drawing.shx", "drawing"},  // a Windows path by its last component
      {"missing.shx", nullptr},
  };
  for (const auto& c : cases) {
    OdString found = find(c.name);
    if (!c.foundIn) {
      EXPECT_TRUE(found.isEmpty()) << c.name << " -> " << found.toUtf8();
      continue;
    }
    ASSERT_FALSE(found.isEmpty()) << c.name;
    // Only the parent folder is compared, because the answer may be spelled differently from the
    // request (for example, ONLY-DRAWING.SHX matching only-drawing.shx).
    EXPECT_EQ(fs::path(full(found)).parent_path(), fs::path(m_dir.file(c.foundIn))) << c.name;
  }
  // A path to an existing file is its own answer.
  std::string exact = m_dir.file("acad2/first-acad.shx");
  // An absolute path to an existing file comes back unchanged, even though the same name also
  // exists in acad1.
  EXPECT_EQ(find(exact.c_str()).toUtf8(), exact);
  // An empty name with the default drawing and hint finds nothing.
  EXPECT_TRUE(m_services.findFile(OdString()).isEmpty());
}

// The lowercase request resolves to the file's real spelling in the system fonts. The same name
// with kDefault is not found, so only font hints reach the system font folders. The test skips on
// machines without the font.
TEST_F(SupportFiles, SystemFontsOnlyForFontHints) {
  OdString found = find("dejavusans.ttf", kTrueTypeFontFile);
  if (found.isEmpty()) GTEST_SKIP() << "DejaVu Sans is not installed";
  EXPECT_EQ(fs::path(found.toUtf8()).filename(), "DejaVuSans.ttf");
  EXPECT_TRUE(fs::exists(found.toUtf8()));
  EXPECT_TRUE(find("dejavusans.ttf", kDefault).isEmpty());
}

// The limit is 20, so each two steps are one tenth: step 2 prints 10% and step 20 prints 100%,
// giving the title plus exactly ten lines. Steps 21 to 25 print nothing. The second run has no
// title and a zero limit, and it adds no line at all.
TEST(ProgressLines, TenthsOfTheLimitAfterTheTitle) {
  OdStaticRxObject<ExHostAppServices> services;
  // A temporary file captures the meter's output. The same stream is rewound and read back before
  // it is closed.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  services.setProgressOutput(out);
  OdDbHostAppProgressMeter* meter = services.progressMeter();
  meter->start(OdString(L"Reading plan.dwg"));
  meter->setLimit(20);
  for (int i = 0; i < 25; ++i) meter->meterProgress();  // past the limit: no more lines
  meter->stop();
  meter->start();
  meter->setLimit(0);
  meter->meterProgress();  // no limit, no line
  meter->stop();

  std::rewind(out);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  std::fclose(out);
  std::string expected = "Reading plan.dwg\n";
  for (int p = 10; p <= 100; p += 10) expected += "Reading plan.dwg " + std::to_string(p) + "%\n";
  EXPECT_EQ(text, expected);
}

}  // namespace
