#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "drawingkit/render/BgrRaster.h"
#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/DisplayList.h"

using render::Vec2;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0x0000FF;  // 0x00BBGGRR

// Pixel as 0x00RRGGBB from the raster, picture row y counted from the top.
uint32_t px(const render::BgrRaster& r, int x, int y) { return r.pixelFromTop(x, y); }

bool near(uint32_t rgb, uint32_t want, int tol = 40) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((rgb >> s) & 0xFF) - int((want >> s) & 0xFF)) > tol) return false;
  return true;
}

render::BgrRaster draw(const render::DisplayList& list, uint32_t bg, int bandRows = 0) {
  render::BgrRaster r;
  r.allocate(list.pageWidth(), list.pageHeight());
  render::renderDisplayList(list, bg, r, render::BandOptions{bandRows});
  return r;
}

TEST(CairoBackend, LineLandsWhereItsCoordinatesSayOnBothBackgrounds) {
  for (uint32_t bg : {kWhite, kBlack}) {
    render::DisplayList list(50, 30);
    const Vec2 line[] = {{5, 10.5}, {45, 10.5}};
    list.addStroke(line, 2, false, kRed, 1.0);
    auto r = draw(list, bg);
    const uint32_t bgRgb = bg == kWhite ? 0xFFFFFF : 0x000000;
    EXPECT_TRUE(near(px(r, 25, 10), 0xFF0000, 10)) << std::hex << px(r, 25, 10);
    EXPECT_TRUE(near(px(r, 25, 12), bgRgb, 0));
    EXPECT_TRUE(near(px(r, 25, 8), bgRgb, 0));
    EXPECT_TRUE(near(px(r, 2, 10), bgRgb, 0));
    // Bottom-up storage: picture row 10 is stored row 30 - 1 - 10, blue, green, red.
    const uint8_t* p = r.row(19) + 25 * 3;
    EXPECT_GT(p[2], 0xF0);
    EXPECT_LT(p[0], 0x10);
  }
}

TEST(CairoBackend, EvenOddFillLeavesTheHoleAndPadsRows) {
  render::DisplayList list(41, 41);  // 123 pixel bytes, padded to 124
  const Vec2 rings[] = {{5, 5}, {35, 5}, {35, 35}, {5, 35}, {15, 15}, {25, 15}, {25, 25}, {15, 25}};
  const uint32_t starts[] = {0, 4};
  list.addFill(rings, starts, 2, 8, 0x00FF00);
  auto r = draw(list, kWhite);
  EXPECT_EQ(r.scanline(), 124u);
  EXPECT_TRUE(near(px(r, 10, 10), 0x00FF00, 0));
  EXPECT_TRUE(near(px(r, 20, 20), 0xFFFFFF, 0));  // the hole
  EXPECT_TRUE(near(px(r, 2, 2), 0xFFFFFF, 0));
  for (int row = 0; row < 41; ++row) EXPECT_EQ(r.row(row)[123], 0) << row;
}

TEST(CairoBackend, BandsLeaveNoSeam) {
  // A diagonal wide line, a fill and a dotted path crossing many band edges: banded
  // output is identical to the one-band output.
  render::DisplayList list(97, 203);
  const Vec2 diag[] = {{3, 1.3}, {90.7, 200.2}};
  list.addStroke(diag, 2, false, kRed, 2.5);
  const Vec2 thin[] = {{90, 3}, {4, 190}, {60, 150}};
  list.addStroke(thin, 3, false, 0xFF0000, 1.0);
  const Vec2 tri[] = {{10, 20}, {80, 100}, {15, 170}};
  const uint32_t s0[] = {0};
  list.addFill(tri, s0, 1, 3, 0x00A000);
  const auto whole = draw(list, kWhite, 0);
  for (int band : {7, 16, 64}) {
    const auto banded = draw(list, kWhite, band);
    int differing = 0;
    for (int row = 0; row < 203; ++row)
      differing += std::memcmp(banded.row(row), whole.row(row), banded.scanline()) != 0;
    EXPECT_EQ(differing, 0) << "band " << band;
  }
  // And the line is really there, across a band edge at row 64.
  EXPECT_FALSE(near(px(whole, int(3 + (64 - 1.3) * 87.7 / 198.9), 64), 0xFFFFFF, 30));
}

