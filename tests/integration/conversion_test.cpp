#include "integration/Fixtures.h"
#include "integration/RunProgram.h"
#include "support/Samples.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The test drawing: a 100 x 100 frame in the foreground colour, a red line across its
// middle, a green circle of radius 25 around its centre, a blue solid hatch over
// (10,10)-(30,30) and magenta text "HI" 10 high at (60,10).
DxfWriter testDrawing() {
  DxfWriter dxf;
  dxf.line(0, 0, 100, 0, 7)
      .line(100, 0, 100, 100, 7)
      .line(100, 100, 0, 100, 7)
      .line(0, 100, 0, 0, 7);
  dxf.line(0, 50, 100, 50, 1);
  dxf.circle(50, 50, 25, 3);
  dxf.solidHatch(10, 10, 30, 30, 5);
  dxf.text(60, 10, 10, "HI", 6);
  return dxf;
}

// A drawing whose only content is a filled square of one colour number.
DxfWriter filledDrawing(int colour) {
  DxfWriter dxf;
  dxf.solidHatch(0, 0, 10, 10, colour);
  return dxf;
}

const char* kCorruptDxf = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\nnot-a-number\n";

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool near(const Rgb& c, int r, int g, int b, int tolerance = 60) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
         std::abs(c.b - b) <= tolerance;
}

// True when the channels that are full in (r, g, b) stand at least 80 above those that
// are empty in it: the hue of a pure colour, whatever its shade.
bool hasHue(const Rgb& c, int r, int g, int b) {
  const int v[3] = {c.r, c.g, c.b};
  const int want[3] = {r, g, b};
  int lowestFull = 255, highestEmpty = 0;
  for (int i = 0; i < 3; ++i) {
    if (want[i] > 127)
      lowestFull = std::min(lowestFull, v[i]);
    else
      highestEmpty = std::max(highestEmpty, v[i]);
  }
  return lowestFull - highestEmpty >= 80;
}

// True when some pixel differs from the colour (r, g, b).
bool anyPixelOtherThan(const TiffPage& page, int r, int g, int b) {
  for (std::uint32_t y = 0; y < page.height; ++y)
    for (std::uint32_t x = 0; x < page.width; ++x)
      if (!near(page.at(static_cast<int>(x), static_cast<int>(y)), r, g, b, 8)) return true;
  return false;
}

// Colour of the middle of a page's filled area (pages of filledDrawing are all fill).
Rgb centre(const TiffPage& page) {
  return page.at(static_cast<int>(page.width / 2), static_cast<int>(page.height / 2));
}

}  // namespace

class Probes : public ::testing::TestWithParam<bool> {};

