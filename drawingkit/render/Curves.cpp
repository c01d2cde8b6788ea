#include "drawingkit/render/Curves.h"

#include <algorithm>
#include <cmath>

namespace render {

int arcSegmentCount(double radius, double sweep, double tolerance) {
  sweep = std::fabs(sweep);
  if (!(radius > 0) || !(sweep > 0) || !std::isfinite(radius) || !std::isfinite(sweep)) return 1;
  if (!(tolerance > 0)) tolerance = radius * 1e-3;
  double step;
  if (tolerance >= radius) {
    step = kPi / 2;
  } else {
    step = 2.0 * std::acos(1.0 - tolerance / radius);
    step = std::clamp(step, 1e-4, kPi / 2);
  }
  const double n = std::ceil(sweep / step);
  if (!(n < kMaxArcSegments)) return kMaxArcSegments;
  return std::max(1, static_cast<int>(n));
}

void appendBulgeArc(std::vector<Vec2>& out, Vec2 a, Vec2 b, double bulge, double tolerance) {
  const Vec2 d = b - a;
  const double chord = length(d);
  if (!std::isfinite(bulge) || std::fabs(bulge) < 1e-9 || chord <= 0) {
    out.push_back(b);
    return;
  }
  // Included angle 4*atan(bulge); radius from chord and angle.
  const double theta = 4.0 * std::atan(bulge);
  const double radius = chord / (2.0 * std::sin(std::fabs(theta) / 2.0));
  // Centre lies on the chord's perpendicular bisector, to the left for positive bulges.
  const Vec2 mid = (a + b) * 0.5;
  const Vec2 normal{-d.y / chord, d.x / chord};
  const double h = chord * (1.0 - bulge * bulge) / (4.0 * bulge);  // signed offset
  const Vec2 centre = mid + normal * h;
  const double start = std::atan2(a.y - centre.y, a.x - centre.x);
  const int n = arcSegmentCount(radius, theta, tolerance);
  for (int i = 1; i < n; ++i) {
    const double t = start + theta * i / n;
    out.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
  }
  out.push_back(b);
}

void appendEllipseArc(std::vector<Vec2>& out, Vec2 c, Vec2 u, Vec2 v, double t0, double t1,
                      double tolerance) {
  const double r = std::max(length(u), length(v));
  const int n = arcSegmentCount(r, t1 - t0, tolerance);
  // Angles by rotation of the previous one (one sine and cosine per arc, not per point),
  // re-anchored every 64 steps so that rounding never builds up.
  const double step = (t1 - t0) / n;
  const double cd = std::cos(step), sd = std::sin(step);
  double ct = 0, st = 0;
  for (int i = 0; i <= n; ++i) {
    if (i % 64 == 0) {
      const double t = t0 + step * i;
      ct = std::cos(t);
      st = std::sin(t);
    } else {
      const double nc = ct * cd - st * sd;
      st = st * cd + ct * sd;
      ct = nc;
    }
    out.push_back({c.x + u.x * ct + v.x * st, c.y + u.y * ct + v.y * st});
  }
  out.back() = Vec2{c.x + u.x * std::cos(t1) + v.x * std::sin(t1),
                    c.y + u.y * std::cos(t1) + v.y * std::sin(t1)};
}

bool NurbsCurve::valid() const {
  const size_t n = control.size();
  if (degree < 1 || degree > 25 || n < static_cast<size_t>(degree) + 1) return false;
  if (knots.size() != n + degree + 1) return false;
  if (!weights.empty() && weights.size() != n) return false;
  for (size_t i = 1; i < knots.size(); ++i)
    if (!(knots[i] >= knots[i - 1]) || !std::isfinite(knots[i])) return false;
  for (double w : weights)
    if (!(w > 0) || !std::isfinite(w)) return false;
  return knots[n] > knots[degree];
}

Vec3 NurbsCurve::evaluate(double t) const {
  const int p = degree;
  const size_t n = control.size();
  const double lo = knots[p], hi = knots[n];
  t = std::clamp(t, lo, hi);
  // Knot span k with knots[k] <= t < knots[k+1], within [p, n-1].
  size_t k = std::upper_bound(knots.begin() + p, knots.begin() + n, t) - knots.begin();
  k = std::clamp<size_t>(k == 0 ? 0 : k - 1, p, n - 1);
  // De Boor in homogeneous coordinates.
  double px[26], py[26], pz[26], pw[26];
  for (int j = 0; j <= p; ++j) {
    const size_t i = k - p + j;
    const double w = weights.empty() ? 1.0 : weights[i];
    px[j] = control[i].x * w;
    py[j] = control[i].y * w;
    pz[j] = control[i].z * w;
    pw[j] = w;
  }
  for (int r = 1; r <= p; ++r) {
    for (int j = p; j >= r; --j) {
      const size_t i = k - p + j;
      const double denom = knots[i + p - r + 1] - knots[i];
      const double a = denom > 0 ? (t - knots[i]) / denom : 0.0;
      px[j] = (1 - a) * px[j - 1] + a * px[j];
      py[j] = (1 - a) * py[j - 1] + a * py[j];
      pz[j] = (1 - a) * pz[j - 1] + a * pz[j];
      pw[j] = (1 - a) * pw[j - 1] + a * pw[j];
    }
  }
  const double w = pw[p] != 0 ? pw[p] : 1.0;
  return {px[p] / w, py[p] / w, pz[p] / w};
}

void appendNurbs(std::vector<Vec2>& out, const NurbsCurve& curve, double tolerance,
                 size_t maxPoints) {
  const size_t n = curve.control.size();
  const int p = curve.degree;
  // Samples per span from the control polygon's length over the tolerance: a loose but
  // safe bound on how much each span can curve.
  double polygon = 0;
  for (size_t i = 1; i < n; ++i) {
    const Vec3 d = curve.control[i] - curve.control[i - 1];
    polygon += std::hypot(d.x, d.y);
  }
  size_t spans = 0;
  for (size_t i = p; i < n; ++i)
    if (curve.knots[i + 1] > curve.knots[i]) ++spans;
  if (spans == 0) return;
  const double tol = tolerance > 0 ? tolerance : 1e-3;
  double perSpan = std::sqrt(polygon / tol) * 2.0 / static_cast<double>(spans);
  perSpan = std::clamp(perSpan, 4.0, 256.0);
  size_t per = static_cast<size_t>(perSpan);
  if (per * spans + 1 > maxPoints) per = std::max<size_t>(1, (maxPoints - 1) / spans);
  bool first = true;
  for (size_t i = p; i < n; ++i) {
    const double a = curve.knots[i], b = curve.knots[i + 1];
    if (!(b > a)) continue;
    for (size_t s = first ? 0 : 1; s <= per; ++s) {
      const Vec3 q = curve.evaluate(a + (b - a) * static_cast<double>(s) / per);
      out.push_back({q.x, q.y});
    }
    first = false;
  }
}

namespace {

// Values of the degree-p basis functions that are non-zero at u within knot span s
// (knots[s] <= u < knots[s+1]): N[0..p] for the functions s-p .. s.
void basisFunctions(const std::vector<double>& knots, size_t s, double u, int p, double* N) {
  double left[4], right[4];
  N[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = u - knots[s + 1 - j];
    right[j] = knots[s + j] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double denom = right[r + 1] + left[j - r];
      const double t = denom != 0 ? N[r] / denom : 0.0;
      N[r] = saved + right[r + 1] * t;
      saved = left[j - r] * t;
    }
    N[j] = saved;
  }
}

}  // namespace

