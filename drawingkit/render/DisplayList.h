#pragma once
// The seam between the renderer's frontend and its backend: a list of primitives in page
// pixel coordinates (x to the right, y downward, origin at the page's top-left corner).
// The frontend fills it once per page; the backend replays it for every band.
#include <cstdint>
#include <memory>
#include <vector>

#include "drawingkit/render/Geometry.h"
#include "drawingkit/render/StrokeFont.h"

namespace render {

struct PointF {
  float x, y;
};

struct DrawItem {
  enum Kind : uint8_t { Stroke, Fill, Text, Image };
  Kind kind = Stroke;
  uint16_t clip = 0;    // index into DisplayList::clips; 0 is the whole page
  uint32_t colour = 0;  // 0x00BBGGRR
  float width = 1.0f;   // stroke width in pixels (strokes and text)
  uint32_t first = 0;   // Stroke: first point; Fill: first ring; Text: run; Image: image
  uint32_t count = 0;   // Stroke: points; Fill: rings
  float minX = 0, minY = 0, maxX = 0, maxY = 0;  // pixels touched, width included
};

struct GlyphPlacement {
  const StrokeFont::Glyph* glyph;
  float x;  // offset along the run's baseline, font units
};

struct TextRunItem {
  Affine2 toPage;  // font units to page pixels
  uint32_t firstGlyph = 0, glyphCount = 0;
};

struct ImageItem {
  std::shared_ptr<const std::vector<uint32_t>> pixels;  // 0x00RRGGBB, rows top first
  int width = 0, height = 0;
  Affine2 toPage;  // image pixel corners to page pixels
  // The picture shows only inside these rings (page pixels, even-odd), or only outside
  // them when `clipInverted`; no rings show the whole picture. `clipStarts` gives where
  // each ring starts in `clip`; empty, `clip` is one ring.
  std::vector<Vec2> clip;
  std::vector<uint32_t> clipStarts;
  bool clipInverted = false;
};

class DisplayList {
 public:
  DisplayList(int pageWidth, int pageHeight);
  // Room for about that many primitives, so that a large drawing does not regrow the lists.
  void reserve(size_t items);

  int pageWidth() const { return m_width; }
  int pageHeight() const { return m_height; }

  // Clips for what follows (viewports): a rectangle, and within it the inside of a ring
  // (page coordinates, even-odd) when one is given. Returns the clip's index.
  uint16_t addClip(const Box2& rect, const std::vector<Vec2>& ring = {});
  void setClip(uint16_t clip) { m_clip = clip; }
  uint16_t clip() const { return m_clip; }

  // A polyline; the parts outside the page (plus a margin) are cut away first.
  void addStroke(const Vec2* pts, size_t n, bool closed, uint32_t colour, double width);
  // A set of rings filled with the even-odd rule; ringStarts index pts.
  void addFill(const Vec2* pts, const uint32_t* ringStarts, size_t rings, size_t n,
               uint32_t colour);
  void addText(const Affine2& toPage, const std::vector<GlyphPlacement>& glyphs, uint32_t colour,
               double width);
  void addImage(ImageItem image);

  const std::vector<DrawItem>& items() const { return m_items; }
  const std::vector<PointF>& points() const { return m_points; }
  const std::vector<uint32_t>& ringStarts() const { return m_rings; }  // pairs: first, count
  const std::vector<TextRunItem>& textRuns() const { return m_runs; }
  const std::vector<GlyphPlacement>& glyphs() const { return m_glyphs; }
  const std::vector<ImageItem>& images() const { return m_images; }
  const std::vector<Box2>& clips() const { return m_clips; }
  // The ring of a clip; empty for a plain rectangle.
  const std::vector<PointF>& clipRing(uint16_t clip) const { return m_clipRings[clip]; }

 private:
  void pushStrokePiece(const Vec2* pts, size_t n, uint32_t colour, double width);

  int m_width, m_height;
  uint16_t m_clip = 0;
  std::vector<DrawItem> m_items;
  std::vector<PointF> m_points;
  std::vector<uint32_t> m_rings;
  std::vector<TextRunItem> m_runs;
  std::vector<GlyphPlacement> m_glyphs;
  std::vector<ImageItem> m_images;
  std::vector<Box2> m_clips;
  std::vector<std::vector<PointF>> m_clipRings;
  std::vector<Vec2> m_scratch, m_scratch2;
};

}  // namespace render