// The model layout shows the drawing's extents centred with a uniform scale; the scale
// is read back from the frame and every probe is placed from the geometry.
TEST_P(Probes, GeometryLandsWhereTheDrawingSays) {
  const bool dark = GetParam();
  ProgramRun run;
  testDrawing().save(run.in + "/plan.dxf");
  std::vector<std::string> args = {"-i", run.in + "/plan.dxf"};
  if (dark) {
    args.push_back("-d");
    args.push_back("000000");
  }
  ASSERT_EQ(run.convert(args), 1);
  const std::vector<TiffPage> pages = readTiff(run.out + "/plan.tif");
  ASSERT_EQ(pages.size(), 1u);
  const TiffPage& page = pages[0];
  ASSERT_EQ(page.width, 800u);
  ASSERT_EQ(page.height, 600u);
  ASSERT_FALSE(page.pixels.empty());
  const int bg = dark ? 0 : 255;

  // The frame's top edge on the middle column gives the scale: world y 100 lies 50
  // units above the centre row. An antialiased line covers two rows; its centre is the
  // weighted mean of the rows it darkens.
  auto ink = [&](int y) {
    const Rgb c = page.at(400, y);
    return std::abs(c.r - bg) + std::abs(c.g - bg) + std::abs(c.b - bg);
  };
  int first = -1;
  for (int y = 0; y < 300 && first < 0; ++y)
    if (ink(y) > 150) first = y;
  ASSERT_GT(first, -1) << "no frame";
  double weight = 0, sum = 0;
  for (int y = std::max(0, first - 1); y <= first + 2; ++y) {
    weight += ink(y);
    sum += ink(y) * (y + 0.5);
  }
  const double top = sum / weight;
  const double s = (300.0 - top) / 50.0;
  ASSERT_GT(s, 4.0);
  auto px = [&](double x) { return static_cast<int>(std::lround(400 + (x - 50) * s)); };
  auto py = [&](double y) { return static_cast<int>(std::lround(300 - (y - 50) * s)); };
  // Thin lines are antialiased into paler or darker shades: a probe looks for the hue,
  // the one channel (or pair) that stands clearly above the others.
  auto found = [&](double x, double y, int r, int g, int b, int radius) {
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx)
        if (hasHue(page.at(px(x) + dx, py(y) + dy), r, g, b)) return true;
    return false;
  };

  EXPECT_TRUE(near(page.at(px(85), py(85)), bg, bg, bg, 8)) << "background";
  EXPECT_TRUE(found(20, 50, 255, 0, 0, 1)) << "red line";
  EXPECT_TRUE(found(80, 50, 255, 0, 0, 1)) << "red line";
  EXPECT_FALSE(found(20, 60, 255, 0, 0, 2)) << "nothing red above the line";
  EXPECT_TRUE(found(50, 75, 0, 255, 0, 2)) << "circle top";
  EXPECT_TRUE(found(50, 25, 0, 255, 0, 2)) << "circle bottom";
  EXPECT_TRUE(found(25, 50, 0, 255, 0, 2)) << "circle left";
  EXPECT_TRUE(near(page.at(px(20), py(20)), 0, 0, 255, 8)) << "hatch fill";
  EXPECT_TRUE(near(page.at(px(12), py(28)), 0, 0, 255, 8)) << "hatch fill near its corner";
  EXPECT_TRUE(near(page.at(px(35), py(20)), bg, bg, bg, 8)) << "outside the hatch";
  int magenta = 0, strayMagenta = 0;
  for (int y = py(22); y <= py(8); ++y)
    for (int x = px(58); x <= px(82); ++x) magenta += hasHue(page.at(x, y), 255, 0, 255);
  for (int y = py(95); y <= py(80); ++y)
    for (int x = px(80); x <= px(95); ++x) strayMagenta += hasHue(page.at(x, y), 255, 0, 255);
  EXPECT_GT(magenta, 20) << "text";
  EXPECT_EQ(strayMagenta, 0);
}

INSTANTIATE_TEST_SUITE_P(WhiteAndBlack, Probes, ::testing::Values(false, true));

TEST(LayoutModes, FileNamesOfTheFourModes) {
  struct Case {
    const char* mode;  // the -l value; null for none
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {nullptr, {"plan.tif"}},
      {"model", {"plan_Model.tif"}},
      {"paper", {"plan_Layout1.tif"}},
      {"all", {"plan_Layout1.tif", "plan_Model.tif"}},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    testDrawing().save(run.in + "/plan.dxf");
    std::vector<std::string> args = {"-i", run.in + "/plan.dxf"};
    if (c.mode != nullptr) {
      args.push_back("-l");
      args.push_back(c.mode);
    }
    EXPECT_EQ(run.convert(args), 1);
    EXPECT_EQ(filesIn(run.out), c.files) << (c.mode ? c.mode : "active");
    EXPECT_TRUE(filesIn(run.tmp).empty()) << "temporary BMPs removed";
    for (const std::string& f : filesIn(run.out))
      EXPECT_EQ(readTiff(run.out + "/" + f).size(), 1u) << f;
  }
}