NurbsCurve interpolateCubic(const std::vector<Vec3>& fit, Vec3 startTangent, Vec3 endTangent) {
  NurbsCurve c;
  c.degree = 3;
  std::vector<Vec3> q;
  q.reserve(fit.size());
  for (const Vec3& p : fit) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return c;
    if (q.empty() || length(p - q.back()) > 1e-12 * (1.0 + length(p))) q.push_back(p);
  }
  if (q.size() < 2) return c;
  const size_t n = q.size() - 1;  // last fit point index; n + 3 control points
  // Knots: four at 0, the running chord length at each inner fit point, four at the end.
  std::vector<double>& U = c.knots;
  U.assign(4, 0.0);
  double run = 0.0;
  for (size_t k = 1; k < n; ++k) U.push_back(run += length(q[k] - q[k - 1]));
  run += length(q[n] - q[n - 1]);
  U.insert(U.end(), 4, run);
  if (!(run > 0) || !std::isfinite(run)) return NurbsCurve{};

  // Control points P0 .. Pn+2: P0 and Pn+2 are the end fit points; P1 .. Pn+1 solve a
  // tridiagonal system: an end condition in the first and last rows, and C(u_k) = Q_k for
  // each inner fit point in between (at a simple knot three basis functions are non-zero).
  const size_t m = n + 1;
  std::vector<double> sub(m, 0.0), diag(m, 0.0), sup(m, 0.0);
  std::vector<Vec3> rhs(m);
  const Vec3 P0 = q[0], Pe = q[n];
  auto unit = [](Vec3 v, Vec3& out) {
    const double l = length(v);
    if (!(l > 0) || !std::isfinite(l)) return false;
    out = v * (1.0 / l);
    return true;
  };
  // Derivatives of a clamped cubic at its ends: C'(0) = 3 (P1 - P0) / a with
  // a = U[4] - U[1]; C''(0) = 0 when (P2 - P1) / b = (P1 - P0) / a with b = U[5] - U[2].
  {
    const double a = U[4] - U[1], b = U[5] - U[2];
    Vec3 t;
    if (unit(startTangent, t)) {
      diag[0] = 1.0;
      rhs[0] = P0 + t * (a / 3.0);
    } else {
      diag[0] = -(1.0 / a + 1.0 / b);
      sup[0] = 1.0 / b;
      rhs[0] = P0 * (-1.0 / a);
    }
  }
  {
    const size_t L = U.size() - 1;  // U[L] is the last knot
    const double a = U[L - 1] - U[L - 4], b = U[L - 2] - U[L - 5];
    Vec3 t;
    if (unit(endTangent, t)) {
      diag[m - 1] = 1.0;
      rhs[m - 1] = Pe - t * (a / 3.0);
    } else {
      diag[m - 1] = -(1.0 / a + 1.0 / b);
      sub[m - 1] = 1.0 / b;
      rhs[m - 1] = Pe * (-1.0 / a);
    }
  }
  for (size_t k = 1; k < n; ++k) {
    double N[4];
    basisFunctions(U, k + 3, U[k + 3], 3, N);  // functions k .. k+3; N[3] is 0 here
    sub[k] = N[0];
    diag[k] = N[1];
    sup[k] = N[2];
    rhs[k] = q[k];
  }
  // Thomas algorithm: the collocation rows are totally positive and the end rows
  // diagonally dominant, so elimination without pivoting is stable.
  for (size_t i = 1; i < m; ++i) {
    if (diag[i - 1] == 0) return NurbsCurve{};
    const double w = sub[i] / diag[i - 1];
    diag[i] -= w * sup[i - 1];
    rhs[i] = rhs[i] - rhs[i - 1] * w;
  }
  std::vector<Vec3> x(m);
  if (diag[m - 1] == 0) return NurbsCurve{};
  x[m - 1] = rhs[m - 1] * (1.0 / diag[m - 1]);
  for (size_t i = m - 1; i-- > 0;) x[i] = (rhs[i] - x[i + 1] * sup[i]) * (1.0 / diag[i]);
  c.control.reserve(n + 3);
  c.control.push_back(P0);
  c.control.insert(c.control.end(), x.begin(), x.end());
  c.control.push_back(Pe);
  for (const Vec3& p : c.control)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return NurbsCurve{};
  return c;
}

}  // namespace render
