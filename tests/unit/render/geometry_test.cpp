#include <gtest/gtest.h>

#include <cmath>

#include "drawingkit/render/Curves.h"
#include "drawingkit/render/Dashes.h"

using render::Vec2;
using render::Vec3;

namespace {

TEST(BulgeArc, PointsLieOnTheArcOnTheRightSide) {
  struct Case {
    double bulge;
    double centreY;  // of the chord (0,0)-(2,0)
    double radius;
    double side;     // sign of y of the arc's middle
  } cases[] = {
      {1.0, 0.0, 1.0, -1.0},    // half circle counter-clockwise from (0,0): below the chord
      {-1.0, 0.0, 1.0, 1.0},    // clockwise: above
      {std::tan(M_PI / 8), 1.0, std::sqrt(2.0), -1.0},  // quarter circle, centre above
  };
  for (const Case& c : cases) {
    std::vector<Vec2> pts{{0, 0}};
    render::appendBulgeArc(pts, {0, 0}, {2, 0}, c.bulge, 1e-3);
    ASSERT_GT(pts.size(), 4u);
    EXPECT_DOUBLE_EQ(pts.back().x, 2.0);
    for (const Vec2& p : pts) EXPECT_NEAR(std::hypot(p.x - 1, p.y - c.centreY), c.radius, 1e-9);
    EXPECT_GT(pts[pts.size() / 2].y * c.side, 0.0) << c.bulge;
  }
  std::vector<Vec2> straight;
  render::appendBulgeArc(straight, {0, 0}, {2, 0}, 0.0, 1e-3);
  EXPECT_EQ(straight.size(), 1u);
}

TEST(ArcSegments, ToleranceBoundsTheChordError) {
  for (double tol : {0.5, 0.1, 0.01}) {
    const int n = render::arcSegmentCount(100, 2 * M_PI, tol);
    const double sagitta = 100 * (1 - std::cos(M_PI / n));
    EXPECT_LE(sagitta, tol * 1.0001);
  }
  EXPECT_EQ(render::arcSegmentCount(1e12, 2 * M_PI, 1e-12), render::kMaxArcSegments);
  EXPECT_EQ(render::arcSegmentCount(NAN, 1, 1), 1);
}

TEST(Nurbs, RationalQuadraticQuarterCircle) {
  render::NurbsCurve c;
  c.degree = 2;
  c.control = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  c.weights = {1, std::sqrt(0.5), 1};
  c.knots = {0, 0, 0, 1, 1, 1};
  ASSERT_TRUE(c.valid());
  std::vector<Vec2> pts;
  render::appendNurbs(pts, c, 1e-3);
  ASSERT_GT(pts.size(), 4u);
  for (const Vec2& p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-9);
  EXPECT_NEAR(pts.front().x, 1, 1e-12);
  EXPECT_NEAR(pts.back().y, 1, 1e-12);
}

TEST(Nurbs, CubicClampedMatchesBezierAndRejectsBadKnots) {
  render::NurbsCurve c;
  c.degree = 3;
  c.control = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  c.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  ASSERT_TRUE(c.valid());
  const Vec3 mid = c.evaluate(0.5);
  // Bezier at t = 0.5: (P0 + 3 P1 + 3 P2 + P3) / 8.
  EXPECT_NEAR(mid.x, 2.0, 1e-12);
  EXPECT_NEAR(mid.y, 1.5, 1e-12);
  render::NurbsCurve bad = c;
  bad.knots.pop_back();
  EXPECT_FALSE(bad.valid());
  bad = c;
  bad.knots[5] = 0.5;  // decreasing
  EXPECT_FALSE(bad.valid());
  bad = c;
  bad.weights = {1, 0, 1, 1};
  EXPECT_FALSE(bad.valid());
}

TEST(Dashes, PatternRunsOnAcrossVertices) {
  const Vec2 line[] = {{0, 0}, {10, 0}};
  render::DashPattern p{{2, -1}};
  render::DashedPieces out;
  ASSERT_TRUE(render::applyDashes(line, 2, false, p, 1.0, 0.1, 1000, out));
  // Dashes 0-2, 3-5, 6-8, 9-10.
  ASSERT_EQ(out.starts.size(), 4u);
  // A pattern that ends exactly with the line leaves no empty dash at the end.
  ASSERT_TRUE(render::applyDashes(line, 2, false, render::DashPattern{{1, -1}}, 1.0, 0.1, 1000, out));
  EXPECT_EQ(out.starts.size(), 5u);
  EXPECT_DOUBLE_EQ(out.points.back().x, 9.0);
  ASSERT_TRUE(render::applyDashes(line, 2, false, p, 1.0, 0.1, 1000, out));
  EXPECT_DOUBLE_EQ(out.points[out.starts[1]].x, 3.0);
  EXPECT_DOUBLE_EQ(out.points.back().x, 10.0);

  // Across a corner: the dash 0..3 bends round the vertex at (2,0).
  const Vec2 corner[] = {{0, 0}, {2, 0}, {2, 10}};
  render::DashPattern q{{3, -1}};
  ASSERT_TRUE(render::applyDashes(corner, 3, false, q, 1.0, 0.1, 1000, out));
  ASSERT_GE(out.starts.size(), 2u);
  EXPECT_EQ(out.starts[1], 3u);  // first piece: (0,0), (2,0), (2,1)
  EXPECT_DOUBLE_EQ(out.points[2].y, 1.0);
  EXPECT_DOUBLE_EQ(out.points[3].y, 2.0);  // next dash starts after a gap of 1
}

TEST(Dashes, ScaleDotsAndRefusals) {
  const Vec2 line[] = {{0, 0}, {10, 0}};
  render::DashedPieces out;
  // Scale 2 doubles every length: dashes 0-4, 6-10.
  ASSERT_TRUE(render::applyDashes(line, 2, false, render::DashPattern{{2, -1}}, 2.0, 0.1, 1000, out));
  ASSERT_EQ(out.starts.size(), 2u);
  EXPECT_DOUBLE_EQ(out.points[1].x, 4.0);
  // A dot and a gap: short pieces centred at 0, 2, 4, 6, 8, 10.
  ASSERT_TRUE(render::applyDashes(line, 2, false, render::DashPattern{{0, -2}}, 1.0, 0.2, 1000, out));
  EXPECT_EQ(out.starts.size(), 6u);
  EXPECT_NEAR(out.points[out.starts[2]].x, 3.9, 1e-12);
  // Too dense, empty or zero patterns are refused, leaving the caller to draw solid.
  EXPECT_FALSE(render::applyDashes(line, 2, false, render::DashPattern{{1e-6, -1e-6}}, 1.0, 0.1, 1000, out));
  EXPECT_FALSE(render::applyDashes(line, 2, false, render::DashPattern{}, 1.0, 0.1, 1000, out));
  EXPECT_FALSE(render::applyDashes(line, 2, false, render::DashPattern{{0, 0}}, 1.0, 0.1, 1000, out));
  EXPECT_TRUE(out.starts.empty());
}

}  // namespace