TEST(SingleMode, ACorruptDrawingIsSkippedAndItsNeighboursConverted) {
  ProgramRun run;
  filledDrawing(1).save(run.in + "/a.dxf");
  std::ofstream(run.in + "/b.dxf") << kCorruptDxf;
  filledDrawing(5).save(run.in + "/c.dxf");
  EXPECT_EQ(
      run.convert({"-i", run.in + "/a.dxf", "-i", run.in + "/b.dxf", "-i", run.in + "/c.dxf"}), 1);
  EXPECT_EQ(filesIn(run.out), (std::vector<std::string>{"a.tif", "c.tif"}));
  EXPECT_TRUE(filesIn(run.tmp).empty());
  const auto a = readTiff(run.out + "/a.tif");
  const auto c = readTiff(run.out + "/c.tif");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(near(centre(a[0]), 255, 0, 0, 8));
  EXPECT_TRUE(near(centre(c[0]), 0, 0, 255, 8));
}

TEST(MergeMode, OneFilePerDrawingAndNoFileForAFailedDrawing) {
  ProgramRun run;
  filledDrawing(1).save(run.in + "/a.dxf");
  std::ofstream(run.in + "/b.dxf") << kCorruptDxf;
  filledDrawing(5).save(run.in + "/c.dxf");
  std::ofstream(run.out + "/b.tif") << "keep";
  EXPECT_EQ(run.convert({"-m", "-l", "all", "-i", run.in}), 1);
  EXPECT_EQ(filesIn(run.out), (std::vector<std::string>{"a.tif", "b.tif", "c.tif"}));
  EXPECT_EQ(run.tree.read("out/b.tif"), "keep");
  EXPECT_TRUE(filesIn(run.tmp).empty());
  const auto a = readTiff(run.out + "/a.tif");
  ASSERT_EQ(a.size(), 2u);  // Layout1, then Model
  EXPECT_TRUE(near(centre(a[1]), 255, 0, 0, 8));
  EXPECT_EQ(readTiff(run.out + "/c.tif").size(), 2u);
}

TEST(MergeMode, OneFileForTheRunWithPagesInInputOrder) {
  ProgramRun run;
  filledDrawing(1).save(run.in + "/a.dxf");
  std::ofstream(run.in + "/b.dxf") << kCorruptDxf;
  filledDrawing(5).save(run.in + "/c.dxf");
  filledDrawing(3).save(run.in + "/d.dxf");
  EXPECT_EQ(run.convert({"-m", "all pages", "-i", run.in + "/c.dxf", "-i", run.in + "/b.dxf", "-i",
                         run.in + "/a.dxf", "-i", run.in + "/d.dxf"}),
            1);
  EXPECT_EQ(filesIn(run.out), (std::vector<std::string>{"all pages"}));
  const auto pages = readTiff(run.out + "/all pages");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(near(centre(pages[0]), 0, 0, 255, 8));
  EXPECT_TRUE(near(centre(pages[1]), 255, 0, 0, 8));
  EXPECT_TRUE(near(centre(pages[2]), 0, 255, 0, 8));
  EXPECT_TRUE(filesIn(run.tmp).empty());
}

