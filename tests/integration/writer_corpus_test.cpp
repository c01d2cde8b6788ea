// DXF files written by other programs (tests/corpus/make-writer-corpus.sh writes them into
// the build folder with three independent writers): every file converts, every layout
// into a page that is not blank. None is skipped: a missing writer fails the test.
#include "integration/Fixtures.h"
#include "integration/RunProgram.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool blank(const TiffPage& page) {
  return std::all_of(page.pixels.begin(), page.pixels.end(),
                     [](const Rgb& c) { return c.r == 255 && c.g == 255 && c.b == 255; });
}

}  // namespace

TEST(WriterCorpus, EveryFileOfEveryWriterConverts) {
  const std::string corpus = CAD2TIFF_CORPUS_DIR;
  const std::string script =
      std::string(CAD2TIFF_SOURCE_DIR) + "/tests/corpus/make-writer-corpus.sh";
  ASSERT_EQ(std::system(("bash '" + script + "' '" + corpus + "' >/dev/null").c_str()), 0)
      << "the corpus script failed: scripts/install-deps.sh installs its writers";
  const std::vector<std::string> files = filesIn(corpus, ".dxf");
  for (const char* writer :
       {"library_R12", "library_R2000", "library_R2018", "gis_", "postscript_"}) {
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const std::string& f) {
      return f.rfind(writer, 0) == 0;
    })) << writer;
  }
  for (const std::string& f : files) {
    TempTree tree;
    tree.folder("out");
    EXPECT_EQ(runConverter({"-i", corpus + "/" + f, "-l", "all", "-o", tree.path("out")}), 1) << f;
    const std::string stem = f.substr(0, f.size() - 4);
    const std::vector<std::string> pages = filesIn(tree.path("out"), ".tif");
    EXPECT_NE(std::find(pages.begin(), pages.end(), stem + "_Model.tif"), pages.end())
        << f << " was refused";
    if (f.rfind("library_R20", 0) == 0) {
      EXPECT_NE(std::find(pages.begin(), pages.end(), stem + "_Sheet.tif"), pages.end()) << f;
    }
    for (const std::string& p : pages) {
      const auto read = readTiff(tree.path("out/" + p));
      ASSERT_EQ(read.size(), 1u) << p;
      // Paper layouts without anything on them may be empty sheets; the model and
      // the sheet that the library's files fill (a viewport and a title) never.
      if (p == stem + "_Model.tif" || p == stem + "_Sheet.tif") {
        EXPECT_FALSE(blank(read[0])) << p << " is blank";
      }
    }
  }
}