TEST(CairoBackend, ClipsViewportsAndFarGeometry) {
  render::DisplayList list(60, 60);
  list.setClip(list.addClip(render::Box2{10, 10, 30, 30}));
  const Vec2 across[] = {{-1e12, 20.5}, {1e12, 20.5}};  // a construction line's extent
  list.addStroke(across, 2, false, kRed, 1.0);
  list.setClip(0);
  const Vec2 big[] = {{-1e9, 40}, {1e9, 40}, {1e9, 1e9}, {-1e9, 1e9}};
  const uint32_t s0[] = {0};
  list.addFill(big, s0, 1, 4, 0xFF0000);
  auto r = draw(list, kWhite);
  EXPECT_TRUE(near(px(r, 20, 20), 0xFF0000, 10));
  EXPECT_TRUE(near(px(r, 5, 20), 0xFFFFFF, 0));  // outside the clip
  EXPECT_TRUE(near(px(r, 45, 20), 0xFFFFFF, 0));
  EXPECT_TRUE(near(px(r, 30, 50), 0x0000FF, 0));  // the huge fill covers the bottom
  EXPECT_TRUE(near(px(r, 30, 35), 0xFFFFFF, 0));
}

TEST(CairoBackend, ImagePrimitiveScalesItsPixels) {
  render::DisplayList list(40, 40);
  auto pixels = std::make_shared<std::vector<uint32_t>>(
      std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x000000});  // 2 x 2, RRGGBB
  render::ImageItem img;
  img.pixels = pixels;
  img.width = 2;
  img.height = 2;
  img.toPage = render::Affine2{10, 0, 0, 10, 10, 10};  // each pixel 10 x 10 at (10,10)
  list.addImage(img);
  auto r = draw(list, kWhite);
  EXPECT_TRUE(near(px(r, 13, 13), 0xFF0000, 10));
  EXPECT_TRUE(near(px(r, 27, 13), 0x00FF00, 10));
  EXPECT_TRUE(near(px(r, 13, 27), 0x0000FF, 10));
  EXPECT_TRUE(near(px(r, 5, 5), 0xFFFFFF, 0));
}

TEST(BgrRaster, SizesBeyondABmpOrMemoryAreRefused) {
  EXPECT_EQ(render::BgrRaster::scanlineFor(5), 16u);
  EXPECT_EQ(render::BgrRaster::scanlineFor(4), 12u);
  EXPECT_TRUE(render::BgrRaster::sizeAllowed(40000, 35000));   // 4.2e9 bytes: still fits
  EXPECT_FALSE(render::BgrRaster::sizeAllowed(40000, 36000));  // past 4 GiB
  EXPECT_FALSE(render::BgrRaster::sizeAllowed(0, 10));
  EXPECT_FALSE(render::BgrRaster::sizeAllowed(10, -1));
  render::BgrRaster r;
  EXPECT_THROW(r.allocate(0x7FFFFFFF, 0x7FFFFFFF), std::exception);
  EXPECT_THROW(r.allocate(-5, 5), std::exception);
  EXPECT_EQ(r.bits(), nullptr);
}

}  // namespace