// A drawing that fails at its second page: a layout whose name points into a sub-folder
// that does not exist, so its temporary BMP cannot be made.
TEST(MergeMode, AFailedDrawingKeepsItsEarlierPages) {
  ProgramRun run;
  DxfWriter failing = filledDrawing(1);
  failing.paperLayout("zz/x");  // walked after "Model"
  failing.save(run.in + "/a.dxf");
  filledDrawing(5).save(run.in + "/c.dxf");

  EXPECT_EQ(run.convert({"-m", "-l", "all", "-i", run.in + "/a.dxf", "-i", run.in + "/c.dxf"}), 1);
  const auto a = readTiff(run.out + "/a.tif");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(near(centre(a[0]), 255, 0, 0, 8));
  EXPECT_EQ(readTiff(run.out + "/c.tif").size(), 2u);

  EXPECT_EQ(run.convert(
                {"-m", "both.tif", "-l", "all", "-i", run.in + "/a.dxf", "-i", run.in + "/c.dxf"}),
            1);
  const auto both = readTiff(run.out + "/both.tif");
  ASSERT_EQ(both.size(), 3u);  // a: Model; c: Layout1, Model
  EXPECT_TRUE(near(centre(both[0]), 255, 0, 0, 8));
  EXPECT_TRUE(near(centre(both[2]), 0, 0, 255, 8));

  // Single mode: the page before the failure stays written.
  EXPECT_EQ(run.convert({"-l", "all", "-i", run.in + "/a.dxf"}), 1);
  EXPECT_EQ(readTiff(run.out + "/a_Model.tif").size(), 1u);
  EXPECT_FALSE(run.tree.exists("out/a_zz"));
}

TEST(TiffOptions, JpegQualityReachesTheEncoder) {
  ProgramRun run;
  testDrawing().save(run.in + "/plan.dxf");
  auto sizeAt = [&](const char* quality) {
    EXPECT_EQ(run.convert({"-i", run.in + "/plan.dxf", "-c", "jpg", "-q", quality}), 1);
    struct stat st {};
    EXPECT_EQ(stat((run.out + "/plan.tif").c_str(), &st), 0);
    return st.st_size;
  };
  const auto low = sizeAt("5");
  const auto high = sizeAt("100");
  EXPECT_LT(low, high);
}

TEST(MergeMode, NoPageMeansNoFile) {
  ProgramRun run;
  std::ofstream(run.in + "/b.dxf") << kCorruptDxf;
  std::ofstream(run.out + "/run.tif") << "keep";
  EXPECT_EQ(run.convert({"-m", "run.tif", "-i", run.in + "/b.dxf"}), 1);
  EXPECT_EQ(run.tree.read("out/run.tif"), "keep");
  EXPECT_EQ(run.convert({"-m", "other.tif", "-i", run.in + "/b.dxf"}), 1);
  EXPECT_FALSE(run.tree.exists("out/other.tif"));
}

TEST(TiffOptions, EveryOptionReachesTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t compression;
    std::uint16_t bitsPerSample;
    std::uint16_t samplesPerPixel;
  };
  const Case cases[] = {
      {{}, COMPRESSION_NONE, 8, 3},
      {{"-c", "lzw"}, COMPRESSION_LZW, 8, 3},
      {{"-c", "packbits", "-b", "8"}, COMPRESSION_PACKBITS, 8, 1},
      {{"-c", "none", "-b", "4"}, COMPRESSION_NONE, 4, 1},
      {{"-c", "group4"}, COMPRESSION_CCITTFAX4, 1, 1},
      {{"-c", "group3"}, COMPRESSION_CCITTFAX3, 1, 1},
      {{"-c", "rle"}, COMPRESSION_CCITTRLE, 1, 1},
      {{"-c", "jpg", "-q", "90"}, COMPRESSION_JPEG, 8, 3},
      {{"-c", "jpeg", "-g"}, COMPRESSION_JPEG, 8, 1},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    testDrawing().save(run.in + "/plan.dxf");
    std::vector<std::string> args = {
        "-i", run.in + "/plan.dxf", "-w", "320", "-h", "200", "-x", "300", "-y", "150"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run.convert(args), 1);
    const auto pages = readTiff(run.out + "/plan.tif");
    ASSERT_EQ(pages.size(), 1u) << ::testing::PrintToString(c.args);
    const TiffPage& p = pages[0];
    EXPECT_EQ(p.width, 320u);
    EXPECT_EQ(p.height, 200u);
    EXPECT_FLOAT_EQ(p.xResolution, 300.0f);
    EXPECT_FLOAT_EQ(p.yResolution, 150.0f);
    EXPECT_EQ(p.compression, c.compression) << ::testing::PrintToString(c.args);
    EXPECT_EQ(p.bitsPerSample, c.bitsPerSample) << ::testing::PrintToString(c.args);
    EXPECT_EQ(p.samplesPerPixel, c.samplesPerPixel) << ::testing::PrintToString(c.args);
    EXPECT_FALSE(p.pixels.empty());
  }
}

