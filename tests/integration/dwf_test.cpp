// DWF inputs converted by the program: a classic file and a package written by the test
// land where their opcodes say; every 2D sample sheet gives a page of its own.
#include "integration/Fixtures.h"
#include "integration/RunProgram.h"
#include "support/Samples.h"
#include "unit/dwf/DwfTestFiles.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using dwftest::SheetSpec;
using dwftest::W2d;
namespace fs = std::filesystem;

// Hairlines are drawn with their coverage: a pixel "of" a colour is one whose strongest
// channel is that colour's, clearly above the others.
bool ofColour(const Rgb& c, const Rgb& want) {
  const int ch[3] = {c.r, c.g, c.b}, w[3] = {want.r, want.g, want.b};
  const int k = int(std::max_element(w, w + 3) - w);
  for (int i = 0; i < 3; ++i)
    if (i != k && ch[k] - ch[i] < 60) return false;
  return true;
}

// True when a pixel of `colour` lies within `r` pixels of (x, y).
bool colourNear(const TiffPage& p, int x, int y, Rgb colour, int r = 1) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < int(p.width) && py < int(p.height) &&
          ofColour(p.at(px, py), colour))
        return true;
    }
  return false;
}

int countColour(const TiffPage& p, int x0, int y0, int x1, int y1, Rgb colour) {
  int n = 0;
  for (int y = std::max(0, y0); y <= y1 && y < int(p.height); ++y)
    for (int x = std::max(0, x0); x <= x1 && x < int(p.width); ++x)
      n += ofColour(p.at(x, y), colour);
  return n;
}

bool blank(const TiffPage& p) {
  const Rgb white{255, 255, 255};
  return std::all_of(p.pixels.begin(), p.pixels.end(), [&](const Rgb& c) { return c == white; });
}

const Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 160, 0};

// A classic file's sheet is the run's page size in millimetres, the view fitted onto it:
// at -w 400 -h 300 the view 4000 x 3000 gives one pixel per ten logical units.
TEST(DwfConversion, ClassicFileDrawsWhereItsOpcodesSay) {
  ProgramRun run;
  const std::string dwf =
      W2d("(DWF V00.55)")
          .text("(View 0,0 4000,3000)(Color 255,0,0,255)L 500,2200 1500,2200")
          .text("(Color 0,0,255,255)F P 4 2000,2000 2600,2000 2600,2600 2000,2600 f")
          .text("(Color 0,160,0,255)(Font (Name txt) (Height 300))(Text 500,500 'HI')")
          .end()
          .bytes();
  dwftest::writeFile(run.in + "/old.dwf", dwf);
  ASSERT_EQ(run.convert({"-i", run.in + "/old.dwf", "-w", "400", "-h", "300"}), 1);
  const auto pages = readTiff(run.out + "/old.tif");
  ASSERT_EQ(pages.size(), 1u);
  const TiffPage& p = pages[0];
  ASSERT_EQ(p.width, 400u);
  EXPECT_TRUE(colourNear(p, 60, 80, kRed));
  EXPECT_TRUE(colourNear(p, 140, 80, kRed));
  EXPECT_EQ(countColour(p, 0, 90, 399, 299, kRed), 0);  // nothing red below the line
  EXPECT_EQ(p.at(230, 70), kBlue);                      // inside the filled square
  EXPECT_EQ(p.at(203, 43), kBlue);
  EXPECT_EQ(p.at(270, 70), kWhite);                          // right of it
  EXPECT_GT(countColour(p, 48, 218, 110, 252, kGreen), 20);  // the text above its baseline
  EXPECT_EQ(countColour(p, 0, 256, 399, 299, kGreen), 0);
}

