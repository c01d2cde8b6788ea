/*
 * Vectors with component-wise arithmetic, a 2D affine map that can be applied to points or
 * directions and composed, and a bounding box that grows from finite points. Affine2 products
 * compose maps right to left. Box2 starts inverted so that it reports empty until its first point
 * is added.
 */
#pragma once
// Small 2D/3D geometry types shared by the renderer's frontend and backend.
#include <cmath>

namespace render {

struct Vec2 {
  double x = 0, y = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
// The z component of the 3D cross product: positive when b turns counterclockwise from a.
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec2 a) { return std::hypot(a.x, a.y); }

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// 2D affine map: x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0.
struct Affine2 {
  // Brace initialisers give values in this declaration order (xx, yx, xy, yy, x0, y0), not in
  // matrix row order; rotation's {c, s, -s, c} relies on it.
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

  Vec2 apply(Vec2 p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
  // Leaves out the translation, for directions and differences of points.
  Vec2 applyVector(Vec2 v) const { return {xx * v.x + xy * v.y, yx * v.x + yy * v.y}; }
  double determinant() const { return xx * yy - xy * yx; }
  // Geometric mean of the axis scales: the factor by which lengths grow on average.
  double meanScale() const { return std::sqrt(std::fabs(determinant())); }

  static Affine2 translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static Affine2 scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine2 rotation(double a) {
    const double c = std::cos(a), s = std::sin(a);
    // x' = c*x - s*y, y' = s*x + c*y: a counterclockwise turn, so a = kPi/2 takes (1, 0) to (0,
    // 1).
    return {c, s, -s, c, 0, 0};
  }
};

// a * b: apply b first, then a.
inline Affine2 operator*(const Affine2& a, const Affine2& b) {
  Affine2 r;
  r.xx = a.xx * b.xx + a.xy * b.yx;
  r.yx = a.yx * b.xx + a.yy * b.yx;
  r.xy = a.xx * b.xy + a.xy * b.yy;
  r.yy = a.yx * b.xy + a.yy * b.yy;
  // b's translation passes through a's linear part before a's own translation is added.
  r.x0 = a.xx * b.x0 + a.xy * b.y0 + a.x0;
  r.y0 = a.yx * b.x0 + a.yy * b.y0 + a.y0;
  return r;
}

struct Box2 {
  // Inverted bounds keep empty() true until the first add, which then sets both min and max.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  bool empty() const { return minX > maxX || minY > maxY; }
  void add(Vec2 p) {
    // Points with NaN or infinite coordinates are ignored, so a box fed only those stays empty.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (p.x < minX) minX = p.x;
    if (p.x > maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y > maxY) maxY = p.y;
  }
  void add(const Box2& b) {
    // Since add keeps minima and maxima, the two opposite corners are enough to take in the whole
    // box.
    if (b.empty()) return;
    add(Vec2{b.minX, b.minY});
    add(Vec2{b.maxX, b.maxY});
  }
  bool intersects(const Box2& b) const {
    // Boxes that only touch at an edge count as intersecting; an empty box, with its inverted
    // bounds, fails the test against any box.
    return !(b.minX > maxX || b.maxX < minX || b.minY > maxY || b.maxY < minY);
  }
};

constexpr double kPi = 3.14159265358979323846;

}  // namespace render