// A layout name made of ".." parts and separators writes and deletes nothing outside the
// temporary and output folders.
TEST(NameSafety, LayoutNamesNeverLeadOutOfTheFolders) {
  ProgramRun run;
  DxfWriter dxf = testDrawing();
  dxf.paperLayout("../../../escaped");
  dxf.save(run.in + "/plan.dxf");
  // The output folders that the name needs. Taken literally, the name would lead from
  // out/m_plan.. up to the tree's root. The run's own temporary folder has no such
  // sub-folder, so the page's temporary BMP cannot be made and the drawing ends there.
  for (const char* folder : {"out/plan_..", "out/plan_../__", "out/plan_../__/__"})
    run.tree.folder(folder);
  std::ofstream(run.tree.path("escaped.bmp")) << "keep";
  std::ofstream(run.tree.path("escaped.tif")) << "keep";
  EXPECT_EQ(run.convert({"-l", "paper", "-i", run.in + "/plan.dxf"}), 1);
  EXPECT_EQ(run.tree.read("escaped.tif"), "keep");
  EXPECT_EQ(run.tree.read("escaped.bmp"), "keep");
  EXPECT_TRUE(filesIn(run.out + "/plan_../__/__").empty());
  EXPECT_TRUE(filesIn(run.tmp).empty());
}

// Another account's link in the shared temporary folder, under the name of a page's
// temporary BMP, is left alone and its target untouched; the pages still convert, and
// the run leaves nothing of its own in the temporary folder, also after a drawing failed.
TEST(TempFolder, APlantedLinkIsLeftAloneAndThePagesStillConvert) {
  for (const char* mode : {"single", "merge"}) {
    ProgramRun run;
    testDrawing().save(run.in + "/plan.dxf");
    std::ofstream(run.in + "/broken.dxf") << kCorruptDxf;
    run.tree.file("victim.txt", "precious");
    const std::string victim = run.tree.path("victim.txt");
    ASSERT_EQ(symlink(victim.c_str(), (run.tmp + "/plan.bmp").c_str()), 0);

    std::vector<std::string> args = {"-i", run.in};
    if (std::string(mode) == "merge") args.push_back("-m");
    EXPECT_EQ(run.convert(args), 1);

    EXPECT_EQ(run.tree.read("victim.txt"), "precious") << mode;
    char target[4096] = {};
    ASSERT_GT(readlink((run.tmp + "/plan.bmp").c_str(), target, sizeof target - 1), 0) << mode;
    EXPECT_EQ(std::string(target), victim) << mode;
    EXPECT_EQ(filesIn(run.tmp), std::vector<std::string>{"plan.bmp"}) << mode;
    const auto pages = readTiff(run.out + "/plan.tif");
    ASSERT_EQ(pages.size(), 1u) << mode;
    EXPECT_TRUE(anyPixelOtherThan(pages[0], 255, 255, 255)) << mode;
  }
}

// Every DXF sample converts in the active-layout mode into a page that is not blank.
TEST(Samples, EveryDxfConvertsIntoANonBlankPage) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const std::vector<std::filesystem::path> samples = testsupport::sampleFiles({"dxf"});
  ASSERT_FALSE(samples.empty()) << "no DXF under " << testsupport::samplesFolder().string();
  for (const std::filesystem::path& path : samples) {
    const std::string sample = path.string();
    ProgramRun run;
    EXPECT_EQ(run.convert({"-i", sample}), 1);
    const std::vector<std::string> files = filesIn(run.out);
    ASSERT_EQ(files.size(), 1u) << sample << " was not converted";
    const auto pages = readTiff(run.out + "/" + files[0]);
    ASSERT_EQ(pages.size(), 1u) << sample;
    EXPECT_TRUE(anyPixelOtherThan(pages[0], 255, 255, 255)) << sample << " is blank";
    EXPECT_TRUE(filesIn(run.tmp).empty()) << sample;
  }
}

