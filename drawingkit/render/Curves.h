#pragma once
// Curve flattening: bulge arcs, circular and elliptical arcs, NURBS. Each function appends
// points to a polyline so that no point of the curve lies farther than the tolerance from
// the chords.
#include <cstddef>
#include <vector>

#include "drawingkit/render/Geometry.h"

namespace render {

// Number of chords for an arc of that radius and sweep (radians) within the tolerance;
// at least 1, never more than kMaxArcSegments.
constexpr int kMaxArcSegments = 4096;
int arcSegmentCount(double radius, double sweep, double tolerance);

// Appends the points of the arc from a to b whose bulge is b (tan of a quarter of the
// included angle, positive counter-clockwise), excluding a and including b. A bulge of 0
// appends b alone.
void appendBulgeArc(std::vector<Vec2>& out, Vec2 a, Vec2 b, double bulge, double tolerance);

// Appends the points of an elliptical arc: centre c, semi-axis vectors u (major) and v
// (minor), parameters t0 to t1 (radians, t1 > t0 after normalisation by the caller),
// both ends included.
void appendEllipseArc(std::vector<Vec2>& out, Vec2 c, Vec2 u, Vec2 v, double t0, double t1,
                      double tolerance);

// A NURBS curve. Knots must number control points + degree + 1; weights are either
// empty (all 1) or one per control point.
struct NurbsCurve {
  int degree = 3;
  std::vector<double> knots;
  std::vector<Vec3> control;
  std::vector<double> weights;

  bool valid() const;
  Vec3 evaluate(double t) const;  // t within [knots[degree], knots[n]]
};

// Appends points along a valid curve: enough samples per knot span for the tolerance
// (estimated from the control polygon), capped at maxPoints in total.
void appendNurbs(std::vector<Vec2>& out, const NurbsCurve& curve, double tolerance,
                 size_t maxPoints = 20000);

// The cubic B-spline through fit points, as a CAD program draws a spline given by fit
// points alone: chord-length parameters (knots are the running chord lengths), the given
// unit tangents at the ends, or where a tangent is zero a natural end (no curvature).
// Repeated consecutive points count once. Returns a curve with fit points + 2 control
// points, or an invalid (empty) curve for fewer than two distinct points.
NurbsCurve interpolateCubic(const std::vector<Vec3>& fit, Vec3 startTangent, Vec3 endTangent);

}  // namespace render
