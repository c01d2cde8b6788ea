#pragma once
// One-pixel lines drawn straight into a band's 32-bit pixels (0x00RRGGBB per pixel), the
// fast path for the hairlines that make up most of a drawing. Drawn as a bitmap device
// draws them, without blending: every pixel is set to the line's colour or left alone.
// Along the major axis of each segment, the pixel in every column (or row) is the one
// whose centre lies nearest the line; the pixels holding the segment's ends are set too,
// so that consecutive segments and curves of many short chords never break.
#include <cstdint>

#include "drawingkit/render/DisplayList.h"

namespace render {

class HairlineRasterizer {
 public:
  // Pixels of a band: rows [top, top + rows) of the page, columns [left, left + width),
  // `stride` bytes apart.
  HairlineRasterizer(uint8_t* data, int stride, int width, int top, int rows, int left = 0)
      : m_data(data), m_stride(stride), m_width(width), m_top(top), m_rows(rows), m_left(left) {}

  void setColour(uint32_t bgr);  // 0x00BBGGRR
  // Only pixels whose centres lie in the box (page coordinates) are drawn.
  void setClip(const Box2& box);
  void clearClip();
  // Pixels that a clip of another shape admits: a mask of the band, one byte per pixel
  // (non-zero: drawn), rows `stride` bytes apart; null for none. The mask outlives the
  // drawing that uses it.
  void setMask(const uint8_t* mask, int stride) {
    m_mask = mask;
    m_maskStride = stride;
  }
  // A polyline in page coordinates.
  void polyline(const PointF* pts, uint32_t count);
  void segment(double x0, double y0, double x1, double y1);
  // The pixel that holds the page point.
  void dot(double x, double y);

  // The pixel index that holds a page coordinate: a coordinate a hair below a whole
  // number counts as that number, so that geometry on whole pixel coordinates takes the
  // same pixels whatever rounding its transforms left.
  static int pixelOf(double v);

 private:
  inline void plot(int x, int y);

  uint8_t* m_data;
  int m_stride, m_width, m_top, m_rows, m_left;
  int m_clipX0 = -(1 << 30), m_clipY0 = -(1 << 30), m_clipX1 = 1 << 30, m_clipY1 = 1 << 30;
  const uint8_t* m_mask = nullptr;
  int m_maskStride = 0;
  uint32_t m_rgb = 0;
};

}  // namespace render