// Under an empty locale, as cron, services and containers run programs, names that are
// not plain ASCII (UTF-8 or not) or that hold the text of an escape reach the file system
// as they are: the input name, the layout names and the temporary folder.
TEST(Names, SurviveTheWayToTheFileSystemUnderAnEmptyLocale) {
  TempTree tree;
  tree.folder("in");
  tree.folder("out");
  const std::string tmp = "tmp-\xc3\xa4";  // "tmp-ä"
  tree.folder(tmp);
  const std::string in = tree.path("in") + "/";
  const std::string out = tree.path("out") + "/";
  // The DXF reader decodes escapes in drawing text: \U+005C is the backslash, so the
  // second layout is named with the seven characters \U+0041 themselves.
  DxfWriter layouts = filledDrawing(3);
  layouts.paperLayout("Pl\\U+00E4n").paperLayout("X\\U+005CU+0041");
  layouts.save(in + "layouts.dxf");
  filledDrawing(1).save(in + "\\U+0041.dxf");  // a neighbour of A.dxf, not A.dxf itself
  filledDrawing(5).save(in + "A.dxf");
  filledDrawing(1).save(in + "pl\xc3\xa4n.dxf");  // "plän" in UTF-8
  filledDrawing(1).save(in + "caf\xe9.dxf");      // a Latin-1 byte, not UTF-8
  const RunOptions options{tree.path(), "", tree.path(tmp), true};

  // The colour number that fills each output page: the drawing's own; a paper layout
  // without viewports shows an empty sheet (0: its page is only looked for).
  using Pages = std::vector<std::pair<std::string, int>>;
  struct Case {
    std::vector<std::string> args;
    Pages pages;
  };
  const Case cases[] = {
      {{"-i", in + "\\U+0041.dxf"}, {{"\\U+0041.tif", 1}}},  // red, never A.dxf's blue
      {{"-i", in + "pl\xc3\xa4n.dxf"}, {{"pl\xc3\xa4n.tif", 1}}},
      {{"-i", in + "caf\xe9.dxf"}, {{"caf\xe9.tif", 1}}},
      {{"-l", "paper", "-i", in + "layouts.dxf"},
       {{"layouts_Pl\xc3\xa4n.tif", 0}, {"layouts_X\\U+0041.tif", 0}}},
      {{"-l", "all", "-i", in + "layouts.dxf"},
       {{"layouts_Model.tif", 3}, {"layouts_Pl\xc3\xa4n.tif", 0}, {"layouts_X\\U+0041.tif", 0}}},
  };
  for (const Case& c : cases) {
    const std::string what = c.args.back();
    std::vector<std::string> args = c.args;
    args.push_back("-o");
    args.push_back(out);
    EXPECT_EQ(runConverter(args, options), 1) << what;
    std::vector<std::string> want;
    for (const auto& page : c.pages) want.push_back(page.first);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(filesIn(out), want) << what;
    for (const auto& [name, colour] : c.pages) {
      const auto pages = readTiff(out + name);
      ASSERT_EQ(pages.size(), 1u) << name;
      if (colour == 1) {
        EXPECT_TRUE(near(centre(pages[0]), 255, 0, 0, 8)) << name;
      } else if (colour == 3) {
        EXPECT_TRUE(near(centre(pages[0]), 0, 255, 0, 8)) << name;
      }
      std::remove((out + name).c_str());
    }
    EXPECT_TRUE(filesIn(tree.path(tmp)).empty()) << what;
  }
}
