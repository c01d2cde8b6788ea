/*
 * Draws into the band by turning page coordinates into pixel indices with pixelOf, then passing
 * each pixel through plot. plot tests the page-pixel clip rectangle, the band and the optional
 * mask before it writes. segment sets both end pixels, then walks the major axis one pixel at a
 * time. It walks only the part that can reach the band, and it uses the colour and clip set
 * beforehand.
 */
#include "drawingkit/render/Hairlines.h"

#include <algorithm>
#include <cmath>

namespace render {

namespace {
constexpr double kSnap = 1.0 / 256;  // page coordinates this close below a whole number snap up
}

int HairlineRasterizer::pixelOf(double v) {
  // Example: 2.999 + 1/256 floors to 3, while 2.99 floors to 2. The clamp keeps huge values within
  // int range before the cast.
  return static_cast<int>(std::floor(std::clamp(v + kSnap, -1e9, 1e9)));
}

void HairlineRasterizer::setColour(uint32_t bgr) {
  // Swaps the red and blue bytes: 0x000000FF (red as 0x00BBGGRR) becomes 0x00FF0000.
  m_rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

void HairlineRasterizer::setClip(const Box2& b) {
  // Pixel i is inside when its centre i + 0.5 lies in [min, max).
  auto lo = [](double v) { return static_cast<int>(std::clamp(std::ceil(v - 0.5), -1e9, 1e9)); };
  // Example: minX 10.2 gives ceil(9.7) = 10, and pixel 10 has its centre at 10.5, inside. maxX
  // 20.5 gives an exclusive 20, so pixel 19 (centre 19.5) is the last one drawn.
  m_clipX0 = lo(b.minX);
  m_clipY0 = lo(b.minY);
  m_clipX1 = lo(b.maxX);
  m_clipY1 = lo(b.maxY);
}

void HairlineRasterizer::clearClip() {
  // Unlike setClip, this also drops the mask.
  m_clipX0 = m_clipY0 = -(1 << 30);
  m_clipX1 = m_clipY1 = 1 << 30;
  m_mask = nullptr;
}

inline void HairlineRasterizer::plot(int x, int y) {
  // The clip is in page pixels; only after it passes is the pixel made band-relative.
  if (x < m_clipX0 || x >= m_clipX1 || y < m_clipY0 || y >= m_clipY1) return;
  x -= m_left;
  y -= m_top;
  if (x < 0 || x >= m_width || y < 0 || y >= m_rows) return;
  if (m_mask && !m_mask[static_cast<size_t>(y) * m_maskStride + x]) return;
  // One 32-bit store with no blending; the pixel takes the line colour outright.
  reinterpret_cast<uint32_t*>(m_data + static_cast<size_t>(y) * m_stride)[x] = m_rgb;
}

void HairlineRasterizer::dot(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  plot(pixelOf(x), pixelOf(y));
}

void HairlineRasterizer::segment(double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  // The end pixels are set whatever the pixel-centre rule says, so a segment shorter than a pixel
  // still shows.
  dot(x0, y0);
  dot(x1, y1);
  const bool xMajor = std::fabs(dx) >= std::fabs(dy);
  // Along the major axis u, across it v.
  const double u0 = xMajor ? x0 : y0, v0 = xMajor ? y0 : x0;
  const double u1 = xMajor ? x1 : y1, v1 = xMajor ? y1 : x1;
  const double du = u1 - u0;
  // Both ends map to the same major coordinate, so the end dots already cover the segment.
  if (du == 0) return;
  const double slope = (v1 - v0) / du;
  const double vLo = std::min(v0, v1), vHi = std::max(v0, v1);
  // Pixels whose centre (i + 0.5) lies between the ends, in the band only.
  double first = std::ceil(std::min(u0, u1) - 0.5), last = std::floor(std::max(u0, u1) - 0.5);
  // The walk is limited to the band plus one pixel on each side.
  const double bandLo = (xMajor ? m_left : m_top) - 1.0;
  const double bandHi = (xMajor ? m_left + m_width : m_top + m_rows) + 1.0;
  first = std::max(first, bandLo);
  last = std::min(last, bandHi);
  // Across the major axis the band limits the range too (rows for x-major lines).
  const double crossLo = (xMajor ? m_top : m_left) - 2.0;
  const double crossHi = (xMajor ? m_top + m_rows : m_left + m_width) + 2.0;
  // A segment lying wholly outside the band's cross range, with two pixels to spare, needs nothing
  // beyond the end dots.
  if (vHi < crossLo || vLo > crossHi) return;
  if (slope != 0) {
    // Solving v = crossLo and v = crossHi for u narrows the walk of a long shallow line to the
    // stretch that crosses the band.
    const double ua = u0 + (crossLo - v0) / slope, ub = u0 + (crossHi - v0) / slope;
    first = std::max(first, std::floor(std::min(ua, ub)) - 1);
    last = std::min(last, std::ceil(std::max(ua, ub)) + 1);
  }
  // The negated test also returns when first or last is NaN.
  if (!(first <= last)) return;
  for (double u = first; u <= last; u += 1) {
    // v is sampled at the pixel centre u + 0.5, and clamped to the ends' range so that it never
    // overshoots past an end.
    const double v = std::clamp(v0 + slope * (u + 0.5 - u0), vLo, vHi);
    const int iu = static_cast<int>(u), iv = pixelOf(v);
    if (xMajor)
      plot(iu, iv);
    else
      plot(iv, iu);
  }
}

void HairlineRasterizer::polyline(const PointF* pts, uint32_t count) {
  // A lone point is drawn as a dot, and zero points draw nothing; each shared vertex is plotted by
  // both segments that meet there.
  if (count == 1) dot(pts[0].x, pts[0].y);
  for (uint32_t i = 1; i < count; ++i) segment(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
}

}  // namespace render
