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
    double side;  // sign of y of the arc's middle
  } cases[] = {
      {1.0, 0.0, 1.0, -1.0},  // half circle counter-clockwise from (0,0): below the chord
      {-1.0, 0.0, 1.0, 1.0},  // clockwise: above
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

// A spline given by fit points alone: the interpolating cubic passes through each fit
// point, leaves along the given end tangents, and keeps no curvature at ends without one.
TEST(FitSpline, InterpolatesItsFitPoints) {
  const Vec3 none{0, 0, 0};
  struct Case {
    std::vector<Vec3> fit;
    Vec3 start, end;
  } cases[] = {
      {{{0, 0, 0}, {10, 0, 0}}, none, none},             // two points: a line
      {{{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}, none, none},  // natural ends
      {{{0, 0, 0}, {1, 4, 0}, {1, 4, 0}, {6, -2, 2}, {9, 3, 1}}, {0, 3, 0}, {1, 0, 0}},
      {{{0, 0, 0}, {2, 1, 0}, {30, 1, 0}, {31, 0, 0}}, {1, 1, 0}, none},  // uneven chords
  };
  for (const Case& c : cases) {
    const render::NurbsCurve s = render::interpolateCubic(c.fit, c.start, c.end);
    ASSERT_TRUE(s.valid());
    // Dense samples of the curve: every fit point lies on it.
    const double lo = s.knots[3], hi = s.knots[s.control.size()];
    std::vector<Vec3> samples;
    for (int i = 0; i <= 4000; ++i) samples.push_back(s.evaluate(lo + (hi - lo) * i / 4000.0));
    for (const Vec3& f : c.fit) {
      double best = 1e300;
      for (const Vec3& p : samples) best = std::min(best, render::length(p - f));
      EXPECT_LT(best, 0.02) << f.x << "," << f.y;
    }
    EXPECT_LT(render::length(samples.front() - c.fit.front()), 1e-9);
    EXPECT_LT(render::length(samples.back() - c.fit.back()), 1e-9);
    // End directions: the given tangent, or zero second derivative (the first three
    // control points collinear and evenly spaced against their knot spans).
    const size_t n = s.control.size();
    const Vec3 d0 = s.control[1] - s.control[0], d1 = s.control[n - 1] - s.control[n - 2];
    if (render::length(c.start) > 0)
      EXPECT_NEAR(dot(d0, c.start) / (render::length(d0) * render::length(c.start)), 1.0, 1e-9);
    else
      EXPECT_LT(render::length(cross(d0, s.control[2] - s.control[1])), 1e-9);
    if (render::length(c.end) > 0)
      EXPECT_NEAR(dot(d1, c.end) / (render::length(d1) * render::length(c.end)), 1.0, 1e-9);
    else
      EXPECT_LT(render::length(cross(d1, s.control[n - 2] - s.control[n - 3])), 1e-9);
  }
  // Two points make a straight line; fewer than two distinct points make no curve.
  const render::NurbsCurve line = render::interpolateCubic({{0, 0, 0}, {10, 0, 0}}, none, none);
  for (const Vec3& p : line.control) EXPECT_NEAR(p.y, 0.0, 1e-12);
  EXPECT_FALSE(render::interpolateCubic({{1, 1, 0}, {1, 1, 0}}, none, none).valid());
  EXPECT_FALSE(render::interpolateCubic({{1, 1, 0}, {NAN, 1, 0}}, none, none).valid());
}

// Five fit points without tangents, as a CAD program saved them together with the
// control points and knots it computed (a sample drawing's SPLINE): the same curve.
TEST(FitSpline, MatchesTheControlPointsACadProgramStores) {
  const std::vector<Vec3> fit = {{25.62621049725817, 12.37189999821604, 0},
                                 {25.62621049725817, 15.76702556299918, 0},
                                 {28.75808309486052, 13.34446201823445, 0},
                                 {29.62509858381896, 16.52739227801822, 0},
                                 {31.65932345994084, 14.49316740189634, 0}};
  const std::vector<double> knots = {0,
                                     0,
                                     0,
                                     0,
                                     3.395125564783143,
                                     7.354600289545956,
                                     10.65350327337877,
                                     13.53033168210706,
                                     13.53033168210706,
                                     13.53033168210706,
                                     13.53033168210706};
  const std::vector<Vec3> control = {
      {25.62621049725817, 12.37189999821604, 0}, {25.34885040204111, 14.12682716616591, 0},
      {24.74802648620394, 17.92839138264598, 0}, {29.5336468321851, 10.72643392370707, 0},
      {29.05477696649714, 18.25518476135446, 0}, {30.83162019051585, 15.68870531066294, 0},
      {31.65932345994084, 14.49316740189634, 0}};
  const render::NurbsCurve s = render::interpolateCubic(fit, {0, 0, 0}, {0, 0, 0});
  ASSERT_EQ(s.knots.size(), knots.size());
  for (size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(s.knots[i], knots[i], 1e-9) << i;
  ASSERT_EQ(s.control.size(), control.size());
  for (size_t i = 0; i < control.size(); ++i)
    EXPECT_LT(render::length(s.control[i] - control[i]), 1e-6) << i;
}

TEST(Dashes, PatternRunsOnAcrossVertices) {
  const Vec2 line[] = {{0, 0}, {10, 0}};
  render::DashPattern p{{2, -1}};
  render::DashedPieces out;
  ASSERT_TRUE(render::applyDashes(line, 2, false, p, 1.0, 0.1, 1000, out));
  // Dashes 0-2, 3-5, 6-8, 9-10.
  ASSERT_EQ(out.starts.size(), 4u);
  // A pattern that ends exactly with the line leaves no empty dash at the end.
  ASSERT_TRUE(
      render::applyDashes(line, 2, false, render::DashPattern{{1, -1}}, 1.0, 0.1, 1000, out));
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
  ASSERT_TRUE(
      render::applyDashes(line, 2, false, render::DashPattern{{2, -1}}, 2.0, 0.1, 1000, out));
  ASSERT_EQ(out.starts.size(), 2u);
  EXPECT_DOUBLE_EQ(out.points[1].x, 4.0);
  // A dot and a gap: short pieces centred at 0, 2, 4, 6, 8, 10.
  ASSERT_TRUE(
      render::applyDashes(line, 2, false, render::DashPattern{{0, -2}}, 1.0, 0.2, 1000, out));
  EXPECT_EQ(out.starts.size(), 6u);
  EXPECT_NEAR(out.points[out.starts[2]].x, 3.9, 1e-12);
  // Too dense, empty or zero patterns are refused, leaving the caller to draw solid.
  EXPECT_FALSE(
      render::applyDashes(line, 2, false, render::DashPattern{{1e-6, -1e-6}}, 1.0, 0.1, 1000, out));
  EXPECT_FALSE(render::applyDashes(line, 2, false, render::DashPattern{}, 1.0, 0.1, 1000, out));
  EXPECT_FALSE(
      render::applyDashes(line, 2, false, render::DashPattern{{0, 0}}, 1.0, 0.1, 1000, out));
  EXPECT_TRUE(out.starts.empty());
}

}  // namespace