// Two sheets of 8 x 6 inches at 1000 units per inch: at 800 x 600 pixels one pixel is ten
// logical units, y upwards from the page's bottom.
std::string twoSheetPackage() {
  W2d first;
  first.op(0x03).rgba(255, 0, 0).op('l').s32(1000).s32(5000).s32(6000).s32(0);  // red line y 5000
  first.op(0x03).rgba(0, 0, 255).op('k').u8(2).u8(4).u8(4);  // square with a hole
  int cx = 1000 + 6000, cy = 5000;                           // the current point after the line
  for (auto [x, y] : std::vector<std::pair<int, int>>{{2000, 2000},
                                                      {4000, 2000},
                                                      {4000, 4000},
                                                      {2000, 4000},
                                                      {2500, 2500},
                                                      {3500, 2500},
                                                      {3500, 3500},
                                                      {2500, 3500}}) {
    first.s32(x - cx).s32(y - cy);
    cx = x;
    cy = y;
  }
  first.end();
  const std::string second = W2d().text("(Color 0,160,0,255)F R 4000,3000 500 f").end().bytes();
  return dwftest::package(
      {SheetSpec{"First", 8, 6, first.bytes()}, SheetSpec{"Second", 8, 6, second}},
      /*with3d=*/true);
}

TEST(DwfConversion, PackageSheetsArePagesNamedAfterTheirTitles) {
  ProgramRun run;
  dwftest::writeFile(run.in + "/set.dwf", twoSheetPackage());
  ASSERT_EQ(run.convert({"-i", run.in + "/set.dwf", "-l", "all"}), 1);
  EXPECT_EQ(run.outputs(),
            (std::set<std::string>{"set_Model.tif", "set_First.tif", "set_Second.tif"}));

  const auto first = readTiff(run.out + "/set_First.tif");
  ASSERT_EQ(first.size(), 1u);
  const TiffPage& p = first[0];
  EXPECT_TRUE(colourNear(p, 150, 100, kRed));
  EXPECT_TRUE(colourNear(p, 650, 100, kRed));
  EXPECT_EQ(p.at(210, 390), kBlue);  // the square
  EXPECT_EQ(p.at(390, 210), kBlue);
  EXPECT_EQ(p.at(300, 300), kWhite);  // its hole
  EXPECT_EQ(p.at(450, 300), kWhite);  // outside

  const auto second = readTiff(run.out + "/set_Second.tif");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].at(400, 300), kGreen);  // the disc's centre
  EXPECT_EQ(second[0].at(440, 300), kGreen);
  EXPECT_EQ(second[0].at(460, 300), kWhite);
  EXPECT_EQ(second[0].at(150, 100), kWhite);

  // The active layout is the first sheet.
  ProgramRun active;
  dwftest::writeFile(active.in + "/set.dwf", twoSheetPackage());
  ASSERT_EQ(active.convert({"-i", active.in + "/set.dwf"}), 1);
  const auto page = readTiff(active.out + "/set.tif");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_TRUE(colourNear(page[0], 150, 100, kRed));
}

