// Dimensions without blocks: lines, arrows and text where the definition points and the
// dimension style say.
#include <gtest/gtest.h>

#include <cmath>

#include "unit/render/PageFixture.h"

namespace {

struct DimPage : PageFixture {
  DimPage() {
    OdDbDimStyleTableRecord* st = db->findDimStyle("Standard");
    st->dimasz = 6;
    st->dimexo = 1;
    st->dimexe = 2;
    st->dimtxt = 3.5;
    st->dimgap = 1;
    st->dimdec = 0;
    st->dimscale = 1;
  }
  DbDimension* dim(int type) {
    auto d = std::make_unique<DbDimension>();
    d->dimType = static_cast<int16_t>(type);
    d->dimStyle = db->findDimStyle("Standard");
    return add(std::move(d));
  }
  // 2 pixels per unit on a 240 x 120 page.
  render::BgrRaster draw() { return page(240, 120, 2); }
};

bool ink(const render::BgrRaster& r, double wx, double wy) {
  const int x = int(std::floor(wx * 2)), y = int(std::floor(120 - wy * 2));
  return x >= 0 && y >= 0 && x < r.width() && y < r.height() && r.pixelFromTop(x, y) != 0xFFFFFF;
}

// Ink pixels in a world rectangle, and the top of the ink there.
struct Ink {
  int count = 0;
  double top = -1e9;
};
Ink inkIn(const render::BgrRaster& r, double x0, double y0, double x1, double y1) {
  Ink out;
  for (int py = 0; py < r.height(); ++py)
    for (int px = 0; px < r.width(); ++px) {
      const double wx = (px + 0.5) / 2, wy = (120 - py - 0.5) / 2;
      if (wx < x0 || wx > x1 || wy < y0 || wy > y1 || r.pixelFromTop(px, py) == 0xFFFFFF) continue;
      ++out.count;
      out.top = std::max(out.top, wy);
    }
  return out;
}

TEST(DimensionWithoutBlock, LinearDrawsExtensionAndDimensionLinesArrowsAndText) {
  DimPage p;
  DbDimension* d = p.dim(0);
  d->defPoint2 = {10, 10, 0};
  d->defPoint3 = {60, 10, 0};
  d->definitionPoint = {60, 30, 0};
  d->textMidPoint = {35, 34, 0};
  const auto r = p.draw();
  for (double x : {10.0, 60.0}) {
    EXPECT_TRUE(ink(r, x, 20)) << "extension line at " << x;
    EXPECT_TRUE(ink(r, x, 31.5)) << "past the dimension line at " << x;
    EXPECT_FALSE(ink(r, x, 10.2)) << "the offset from the origin at " << x;
    EXPECT_FALSE(ink(r, x, 33.5)) << "beyond the extension at " << x;
  }
  EXPECT_TRUE(ink(r, 35, 30));  // the dimension line
  // Arrowheads: wide near their bases, inside the dimension line's ends.
  EXPECT_TRUE(ink(r, 14, 30.6));
  EXPECT_TRUE(ink(r, 56, 30.6));
  EXPECT_FALSE(ink(r, 35, 30.8));
  EXPECT_FALSE(ink(r, 5, 30));
  // The measured text "50", 3.5 high, centred on its point.
  const Ink text = inkIn(r, 30, 31.5, 40, 38);
  EXPECT_GT(text.count, 15);
  EXPECT_NEAR(text.top, 34 + 1.75, 0.8);
  EXPECT_EQ(inkIn(r, 41, 31.5, 55, 38).count, 0);
}

TEST(DimensionWithoutBlock, RadiusDiameterAndOverrides) {
  DimPage p;
  DbDimension* rad = p.dim(4);
  rad->definitionPoint = {40, 30, 0};  // centre
  rad->defPoint4 = {60, 30, 0};        // on the curve
  rad->textMidPoint = {48, 34, 0};
  const auto r = p.draw();
  EXPECT_TRUE(ink(r, 45, 30));           // the line from the centre
  EXPECT_TRUE(ink(r, 55, 30.6));         // the arrow at the curve, body inward
  EXPECT_FALSE(ink(r, 43, 30.8));
  EXPECT_FALSE(ink(r, 35, 30));          // nothing on the other side of the centre
  const Ink text = inkIn(r, 42, 31.5, 56, 38);  // "R20"
  EXPECT_GT(text.count, 20);
  EXPECT_NEAR(text.top, 34 + 1.75, 0.8);

  // The entity's own text height and a text override.
  rad->styleOverrides = {{140, 7.0}};
  rad->textOverride = "<>";
  const Ink taller = inkIn(p.draw(), 38, 31, 60, 45);
  EXPECT_NEAR(taller.top, 34 + 3.5, 0.8);
  rad->textOverride = " ";
  EXPECT_EQ(inkIn(p.draw(), 38, 31, 60, 45).count, 0);

  DimPage q;
  DbDimension* dia = q.dim(3);
  dia->defPoint4 = {20, 30, 0};
  dia->definitionPoint = {60, 30, 0};
  dia->textMidPoint = {40, 34, 0};
  const auto rd = q.draw();
  EXPECT_TRUE(ink(rd, 24, 30.6));  // arrows at both ends
  EXPECT_TRUE(ink(rd, 56, 30.6));
  EXPECT_GT(inkIn(rd, 32, 31.5, 48, 38).count, 20);  // "Ø40"
}

}  // namespace

namespace {

// A feature control frame: one box per compartment in a row centred on the point, the
// symbol and the values inside.
TEST(Tolerance, FramesStandAroundTheirCompartments) {
  DimPage p;
  auto t = std::make_unique<DbTolerance>();
  t->position = {10, 30, 0};
  t->text = "{\\Fgdt;j}%%v{\\Fgdt;n}0.5{\\Fgdt;m}%%vA%%v%%v";
  t->dimStyle = p.db->findDimStyle("Standard");
  p.add(std::move(t));
  const auto r = p.draw();
  // Rows 7 units high (twice the text height) from y 26.5 to 33.5: the top and bottom
  // edges run from x = 10 to the end of the last box; the left edge stands at x = 10.
  EXPECT_TRUE(ink(r, 10, 30));
  EXPECT_TRUE(ink(r, 20, 33.5) || ink(r, 20, 33.2));
  EXPECT_TRUE(ink(r, 20, 26.5) || ink(r, 20, 26.8));
  EXPECT_FALSE(ink(r, 20, 36));
  EXPECT_FALSE(ink(r, 9, 30));
  // Three compartments: four upright edges cross the middle row between text.
  int edges = 0;
  bool prev = false;
  for (int px = 0; px < 240; ++px) {
    const bool on = r.pixelFromTop(px, int(120 - 2 * 27.0)) != 0xFFFFFF;  // below the text
    edges += on && !prev;
    prev = on;
  }
  EXPECT_EQ(edges, 4);
  EXPECT_GT(inkIn(r, 11, 28.5, 60, 32).count, 20);  // the text inside
}

}  // namespace
