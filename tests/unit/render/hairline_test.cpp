#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drawingkit/render/Hairlines.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// A white 40 x 40 band of 32-bit pixels.
struct Band {
  std::vector<uint32_t> px = std::vector<uint32_t>(40 * 40, kWhite);
  render::HairlineRasterizer ras{reinterpret_cast<uint8_t*>(px.data()), 160, 40, 0, 40};
  uint32_t at(int x, int y) const { return px[y * 40 + x]; }
  bool ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < 40 && y < 40 && at(x, y) != kWhite;
  }
  // Every pixel is white or the one colour drawn.
  bool onlyWhiteAnd(uint32_t rgb) const {
    for (uint32_t v : px)
      if (v != kWhite && v != rgb) return false;
    return true;
  }
};

TEST(Hairlines, OnePixelWideInTheExactColourWhereverTheLineLies) {
  struct Case {
    double y;  // of a horizontal line from x = 5 to x = 35
    int row;   // the one row it takes
  } cases[] = {{10.5, 10}, {10.0, 10}, {10.25, 10}, {9.9999, 10}, {10.99, 10}};
  for (const Case& c : cases) {
    Band b;
    b.ras.setColour(0x0000FF);  // red, 0x00BBGGRR
    b.ras.segment(5, c.y, 35, c.y);
    for (int x = 5; x <= 34; ++x)
      for (int y = 0; y < 40; ++y)
        EXPECT_EQ(b.ink(x, y), y == c.row) << c.y << " " << x << "," << y;
    EXPECT_EQ(b.at(20, c.row), 0xFF0000u);
    EXPECT_TRUE(b.onlyWhiteAnd(0xFF0000));
    EXPECT_FALSE(b.ink(3, c.row));  // before the start
  }
}

// Each column (for lines flatter than 45 degrees) or row holds exactly one pixel, and the
// pixels form an unbroken chain, at any slope.
TEST(Hairlines, UnbrokenAtAnySlopeAndOnCurves) {
  for (double deg = 0; deg < 180; deg += 7.5) {
    Band b;
    b.ras.setColour(0);
    const double a = deg * M_PI / 180, r = 17;
    b.ras.segment(20 - r * std::cos(a), 20.3 - r * std::sin(a), 20 + r * std::cos(a),
                  20.3 + r * std::sin(a));
    const bool xMajor = std::fabs(std::cos(a)) >= std::fabs(std::sin(a));
    const int lo =
        static_cast<int>(std::ceil(20 - r * std::fabs(xMajor ? std::cos(a) : std::sin(a)))) + 1;
    const int hi =
        static_cast<int>(std::floor(20 + r * std::fabs(xMajor ? std::cos(a) : std::sin(a)))) - 1;
    int prev = -100;
    for (int u = lo; u <= hi; ++u) {
      int count = 0, at = -1;
      for (int v = 0; v < 40; ++v)
        if (xMajor ? b.ink(u, v) : b.ink(v, u)) ++count, at = v;
      EXPECT_EQ(count, 1) << deg << " degrees at " << u;
      if (prev != -100) {
        EXPECT_LE(std::abs(at - prev), 1) << deg << " degrees at " << u;
      }
      prev = at;
    }
  }
  // A circle of many short chords (shorter than a pixel): every pixel of it touches the
  // next one, and every pixel lies within a pixel of the circle.
  Band c;
  c.ras.setColour(0);
  std::vector<render::PointF> pts;
  for (int i = 0; i <= 400; ++i)
    pts.push_back({float(20.2 + 15 * std::cos(i * 2 * M_PI / 400)),
                   float(19.7 + 15 * std::sin(i * 2 * M_PI / 400))});
  c.ras.polyline(pts.data(), static_cast<uint32_t>(pts.size()));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      if (!c.ink(x, y)) continue;
      EXPECT_NEAR(std::hypot(x + 0.5 - 20.2, y + 0.5 - 19.7), 15, 1.0) << x << "," << y;
      int neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) neighbours += (dx || dy) && c.ink(x + dx, y + dy);
      EXPECT_GE(neighbours, 2) << x << "," << y;
    }
  for (int k = 0; k < 64; ++k) {  // and the circle is there all round
    const double a = k * 2 * M_PI / 64;
    const int x = int(20.2 + 15 * std::cos(a)), y = int(19.7 + 15 * std::sin(a));
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near = near || c.ink(x + dx, y + dy);
    EXPECT_TRUE(near) << k;
  }
}

TEST(Hairlines, BandsTilesAndClipsCutWithoutChangingPixels) {
  Band whole;
  whole.ras.setColour(0x0000FF);
  whole.ras.segment(1, 3, 37, 39);
  whole.ras.segment(39, 1.5, 2, 20.2);
  // The same lines drawn into a tile of rows 20..29 and columns 10..29 give the same
  // pixels there.
  std::vector<uint32_t> part(20 * 10, kWhite);
  render::HairlineRasterizer tile(reinterpret_cast<uint8_t*>(part.data()), 80, 20, 20, 10, 10);
  tile.setColour(0x0000FF);
  tile.segment(1, 3, 37, 39);
  tile.segment(39, 1.5, 2, 20.2);
  for (int y = 20; y < 30; ++y)
    for (int x = 10; x < 30; ++x) EXPECT_EQ(part[(y - 20) * 20 + x - 10], whole.at(x, y));
  // A clip keeps pixels whose centres lie in it.
  Band clipped;
  clipped.ras.setColour(0x000000);
  clipped.ras.setClip(render::Box2{10, 0, 20, 40});
  clipped.ras.segment(0, 10.5, 40, 10.5);
  EXPECT_FALSE(clipped.ink(9, 10));
  EXPECT_TRUE(clipped.ink(10, 10));
  EXPECT_TRUE(clipped.ink(19, 10));
  EXPECT_FALSE(clipped.ink(20, 10));
  // A mask admits only its pixels.
  std::vector<uint8_t> mask(40 * 40, 0);
  for (int x = 0; x < 40; x += 2) mask[10 * 40 + x] = 1;
  Band masked;
  masked.ras.setColour(0);
  masked.ras.setMask(mask.data(), 40);
  masked.ras.segment(0, 10.5, 40, 10.5);
  EXPECT_TRUE(masked.ink(4, 10));
  EXPECT_FALSE(masked.ink(5, 10));
}

}  // namespace