// Pictures inside the stream: raw RGB pixels, a PNG file decoded by the image kit, and
// readable RGBA pixels, each spanning its two corners.
TEST(DwfConversion, ImagesAreDrawnWithTheirPixels) {
  std::string rgb;
  W2d header("");
  header.u16(2).u16(2).s32(1000).s32(1000).s32(2000).s32(2000).s32(0).u32(12);  // 2 x 2 pixels
  rgb = header.bytes() + std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12);
  const std::string png = dwftest::pngFile(4, 4, 255, 0, 255);
  W2d pngHeader("");
  pngHeader.u16(4).u16(4).s32(2000).s32(-2000).s32(2000).s32(2000).s32(0).u32(0).u32(
      uint32_t(png.size()));
  W2d w;
  w.extended(0x0006, rgb).extended(0x000C, pngHeader.bytes() + png);
  w.text("(Image \"RGBA\" 0 1,1 4000,4000 4500,4500 (4 00FF00FF))").end();

  ProgramRun run;
  dwftest::writeFile(run.in + "/pictures.dwf",
                     dwftest::package({SheetSpec{"Pictures", 8, 6, w.bytes()}}));
  ASSERT_EQ(run.convert({"-i", run.in + "/pictures.dwf"}), 1);
  const auto pages = readTiff(run.out + "/pictures.tif");
  ASSERT_EQ(pages.size(), 1u);
  const TiffPage& p = pages[0];
  EXPECT_EQ(p.at(150, 350), (Rgb{255, 0, 0}));  // top row: red, green
  EXPECT_EQ(p.at(250, 350), (Rgb{0, 255, 0}));
  EXPECT_EQ(p.at(150, 450), (Rgb{0, 0, 255}));  // bottom row: blue, yellow
  EXPECT_EQ(p.at(250, 450), (Rgb{255, 255, 0}));
  EXPECT_EQ(p.at(600, 400), (Rgb{255, 0, 255}));  // the PNG
  EXPECT_EQ(p.at(425, 175), (Rgb{0, 255, 0}));    // the readable picture
  EXPECT_EQ(p.at(350, 400), kWhite);              // between them
}

TEST(DwfConversion, AFileTheModuleDoesNotRecogniseGivesTheDefaultPages) {
  ProgramRun run;
  dwftest::writeFile(run.in + "/notes.dwf", "just some notes\n");
  ASSERT_EQ(run.convert({"-i", run.in + "/notes.dwf", "-l", "all"}), 1);
  EXPECT_EQ(run.outputs(),
            (std::set<std::string>{"notes_Model.tif", "notes_Layout1.tif", "notes_Layout2.tif"}));
}

// The titles of a package's 2D sections, read from its manifest.
std::vector<std::string> sheetTitles(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) return {};
  std::string manifest;
  if (zip_file_t* f = zip_fopen(z, "manifest.xml", 0)) {
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) manifest.append(buf, static_cast<size_t>(n));
    zip_fclose(f);
  }
  zip_discard(z);
  std::vector<std::string> titles;
  const std::regex section(
      "<dwf:Section[^>]*type=\"com\\.autodesk\\.dwf\\.ePlot\"[^>]*title=\"([^\"]*)\"");
  for (std::sregex_iterator it(manifest.begin(), manifest.end(), section), e; it != e; ++it)
    titles.push_back((*it)[1]);
  return titles;
}

TEST(DwfSamples, EverySheetIsANonBlankPage) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  int packages = 0;
  for (const fs::path& path : testsupport::sampleFiles({"dwf"})) {
    const fs::directory_entry e(path);
    ++packages;
    const std::string stem = e.path().stem().string();
    const std::vector<std::string> titles = sheetTitles(e.path().string());
    SCOPED_TRACE(e.path().string());

    ProgramRun paper;
    ASSERT_EQ(paper.convert({"-i", e.path().string(), "-l", "paper"}), 1);
    const std::set<std::string> pages = paper.outputs();
    if (titles.empty()) {
      // A 3D-only package keeps the new database's default layouts.
      EXPECT_EQ(pages, (std::set<std::string>{stem + "_Layout1.tif", stem + "_Layout2.tif"}));
      continue;
    }
    EXPECT_EQ(pages.size(), titles.size());
    for (const std::string& name : pages) {
      const auto tiff = readTiff(paper.out + "/" + name);
      ASSERT_EQ(tiff.size(), 1u) << name;
      EXPECT_FALSE(blank(tiff[0])) << name;
    }

    ProgramRun all;
    ASSERT_EQ(all.convert({"-i", e.path().string(), "-l", "all"}), 1);
    const std::set<std::string> named = all.outputs();
    EXPECT_EQ(named.size(), titles.size() + 1);  // and the (empty) model layout
    for (const std::string& title : titles)
      EXPECT_TRUE(named.count(stem + "_" + title + ".tif")) << title;
  }
  EXPECT_GT(packages, 0);
}

}  // namespace
