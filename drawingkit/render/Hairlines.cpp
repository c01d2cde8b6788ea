#include "drawingkit/render/Hairlines.h"

#include <algorithm>
#include <cmath>

namespace render {

void HairlineRasterizer::setColour(uint32_t bgr) {
  r_ = bgr & 0xFF;
  g_ = (bgr >> 8) & 0xFF;
  b_ = (bgr >> 16) & 0xFF;
}

void HairlineRasterizer::setClip(const Box2& b) {
  auto lo = [](double v) { return static_cast<int>(std::clamp(std::ceil(v - 0.5), -1.0, 1e9)); };
  clipX0_ = lo(b.minX);
  clipY0_ = lo(b.minY);
  clipX1_ = lo(b.maxX);
  clipY1_ = lo(b.maxY);
}

void HairlineRasterizer::clearClip() {
  clipX0_ = clipY0_ = 0;
  clipX1_ = clipY1_ = 1 << 30;
}

inline void HairlineRasterizer::blend(int x, int y, double a) {
  if (x < clipX0_ || x >= clipX1_ || y < clipY0_ || y >= clipY1_) return;
  y -= top_;
  if (x < 0 || x >= width_ || y < 0 || y >= rows_ || !(a > 0)) return;
  const int w = a >= 1 ? 256 : static_cast<int>(a * 256 + 0.5);
  uint32_t* p = reinterpret_cast<uint32_t*>(data_ + static_cast<size_t>(y) * stride_) + x;
  const uint32_t v = *p;
  const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  const int nr = r + (((static_cast<int>(r_) - r) * w) >> 8);
  const int ng = g + (((static_cast<int>(g_) - g) * w) >> 8);
  const int nb = b + (((static_cast<int>(b_) - b) * w) >> 8);
  *p = (static_cast<uint32_t>(nr) << 16) | (static_cast<uint32_t>(ng) << 8) | static_cast<uint32_t>(nb);
}

void HairlineRasterizer::segment(double x0, double y0, double x1, double y1) {
  // Pixel centres at integer coordinates.
  x0 -= 0.5;
  y0 -= 0.5;
  x1 -= 0.5;
  y1 -= 0.5;
  const double dx = x1 - x0, dy = y1 - y0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  // Work along the major axis u, minor axis v.
  double u0 = xMajor ? x0 : y0, v0 = xMajor ? y0 : x0;
  double u1 = xMajor ? x1 : y1;
  const double du = u1 - u0, dv = xMajor ? dy : dx;
  if (du == 0) return;
  const double slope = dv / du;
  const double weight = std::sqrt(1 + slope * slope);
  // Centres covered: [u0, u1) in the direction of travel, so that a joint is drawn once.
  double first, last;
  if (du > 0) {
    first = std::ceil(u0);
    last = std::ceil(u1) - 1;
  } else {
    first = std::floor(u1) + 1;
    last = std::floor(u0);
  }
  // Only the part that reaches this band (and the page's columns).
  const double vLo = (xMajor ? top_ : 0) - 1.0, vHi = (xMajor ? top_ + rows_ : width_) + 0.0;
  const double uLo = xMajor ? -1.0 : top_ - 1.0, uHi = xMajor ? width_ + 0.0 : top_ + rows_ + 0.0;
  first = std::max(first, uLo);
  last = std::min(last, uHi);
  if (slope != 0) {
    const double ua = u0 + (vLo - v0) / slope, ub = u0 + (vHi - v0) / slope;
    first = std::max(first, std::floor(std::min(ua, ub)));
    last = std::min(last, std::ceil(std::max(ua, ub)));
  } else if (v0 < vLo || v0 > vHi) {
    return;
  }
  if (first > last) return;
  for (double u = first; u <= last; u += 1) {
    const double v = v0 + slope * (u - u0);
    const double fl = std::floor(v);
    const double f = v - fl;
    const int iu = static_cast<int>(u), iv = static_cast<int>(fl);
    if (xMajor) {
      blend(iu, iv, (1 - f) * weight);
      blend(iu, iv + 1, f * weight);
    } else {
      blend(iv, iu, (1 - f) * weight);
      blend(iv + 1, iu, f * weight);
    }
  }
}

void HairlineRasterizer::polyline(const PointF* pts, uint32_t count) {
  if (count < 2) return;
  double total = 0;
  for (uint32_t i = 1; i < count && total < 1.5; ++i)
    total += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
  if (total < 1.5) {
    // Too short to cross pixel centres reliably: one pixel of matching weight.
    const double mx = (pts[0].x + pts[count - 1].x) / 2, my = (pts[0].y + pts[count - 1].y) / 2;
    blend(static_cast<int>(std::floor(mx)), static_cast<int>(std::floor(my)), std::max(0.35, total));
    return;
  }
  for (uint32_t i = 1; i < count; ++i)
    segment(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
}

}  // namespace render
