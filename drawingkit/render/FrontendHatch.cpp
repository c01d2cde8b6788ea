// Hatches: boundary loops of every edge kind, solid and gradient fills, pattern lines
// cut to the boundary by the even-odd rule and dashed.
#include <algorithm>
#include <cmath>

#include "drawingkit/render/Curves.h"
#include "drawingkit/render/Frontend.h"

namespace render {

namespace {

// A family that would need this many lines or more is skipped whole, not drawn in part.
constexpr size_t kMaxPatternLines = 20000;      // per pattern line family
// Counted as pattern lines times boundary points in OCS; a family whose product passes this is
// skipped.
constexpr size_t kMaxCrossingTests = 20000000;  // lines x boundary edges per hatch
// Once more dashes than this have been stroked, each remaining span is stroked as one solid
// segment.
constexpr size_t kMaxPatternDashes = 400000;

// Drops non-finite points and exact repeats of the previous point, so adjacent edges that share an
// endpoint add it only once.
void pushPoint(std::vector<Vec2>& ring, Vec2 p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  if (!ring.empty() && ring.back().x == p.x && ring.back().y == p.y) return;
  ring.push_back(p);
}

// Points of one edge (OCS), appended to the ring.
void edgePoints(const DbHatchEdge& e, double tol, std::vector<Vec2>& ring) {
  using Kind = DbHatchEdge::Kind;
  // Edges only append points; the ring is closed later by treating its last point as joined to its
  // first.
  switch (e.kind) {
    case Kind::Line:
      pushPoint(ring, {e.start.x, e.start.y});
      pushPoint(ring, {e.end.x, e.end.y});
      break;
    case Kind::CircularArc:
    case Kind::EllipticArc: {
      const Vec2 c{e.center.x, e.center.y};
      Vec2 u, v;
      if (e.kind == Kind::CircularArc) {
        // Also rejects a NaN radius, since the comparison is false for it.
        if (!(e.radius > 0)) return;
        u = {e.radius, 0};
        v = {0, e.radius};
      } else {
        u = {e.majorAxis.x, e.majorAxis.y};
        // The minor axis is the major axis turned a quarter turn counter-clockwise and scaled by
        // the ratio, so u and v stay perpendicular.
        v = Vec2{-u.y, u.x} * e.ratio;
      }
      double a0 = e.startAngle, a1 = e.endAngle;
      if (!std::isfinite(a0) || !std::isfinite(a1)) return;
      // A partial sweep is reduced modulo a full turn and its end moved past its start; e.g. 6.109
      // to 0.1745 becomes 6.109 to 6.458, a small positive sweep instead of a near-full turn.
      if (std::fabs(a1 - a0) < 2 * kPi - 1e-9) {
        a0 = std::fmod(a0, 2 * kPi);
        a1 = std::fmod(a1, 2 * kPi);
        while (a1 <= a0) a1 += 2 * kPi;
      } else {
        a1 = a0 + 2 * kPi;
      }
      std::vector<Vec2> arc;
      appendEllipseArc(arc, c, u, v, a0, a1, tol);
      if (!e.ccw) {
        // Clockwise: the stored angles are those of the arc mirrored about the major axis.
        for (Vec2& p : arc) {
          // Because u and v are perpendicular, the two projections are the point's exact
          // coordinates on the axes; negating the v coordinate mirrors it.
          const Vec2 d = p - c;
          const double lu = dot(u, u), lv = dot(v, v);
          const double cu = lu > 0 ? dot(d, u) / lu : 0, cv = lv > 0 ? dot(d, v) / lv : 0;
          p = c + u * cu - v * cv;
        }
      }
      for (const Vec2& p : arc) pushPoint(ring, p);
      break;
    }
    case Kind::Spline: {
      NurbsCurve curve;
      curve.degree = e.degree;
      curve.knots = e.knots;
      curve.weights = e.weights;
      for (const auto& p : e.controlPoints) curve.control.push_back({p.x, p.y, 0});
      // Order of choice: the control-point curve if valid, else a cubic through the fit points,
      // else the raw fit points, else the raw control points.
      if (!curve.valid() && e.fitPoints.size() >= 2) {
        // Fit points alone: the cubic through them (no end tangents are kept).
        std::vector<Vec3> fit;
        for (const auto& p : e.fitPoints) fit.push_back({p.x, p.y, 0});
        curve = interpolateCubic(fit, {}, {});
      }
      if (curve.valid()) {
        std::vector<Vec2> pts;
        appendNurbs(pts, curve, tol);
        for (const Vec2& p : pts) pushPoint(ring, p);
      } else if (!e.fitPoints.empty()) {
        for (const auto& p : e.fitPoints) pushPoint(ring, {p.x, p.y});
      } else {
        for (const auto& p : e.controlPoints) pushPoint(ring, {p.x, p.y});
      }
      break;
    }
  }
}

}  // namespace

// Builds every loop as a ring in OCS, maps the rings to the page, then measures, outlines, fills,
// shades or hatches them with pattern lines.
void Frontend::drawHatch(const DbHatch& e, const Context& ctx, const Style& s) {
  const Affine2 a = planeToPage(e, ctx, e.elevation);
  double tol = tolerance(a);
  // Falls back to a fixed tolerance when the transform yields zero or a non-finite value.
  if (!(tol > 0)) tol = 1e-3;
  // Boundary rings in OCS.
  std::vector<Vec2> ocs;
  // Offset of each ring's first point in the ocs array; ring r runs to the next start or to the
  // array end, and page uses the same offsets.
  std::vector<uint32_t> starts;
  for (const DbHatchLoop& loop : e.loops) {
    const size_t begin = ocs.size();
    std::vector<Vec2> ring;
    if (loop.isPolyline()) {
      const auto& vs = loop.vertices;
      if (vs.size() < 2) continue;
      ring.push_back({vs[0].point.x, vs[0].point.y});
      for (size_t i = 0; i < vs.size(); ++i) {
        // With exactly two vertices both segments are drawn even for an open loop, so the pair can
        // enclose area through their bulges.
        if (i + 1 == vs.size() && !loop.closed && vs.size() > 2) {
          // An open polyline loop still closes back along a straight edge.
          break;
        }
        const auto& v0 = vs[i];
        const auto& v1 = vs[(i + 1) % vs.size()];
        appendBulgeArc(ring, {v0.point.x, v0.point.y}, {v1.point.x, v1.point.y}, v0.bulge, tol);
      }
    } else {
      for (const DbHatchEdge& edge : loop.edges) edgePoints(edge, tol, ring);
    }
    // The ring is closed implicitly, so a repeated first point would add a zero-length edge.
    if (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y)
      ring.pop_back();
    // Fewer than three points encloses nothing; such a loop records no start and adds no points.
    if (ring.size() < 3) continue;
    starts.push_back(static_cast<uint32_t>(begin));
    ocs.insert(ocs.end(), ring.begin(), ring.end());
  }
  if (starts.empty()) return;

  std::vector<Vec2> page(ocs.size());
  for (size_t i = 0; i < ocs.size(); ++i) page[i] = a.apply(ocs[i]);

  // Measuring only needs the extents, so colour 0 is passed.
  if (m_measuring) {
    fillRings(page, starts, 0);
    return;
  }
  if (e.solidFill || e.isGradient) {
    // With FILLMODE off, filled areas show their outlines only.
    if (m_db.header().fillmode == 0) {
      for (size_t r = 0; r < starts.size(); ++r) {
        const size_t end = r + 1 < starts.size() ? starts[r + 1] : page.size();
        polyline(page.data() + starts[r], end - starts[r], true, s);
      }
      return;
    }
    if (e.isGradient)
      drawGradient(e, a, page, starts, s);
    else
      fillRings(page, starts, s.colour);
    return;
  }

  // Pattern lines, in OCS; each family of parallel lines cut by the boundary.
  const double pageScale = a.meanScale();
  const size_t edgeCount = ocs.size();
  size_t dashesDrawn = 0;
  Style ls = s;
  ls.dashes = nullptr;
  std::vector<double> hits;
  for (const DbPatternLine& pl : e.patternLines) {
    const Vec2 d{std::cos(pl.angle), std::sin(pl.angle)};
    const Vec2 n{-d.y, d.x};
    const Vec2 off{pl.offset.x, pl.offset.y};
    const Vec2 base{pl.base.x, pl.base.y};
    // Only the offset's part across the lines sets their spacing; its part along them shifts each
    // line's dash phase. E.g. angle 0 and offset (1, 2) give spacing 2, each line shifted 1
    // further along.
    const double spacing = dot(off, n);
    if (!std::isfinite(spacing) || !std::isfinite(pl.angle)) continue;
    // This returns at once, so families after this one are not drawn either.
    if (std::fabs(spacing) * pageScale < 0.75) {
      // Lines closer than a pixel: the pattern reads as a tone; fill it.
      fillRings(page, starts, s.colour);
      return;
    }
    // Range of signed distances of all ring points from the base line, to find which line indices
    // can cross the boundary.
    double lo = 1e300, hi = -1e300;
    for (const Vec2& p : ocs) {
      const double t = dot(p - base, n);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    // E.g. distances from -3 to 7 with spacing 2 give k from -2 to 4, seven lines.
    const double k0 = std::floor(lo / spacing), k1 = std::ceil(hi / spacing);
    const double kmin = std::min(k0, k1), kmax = std::max(k0, k1);
    const double lines = kmax - kmin + 1;
    if (!(lines < kMaxPatternLines) || lines * edgeCount > kMaxCrossingTests) continue;
    double period = 0;
    for (double dl : pl.dashes) period += std::fabs(dl);
    // A period shorter than two page units is stroked as a solid line.
    const bool dashed = period > 0 && period * pageScale >= 2.0;
    for (double k = kmin; k <= kmax; k += 1) {
      const Vec2 o = base + off * k;  // a point of this line; dash phase starts here
      hits.clear();
      for (size_t r = 0; r < starts.size(); ++r) {
        const size_t rs = starts[r], re = r + 1 < starts.size() ? starts[r + 1] : ocs.size();
        for (size_t i = rs; i < re; ++i) {
          const Vec2 p = ocs[i], q = ocs[i + 1 < re ? i + 1 : rs];
          const double sp = dot(p - o, n), sq = dot(q - o, n);
          if ((sp > 0) == (sq > 0)) continue;  // half-open: each crossing counted once
          // Fraction along p to q where the edge meets the line, within 0 to 1 because the signs
          // differ.
          const double t = sp / (sp - sq);
          hits.push_back(dot(p + (q - p) * t - o, d));
        }
      }
      if (hits.size() < 2) continue;
      // Even-odd rule: sorted crossings pair up as inside spans, so holes fall between pairs; e.g.
      // 0, 3, 6, 10 give spans 0 to 3 and 6 to 10.
      std::sort(hits.begin(), hits.end());
      for (size_t h = 0; h + 1 < hits.size(); h += 2) {
        const double t0 = hits[h], t1 = hits[h + 1];
        if (!(t1 > t0)) continue;
        if (!dashed || dashesDrawn > kMaxPatternDashes) {
          const Vec2 seg[2] = {a.apply(o + d * t0), a.apply(o + d * t1)};
          m_sink.stroke(seg, 2, false, ls.colour, ls.width);
          ++dashesDrawn;
          continue;
        }
        // Walk the dash pattern from the period that holds t0.
        double t = std::floor(t0 / period) * period;
        size_t idx = 0;
        while (t < t1 && dashesDrawn <= kMaxPatternDashes) {
          // A positive length draws a dash, a negative one is a gap, and zero is a dot; the vector
          // is non-empty here because the period is positive.
          const double len = pl.dashes[idx];
          const double end = t + std::fabs(len);
          if (len >= 0) {
            // The dash is clipped to the span; parts outside it are only walked past.
            const double da = std::max(t, t0), db = std::min(len == 0 ? t : end, t1);
            if (len == 0 && t >= t0 && t <= t1) {
              // A dot is a stroke of two equal points, drawn only when it lies within the span.
              const Vec2 dot2[2] = {a.apply(o + d * t), a.apply(o + d * t)};
              m_sink.stroke(dot2, 2, false, ls.colour, ls.width);
              ++dashesDrawn;
            } else if (db > da) {
              const Vec2 seg[2] = {a.apply(o + d * da), a.apply(o + d * db)};
              m_sink.stroke(seg, 2, false, ls.colour, ls.width);
              ++dashesDrawn;
            }
          }
          t = end;
          idx = (idx + 1) % pl.dashes.size();
        }
      }
    }
  }
}

}  // namespace render
