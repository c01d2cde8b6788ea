#pragma once
// What the frontend hands its decomposed primitives to: the page's display list when
// drawing, or a bounds collector when measuring what a space draws.
#include <cstdint>
#include <vector>

#include "drawingkit/render/DisplayList.h"

namespace render {

class PrimitiveSink {
 public:
  virtual ~PrimitiveSink() = default;
  virtual void stroke(const Vec2* pts, size_t n, bool closed, uint32_t colour, double width) = 0;
  virtual void fill(const Vec2* pts, const uint32_t* ringStarts, size_t rings, size_t n,
                    uint32_t colour) = 0;
  virtual void text(const Affine2& toPage, const std::vector<GlyphPlacement>& glyphs,
                    uint32_t colour, double width) = 0;
  virtual void image(ImageItem image) = 0;
  // True while only the extent of the geometry matters (no dashes, no hatch patterns,
  // no infinite lines).
  virtual bool measuring() const { return false; }
  // The page area (sink coordinates) that can show anything; used to clip infinite lines.
  virtual Box2 visibleArea() const = 0;
  // Told when something without bounds (a construction line, a ray) is drawn.
  virtual void unbounded() {}
};

// Draws into a display list.
class DisplayListSink : public PrimitiveSink {
 public:
  explicit DisplayListSink(DisplayList& list) : m_list(list) {}
  void stroke(const Vec2* pts, size_t n, bool closed, uint32_t colour, double width) override {
    m_list.addStroke(pts, n, closed, colour, width);
  }
  void fill(const Vec2* pts, const uint32_t* ringStarts, size_t rings, size_t n,
            uint32_t colour) override {
    m_list.addFill(pts, ringStarts, rings, n, colour);
  }
  void text(const Affine2& toPage, const std::vector<GlyphPlacement>& glyphs, uint32_t colour,
            double width) override {
    m_list.addText(toPage, glyphs, colour, width);
  }
  void image(ImageItem image) override { m_list.addImage(std::move(image)); }
  Box2 visibleArea() const override {
    const Box2& c = m_list.clips()[m_list.clip()];
    return Box2{std::max(c.minX, 0.0), std::max(c.minY, 0.0),
                std::min(c.maxX, double(m_list.pageWidth())),
                std::min(c.maxY, double(m_list.pageHeight()))};
  }

 private:
  DisplayList& m_list;
};

// Collects the bounding box of everything drawn.
class BoundsSink : public PrimitiveSink {
 public:
  void stroke(const Vec2* pts, size_t n, bool, uint32_t, double) override {
    for (size_t i = 0; i < n; ++i) box.add(pts[i]);
  }
  void fill(const Vec2* pts, const uint32_t*, size_t, size_t n, uint32_t) override {
    for (size_t i = 0; i < n; ++i) box.add(pts[i]);
  }
  void text(const Affine2& toPage, const std::vector<GlyphPlacement>& glyphs, uint32_t,
            double) override {
    for (const GlyphPlacement& g : glyphs) {
      if (!g.glyph) continue;
      for (const Vec2& p : g.glyph->points) box.add(toPage.apply({p.x + g.x, p.y}));
    }
  }
  void image(ImageItem img) override {
    for (double y : {0.0, double(img.height)})
      for (double x : {0.0, double(img.width)}) box.add(img.toPage.apply({x, y}));
  }
  bool measuring() const override { return true; }
  Box2 visibleArea() const override { return Box2{}; }
  void unbounded() override { hasUnbounded = true; }

  Box2 box;
  bool hasUnbounded = false;
};

}  // namespace render
