// Dimensions without blocks: lines, arrows and text where the definition points and the
// dimension style say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "unit/render/PageFixture.h"

namespace {

using render::Vec3;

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

// Ink pixels within a rectangle turned along `x` (half sizes along it and across it).
int inkAround(const render::BgrRaster& r, Vec3 c, Vec3 x, double alongHalf, double acrossHalf,
              double alongFrom = -1e9) {
  int n = 0;
  for (int py = 0; py < r.height(); ++py)
    for (int px = 0; px < r.width(); ++px) {
      const double wx = (px + 0.5) / 2 - c.x, wy = (120 - py - 0.5) / 2 - c.y;
      const double along = wx * x.x + wy * x.y, across = -wx * x.y + wy * x.x;
      if (std::fabs(along) > alongHalf || along < alongFrom || std::fabs(across) > acrossHalf)
        continue;
      if (r.pixelFromTop(px, py) != 0xFFFFFF) ++n;
    }
  return n;
}

// An arc length dimension of a quarter arc (radius 30 round (60, 10)): radial extension
// lines out to the dimension arc at radius 40, the arc between them, the length (47) at
// the text point and the arc symbol before it, above it or nowhere.
TEST(DimensionWithoutBlock, ArcLengthAlongItsArcWithItsSymbol) {
  const Vec3 centre{60, 10, 0};
  const double s45 = std::sqrt(0.5);
  const Vec3 textAt = centre + Vec3{s45, s45, 0} * 46.0;
  struct Case {
    int arcsym;
    bool swapEnds, level;  // level: DIMTIH on
    int before, above;     // whether the symbol shows there
  } cases[] = {{0, false, false, 1, 0}, {1, false, false, 0, 1}, {2, false, false, 0, 0},
               {0, true, false, 1, 0},  {0, false, true, 1, 0},  {1, false, true, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "DIMARCSYM " << c.arcsym << " swapped " << c.swapEnds << " level " << c.level);
    // The text runs level, or along the arc's tangent at it, turned to read left to right.
    const Vec3 x = c.level ? Vec3{1, 0, 0} : Vec3{s45, -s45, 0};
    const Vec3 y{-x.y, x.x, 0};
    DimPage p;
    p.db->findDimStyle("Standard")->dimarcsym = static_cast<int16_t>(c.arcsym);
    p.db->findDimStyle("Standard")->dimtih = c.level;
    DbDimension* d = p.dim(5);
    d->arcLength = true;
    d->defPoint4 = {centre.x, centre.y, 0};
    d->defPoint2 = {90, 10, 0};
    d->defPoint3 = {60, 40, 0};
    if (c.swapEnds) std::swap(d->defPoint2, d->defPoint3);
    const Vec3 onArc = centre + Vec3{s45, s45, 0} * 40.0;
    d->definitionPoint = {onArc.x, onArc.y, 0};
    d->textMidPoint = {textAt.x, textAt.y, 0};
    const auto r = p.draw();
    // Extension lines, clear of the measured points by DIMEXO, on past the arc by DIMEXE.
    EXPECT_GT(inkAround(r, {95, 10, 0}, {1, 0, 0}, 1, 0.6), 0);
    EXPECT_GT(inkAround(r, {60, 45, 0}, {0, 1, 0}, 1, 0.6), 0);
    EXPECT_GT(inkAround(r, {101.5, 10, 0}, {1, 0, 0}, 0.4, 0.6), 0);
    EXPECT_EQ(inkAround(r, {90.4, 10, 0}, {1, 0, 0}, 0.3, 0.6), 0);
    EXPECT_EQ(inkAround(r, {103, 10, 0}, {1, 0, 0}, 0.6, 0.6), 0);
    // The dimension arc at radius 40 (not the measured one at 30), away from the arrows.
    for (double deg : {30.0, 60.0}) {
      const Vec3 u{std::cos(deg * M_PI / 180), std::sin(deg * M_PI / 180), 0};
      EXPECT_GT(inkAround(r, centre + u * 40.0, u, 0.7, 0.7), 0) << deg;
      EXPECT_EQ(inkAround(r, centre + u * 36.0, u, 1.5, 0.7), 0) << deg;
      EXPECT_EQ(inkAround(r, centre + u * 30.0, u, 1.5, 0.7), 0) << deg;
    }
    // The arrowheads along the arc, wide near their bases at its ends.
    EXPECT_GT(
        inkAround(r, centre + Vec3{std::cos(0.1), std::sin(0.1), 0} * 40.0, {0, 1, 0}, 0.3, 0.8),
        2);
    // The text, 3.5 high, centred on its point.
    EXPECT_GT(inkAround(r, textAt, x, 3, 1.75), 10);
    EXPECT_EQ(inkAround(r, textAt + y * 5.0, x, 3, 1), 0);
    // The symbol: before the text (against its direction), or above it.
    const int before = inkAround(r, textAt - x * 5.5, x, 1.6, 1.2);
    const int above = inkAround(r, textAt + y * 2.9, x, 1.5, 0.6);
    EXPECT_EQ(before > 0, c.before == 1) << before;
    EXPECT_EQ(above > 0, c.above == 1) << above;
  }
}

// DIMTIH and DIMTOH: text inside the extension lines of a vertical dimension (from
// (30, 10) to (30, 50), its line at x = 50) runs level or along the line as DIMTIH says,
// text beyond them as DIMTOH says; the entity's own value outranks its style's.
TEST(DimensionWithoutBlock, TextLevelOrAlongTheLineInsideAndOutside) {
  struct Case {
    bool tih, toh, inside;
    int overrideTih;  // -1: none
    bool level;
  } cases[] = {{true, true, true, -1, true},    {false, true, true, -1, false},
               {true, false, false, -1, false}, {false, true, false, -1, true},
               {true, true, true, 0, false},    {false, false, true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tih " << c.tih << " toh " << c.toh << " inside " << c.inside
                                    << " override " << c.overrideTih);
    DimPage p;
    OdDbDimStyleTableRecord* st = p.db->findDimStyle("Standard");
    st->dimtih = c.tih;
    st->dimtoh = c.toh;
    DbDimension* d = p.dim(0);
    d->rotation = M_PI / 2;
    d->defPoint2 = {30, 10, 0};
    d->defPoint3 = {30, 50, 0};
    d->definitionPoint = {50, 30, 0};
    const double ty = c.inside ? 30 : 58;
    d->textMidPoint = {46, ty, 0};
    if (c.overrideTih >= 0) d->styleOverrides.emplace_back(73, c.overrideTih);
    const auto r = p.draw();
    // The extent of the ink of "40" round its point, clear of the dimension line.
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (int py = 0; py < r.height(); ++py)
      for (int px = 0; px < r.width(); ++px) {
        const double wx = (px + 0.5) / 2, wy = (120 - py - 0.5) / 2;
        if (wx < 40 || wx > 48.8 || std::fabs(wy - ty) > 5 || r.pixelFromTop(px, py) == 0xFFFFFF)
          continue;
        x0 = std::min(x0, wx), x1 = std::max(x1, wx), y0 = std::min(y0, wy), y1 = std::max(y1, wy);
      }
    ASSERT_LT(x0, x1);
    EXPECT_EQ(x1 - x0 > y1 - y0, c.level) << (x1 - x0) << " x " << (y1 - y0);
  }
}

// The same for the text of a radius (centre (30, 30), the point (30, 50) on the circle)
// and a diameter (from (30, 10) to (30, 50)) standing inside the circle, clear of the line.
TEST(DimensionWithoutBlock, RadialTextLevelOrAlongTheLine) {
  for (int type : {4, 3})
    for (bool tih : {true, false}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " tih " << tih);
      DimPage p;
      p.db->findDimStyle("Standard")->dimtih = tih;
      DbDimension* d = p.dim(type);
      if (type == 4) {
        d->definitionPoint = {30, 30, 0};
        d->defPoint4 = {30, 50, 0};
      } else {
        d->defPoint4 = {30, 10, 0};
        d->definitionPoint = {30, 50, 0};
      }
      d->textMidPoint = {40, 38, 0};
      const auto r = p.draw();
      double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
      for (int py = 0; py < r.height(); ++py)
        for (int px = 0; px < r.width(); ++px) {
          const double wx = (px + 0.5) / 2, wy = (120 - py - 0.5) / 2;
          if (wx < 33 || wx > 47 || wy < 31 || wy > 45 || r.pixelFromTop(px, py) == 0xFFFFFF)
            continue;
          x0 = std::min(x0, wx), x1 = std::max(x1, wx), y0 = std::min(y0, wy),
          y1 = std::max(y1, wy);
        }
      ASSERT_LT(x0, x1);
      EXPECT_EQ(x1 - x0 > y1 - y0, tih) << (x1 - x0) << " x " << (y1 - y0);
    }
}

TEST(DimensionWithoutBlock, RadiusDiameterAndOverrides) {
  DimPage p;
  DbDimension* rad = p.dim(4);
  rad->definitionPoint = {40, 30, 0};  // centre
  rad->defPoint4 = {60, 30, 0};        // on the curve
  rad->textMidPoint = {48, 34, 0};
  const auto r = p.draw();
  EXPECT_TRUE(ink(r, 45, 30));    // the line from the centre
  EXPECT_TRUE(ink(r, 55, 30.6));  // the arrow at the curve, body inward
  EXPECT_FALSE(ink(r, 43, 30.8));
  EXPECT_FALSE(ink(r, 35, 30));                 // nothing on the other side of the centre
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