namespace {

// Wide pieces, fills, thin fills, dots, text-free strokes and a picture across tile and
// band edges: every tiling gives the bytes of the untiled page.
TEST(CairoBackend, TilesAcrossTheWidthGiveTheUntiledBytes) {
  render::DisplayList list(301, 77);
  const Vec2 diag[] = {{3, 1.3}, {297.7, 75.2}};
  list.addStroke(diag, 2, false, kRed, 3.5);
  const Vec2 thin[] = {{290, 3}, {4, 70}, {160, 50.5}, {161, 10}};
  list.addStroke(thin, 4, false, 0xFF0000, 1.0);
  const Vec2 dot[] = {{100.5, 40.5}};
  list.addStroke(dot, 1, false, 0x00FF00, 1.0);
  const Vec2 tri[] = {{10, 20}, {280, 60}, {15, 70}};
  const uint32_t s0[] = {0};
  list.addFill(tri, s0, 1, 3, 0x00A000);
  const Vec2 sliver[] = {{20, 5}, {250, 7}, {250, 7.3}};
  list.addFill(sliver, s0, 1, 3, 0x0000A0);
  render::ImageItem img;
  img.pixels = std::make_shared<std::vector<uint32_t>>(
      std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0});
  img.width = img.height = 2;
  img.toPage = render::Affine2{31.3, 0, 0, 17.1, 120.2, 20.7};
  list.addImage(img);
  const auto whole = draw(list, kWhite, 0);
  struct Case {
    int tile, band;
  } cases[] = {{64, 0}, {100, 13}, {7, 77}, {300, 5}};
  for (const Case& c : cases) {
    render::BgrRaster r;
    r.allocate(list.pageWidth(), list.pageHeight());
    render::renderDisplayList(list, kWhite, r, render::BandOptions{c.band, c.tile});
    int differing = 0;
    for (int row = 0; row < list.pageHeight(); ++row)
      differing += std::memcmp(r.row(row), whole.row(row), r.scanline()) != 0;
    EXPECT_EQ(differing, 0) << "tile " << c.tile << " band " << c.band;
  }
}

TEST(CairoBackend, APageWiderThanADrawingSurfaceIsDrawnWhole) {
  const int width = 40000, height = 24;
  render::DisplayList list(width, height);
  const Vec2 across[] = {{0.5, 3.5}, {width - 0.5, 20.5}};
  list.addStroke(across, 2, false, kBlack, 1.0);
  const Vec2 box[] = {{39990, 0}, {40000, 0}, {40000, 24}, {39990, 24}};
  const uint32_t s0[] = {0};
  list.addFill(box, s0, 1, 4, kRed);
  auto r = draw(list, kWhite);
  // In every hundredth column one pixel of the line, in its exact colour, where the line
  // crosses, and the box at the far right edge.
  for (int x = 0; x < 39990; x += 100) {
    const double y = 3.5 + x * 17.0 / (width - 1);
    int found = -1, count = 0;
    for (int row = 0; row < height; ++row)
      if (px(r, x, row) != 0xFFFFFFu) {
        ++count;
        found = row;
        EXPECT_EQ(px(r, x, row), 0x000000u);
      }
    EXPECT_EQ(count, 1) << x;
    EXPECT_NEAR(found + 0.5, y, 1.0) << x;
  }
  EXPECT_EQ(px(r, 39999, 12), 0xFF0000u);
  EXPECT_EQ(px(r, 39989, 1), 0xFFFFFFu);
}

// A fill covers the pixels whose centres it holds; lines from two pixels wide are areas.
TEST(CairoBackend, AreasCoverThePixelsWhoseCentresTheyHold) {
  render::DisplayList list(40, 40);
  const Vec2 rect[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const uint32_t s0[] = {0};
  list.addFill(rect, s0, 1, 4, kRed);
  const Vec2 wide[] = {{5, 30}, {35, 30}};  // 4 wide: rows 28..31
  list.addStroke(wide, 2, false, kBlack, 4.0);
  auto r = draw(list, kWhite);
  for (int y = 8; y < 22; ++y)
    for (int x = 8; x < 22; ++x)
      EXPECT_EQ(px(r, x, y), (x >= 10 && x < 20 && y >= 10 && y < 20) ? 0xFF0000u : 0xFFFFFFu)
          << x << "," << y;
  for (int y = 26; y < 34; ++y) EXPECT_EQ(px(r, 20, y), (y >= 28 && y < 32) ? 0u : 0xFFFFFFu) << y;
}

}  // namespace
