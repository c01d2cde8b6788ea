#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drawingkit/render/Hairlines.h"

namespace {

// A white 40 x 40 band of 32-bit pixels.
struct Band {
  std::vector<uint32_t> px = std::vector<uint32_t>(40 * 40, 0xFFFFFF);
  render::HairlineRasterizer ras{reinterpret_cast<uint8_t*>(px.data()), 160, 40, 0, 40};
  // How much of black a pixel holds (0 white .. 1 black).
  double cover(int x, int y) const { return 1.0 - (px[y * 40 + x] & 0xFF) / 255.0; }
};

TEST(Hairlines, CoverageFollowsTheLinesPosition) {
  struct Case {
    double y;            // of a horizontal line from x = 5 to x = 35
    double row9, row10;  // wanted coverage of rows 9 and 10
  } cases[] = {{10.5, 0, 1}, {10.0, 0.5, 0.5}, {10.25, 0.25, 0.75}};
  for (const Case& c : cases) {
    Band b;
    b.ras.setColour(0x000000);
    b.ras.segment(5, c.y, 35, c.y);
    EXPECT_NEAR(b.cover(20, 9), c.row9, 0.01) << c.y;
    EXPECT_NEAR(b.cover(20, 10), c.row10, 0.01) << c.y;
    EXPECT_EQ(b.cover(20, 12), 0);
    EXPECT_EQ(b.cover(3, 10), 0);  // before the start
  }
}

TEST(Hairlines, DiagonalsKeepTheirWeightAndJointsAreDrawnOnce) {
  Band b;
  b.ras.setColour(0x000000);
  b.ras.segment(2, 2.25, 38, 38.25);  // 45 degrees: sqrt(2) of ink per column
  double column = 0;
  for (int y = 0; y < 40; ++y) column += b.cover(20, y);
  // Nearly the sqrt(2) a one-pixel band covers per column (less where a pixel saturates).
  EXPECT_GT(column, 1.3);
  EXPECT_LT(column, std::sqrt(2.0) + 0.02);

  Band j;  // a half-covered row drawn as two segments: the joint is no darker
  j.ras.setColour(0x000000);
  const render::PointF pts[] = {{2, 10}, {20, 10}, {38, 10}};
  j.ras.polyline(pts, 3);
  EXPECT_NEAR(j.cover(19, 10), j.cover(20, 10), 0.01);
  EXPECT_NEAR(j.cover(20, 10), j.cover(21, 10), 0.01);
}

TEST(Hairlines, BandsAndClipsCutWithoutChangingPixels) {
  Band whole;
  whole.ras.setColour(0x0000FF);
  whole.ras.segment(1, 3, 37, 39);
  // The same line drawn into a band of rows 20..29 gives the same pixels there.
  std::vector<uint32_t> part(40 * 10, 0xFFFFFF);
  render::HairlineRasterizer band(reinterpret_cast<uint8_t*>(part.data()), 160, 40, 20, 10);
  band.setColour(0x0000FF);
  band.segment(1, 3, 37, 39);
  for (int y = 20; y < 30; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_EQ(part[(y - 20) * 40 + x], whole.px[y * 40 + x]);
  // A clip keeps pixels whose centres lie in it.
  Band clipped;
  clipped.ras.setColour(0x000000);
  clipped.ras.setClip(render::Box2{10, 0, 20, 40});
  clipped.ras.segment(0, 10.5, 40, 10.5);
  EXPECT_EQ(clipped.cover(9, 10), 0);
  EXPECT_NEAR(clipped.cover(10, 10), 1, 0.01);
  EXPECT_NEAR(clipped.cover(19, 10), 1, 0.01);
  EXPECT_EQ(clipped.cover(20, 10), 0);
}

}  // namespace
