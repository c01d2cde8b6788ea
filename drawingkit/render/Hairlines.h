#pragma once
// One-pixel antialiased lines drawn straight into a band's 32-bit pixels (0x00RRGGBB per
// pixel), the fast path for the hairlines that make up most of a drawing. Coverage per
// pixel follows the area a one-pixel-wide line covers: each column (or row) of the major
// axis shares the line's crossing length between the two pixels nearest to it.
#include <cstdint>

#include "drawingkit/render/DisplayList.h"

namespace render {

class HairlineRasterizer {
 public:
  // Pixels of a band: rows [top, top + rows) of the page, `stride` bytes apart.
  HairlineRasterizer(uint8_t* data, int stride, int width, int top, int rows)
      : data_(data), stride_(stride), width_(width), top_(top), rows_(rows) {}

  void setColour(uint32_t bgr);  // 0x00BBGGRR
  // Only pixels whose centres lie in the box (page coordinates) are drawn.
  void setClip(const Box2& box);
  void clearClip();
  // A polyline in page coordinates; consecutive segments share their vertices so that no
  // pixel is drawn twice at a joint.
  void polyline(const PointF* pts, uint32_t count);
  void segment(double x0, double y0, double x1, double y1);

 private:
  inline void blend(int x, int y, double a);

  uint8_t* data_;
  int stride_, width_, top_, rows_;
  int clipX0_ = 0, clipY0_ = 0, clipX1_ = 1 << 30, clipY1_ = 1 << 30;  // half-open
  uint32_t r_ = 0, g_ = 0, b_ = 0;
};

}  // namespace render
