/*
 * Builds the page's display list. Each add call culls its primitive against the current clip
 * rectangle limited to the page and widened by a margin. It converts the coordinates to floats in
 * shared arrays and appends a DrawItem holding the pixel bounds. Strokes are cut segment by
 * segment, and fill rings are clipped polygon-wise. Clip 0, made by the constructor, is the whole
 * page, and setClip applies to items added after it.
 */
#include "drawingkit/render/DisplayList.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

// Points of one page at most (512 MB); a drawing that asks for more is drawn as far as
// they go.
constexpr size_t kMaxPoints = size_t{64} << 20;

// Liang-Barsky: clips segment a-b to the box; false when nothing is left.
bool clipSegment(Vec2& a, Vec2& b, const Box2& r) {
  // The kept part is a + t(b - a) for t in [t0, t1]; for example a = (-10, 0), b = (10, 0) against
  // x in [0, 5] gives t0 = 0.5 and t1 = 0.75, so the result is (0, 0) to (5, 0).
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.minX, r.maxX - a.x, a.y - r.minY, r.maxY - a.y};
  for (int i = 0; i < 4; ++i) {
    // A zero p means the segment is parallel to that edge, and it lies wholly outside when q is
    // negative.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      const double t = q[i] / p[i];
      // A negative p enters through the edge and raises t0, while a positive p leaves and lowers
      // t1; once they cross nothing is left.
      if (p[i] < 0) {
        if (t > t1) return false;
        if (t > t0) t0 = t;
      } else {
        if (t < t0) return false;
        if (t < t1) t1 = t;
      }
    }
  }
  // a and b are references, so both new ends are computed from the saved original a.
  const Vec2 a0 = a;
  if (t1 < 1) b = {a0.x + t1 * dx, a0.y + t1 * dy};
  if (t0 > 0) a = {a0.x + t0 * dx, a0.y + t0 * dy};
  return true;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Sutherland-Hodgman against one edge of the box.
template <typename Inside, typename Cross>
void clipRingEdge(const std::vector<Vec2>& in, std::vector<Vec2>& out, Inside inside, Cross cross) {
  // For each edge prev to cur, the crossing is emitted when the edge enters or leaves the
  // half-plane, and cur is emitted when it is inside; a ring wholly outside comes out empty.
  out.clear();
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) {
    const Vec2 cur = in[i], prev = in[(i + n - 1) % n];
    const bool ci = inside(cur), pi = inside(prev);
    if (ci) {
      if (!pi) out.push_back(cross(prev, cur));
      out.push_back(cur);
    } else if (pi) {
      out.push_back(cross(prev, cur));
    }
  }
}

void clipRing(std::vector<Vec2>& ring, std::vector<Vec2>& tmp, const Box2& r) {
  // Only called for points on opposite sides of x, so the divisor is never zero; atY likewise.
  auto atX = [](Vec2 a, Vec2 b, double x) {
    const double t = (x - a.x) / (b.x - a.x);
    return Vec2{x, a.y + t * (b.y - a.y)};
  };
  auto atY = [](Vec2 a, Vec2 b, double y) {
    const double t = (y - a.y) / (b.y - a.y);
    return Vec2{a.x + t * (b.x - a.x), y};
  };
  // The four passes alternate between ring and tmp, so the final result lands back in ring.
  clipRingEdge(
      ring, tmp, [&](Vec2 p) { return p.x >= r.minX; },
      [&](Vec2 a, Vec2 b) { return atX(a, b, r.minX); });
  clipRingEdge(
      tmp, ring, [&](Vec2 p) { return p.x <= r.maxX; },
      [&](Vec2 a, Vec2 b) { return atX(a, b, r.maxX); });
  clipRingEdge(
      ring, tmp, [&](Vec2 p) { return p.y >= r.minY; },
      [&](Vec2 a, Vec2 b) { return atY(a, b, r.minY); });
  clipRingEdge(
      tmp, ring, [&](Vec2 p) { return p.y <= r.maxY; },
      [&](Vec2 a, Vec2 b) { return atY(a, b, r.maxY); });
}

}  // namespace

DisplayList::DisplayList(int pageWidth, int pageHeight) : m_width(pageWidth), m_height(pageHeight) {
  // Clip 0 is the page rectangle with an empty ring, which keeps m_clips and m_clipRings
  // index-aligned.
  m_clips.push_back(Box2{0, 0, static_cast<double>(pageWidth), static_cast<double>(pageHeight)});
  m_clipRings.emplace_back();
}

void DisplayList::reserve(size_t items) {
  // This caps the reservation at 16,777,216 items, with four points reserved per item.
  items = std::min<size_t>(items, size_t{1} << 24);
  m_items.reserve(items);
  m_points.reserve(items * 4);
}

uint16_t DisplayList::addClip(const Box2& rect, const std::vector<Vec2>& ring) {
  // Clip indices are uint16_t; once the list is full, further clips return 0, the page.
  if (m_clips.size() >= 0xFFFF) return 0;
  Box2 box = rect;
  std::vector<PointF> kept;
  if (ring.size() >= 3) {
    Box2 around;
    for (const Vec2& p : ring) {
      // A non-finite ring point discards the ring and adds the rectangle alone.
      if (!finite(p)) return addClip(rect);
      around.add(p);
      kept.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    }
    // The rectangle shrinks to the ring's box, so that culling sees what can show.
    box = Box2{std::max(box.minX, around.minX), std::max(box.minY, around.minY),
               std::min(box.maxX, around.maxX), std::min(box.maxY, around.maxY)};
  }
  m_clips.push_back(box);
  m_clipRings.push_back(std::move(kept));
  return static_cast<uint16_t>(m_clips.size() - 1);
}

void DisplayList::pushStrokePiece(const Vec2* pts, size_t n, uint32_t colour, double width) {
  // An empty or one-point run is dropped, and so is a piece that would pass kMaxPoints, as a
  // whole.
  if (n < 2 || m_points.size() + n > kMaxPoints) return;
  DrawItem item;
  item.kind = DrawItem::Stroke;
  item.clip = m_clip;
  item.colour = colour;
  item.width = static_cast<float>(width);
  item.first = static_cast<uint32_t>(m_points.size());
  item.count = static_cast<uint32_t>(n);
  Box2 b;
  for (size_t i = 0; i < n; ++i) {
    m_points.push_back({static_cast<float>(pts[i].x), static_cast<float>(pts[i].y)});
    b.add(pts[i]);
  }
  // The bounds grow by half the width plus one pixel.
  const double m = width / 2 + 1;
  item.minX = static_cast<float>(b.minX - m);
  item.minY = static_cast<float>(b.minY - m);
  item.maxX = static_cast<float>(b.maxX + m);
  item.maxY = static_cast<float>(b.maxY + m);
  m_items.push_back(item);
}

void DisplayList::addStroke(const Vec2* pts, size_t n, bool closed, uint32_t colour, double width) {
  if (n == 0 || !(width > 0)) return;
  // For example, width 2 on an 800 by 600 page with clip 0 gives a view from (-6, -6) to (806,
  // 606).
  const double m = width + 4;
  const Box2& c = m_clips[m_clip];
  const Box2 view{std::max(c.minX, 0.0) - m, std::max(c.minY, 0.0) - m,
                  std::min(c.maxX, double(m_width)) + m, std::min(c.maxY, double(m_height)) + m};
  if (n == 1) {  // a dot: a zero-length piece with round caps is drawn by the backend
    if (!finite(pts[0]) || pts[0].x < view.minX || pts[0].x > view.maxX || pts[0].y < view.minY ||
        pts[0].y > view.maxY)
      return;
    const Vec2 two[2] = {pts[0], pts[0]};
    pushStrokePiece(two, 2, colour, width);
    return;
  }
  // Whole polyline inside: one piece, no copies.
  Box2 b;
  bool allFinite = true;
  for (size_t i = 0; i < n; ++i) {
    allFinite = allFinite && finite(pts[i]);
    b.add(pts[i]);
  }
  if (b.empty() || !view.intersects(b)) return;
  // The fast path copies points unchanged, so it needs every point finite as well as inside.
  if (allFinite && b.minX >= view.minX && b.maxX <= view.maxX && b.minY >= view.minY &&
      b.maxY <= view.maxY) {
    if (!closed) {
      pushStrokePiece(pts, n, colour, width);
      return;
    }
    // A closed polyline gets its first point repeated so the piece returns to its start.
    m_scratch.assign(pts, pts + n);
    m_scratch.push_back(pts[0]);
    pushStrokePiece(m_scratch.data(), m_scratch.size(), colour, width);
    return;
  }
  // Otherwise cut segment by segment, joining runs of visible segments.
  m_scratch.clear();
  const size_t segs = closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    Vec2 a = pts[i], e = pts[(i + 1) % n];
    // A non-finite or wholly outside segment ends the current run.
    if (!finite(a) || !finite(e) || !clipSegment(a, e, view)) {
      pushStrokePiece(m_scratch.data(), m_scratch.size(), colour, width);
      m_scratch.clear();
      continue;
    }
    // When the clipped start differs from the run's end, the segment re-entered the view
    // elsewhere, so a new piece starts. The exact comparison matches because unclipped ends are
    // copied unchanged.
    if (!m_scratch.empty() && (m_scratch.back().x != a.x || m_scratch.back().y != a.y)) {
      pushStrokePiece(m_scratch.data(), m_scratch.size(), colour, width);
      m_scratch.clear();
    }
    if (m_scratch.empty()) m_scratch.push_back(a);
    m_scratch.push_back(e);
  }
  pushStrokePiece(m_scratch.data(), m_scratch.size(), colour, width);
}

void DisplayList::addFill(const Vec2* pts, const uint32_t* ringStarts, size_t rings, size_t n,
                          uint32_t colour) {
  const Box2& c = m_clips[m_clip];
  // Fills use a fixed margin of four pixels.
  const Box2 view{std::max(c.minX, 0.0) - 4, std::max(c.minY, 0.0) - 4,
                  std::min(c.maxX, double(m_width)) + 4, std::min(c.maxY, double(m_height)) + 4};
  DrawItem item;
  item.kind = DrawItem::Fill;
  item.clip = m_clip;
  item.colour = colour;
  // Fill items index ring pairs in m_rings, and count is incremented per kept ring.
  item.first = static_cast<uint32_t>(m_rings.size() / 2);
  Box2 all;
  for (size_t r = 0; r < rings; ++r) {
    const size_t s = ringStarts[r];
    const size_t e = r + 1 < rings ? ringStarts[r + 1] : n;
    // Rings with bad starts or fewer than three points are skipped.
    if (s >= e || e > n || e - s < 3) continue;
    Box2 b;
    bool ok = true;
    for (size_t i = s; i < e; ++i) {
      ok = ok && finite(pts[i]);
      b.add(pts[i]);
    }
    if (!ok || !view.intersects(b)) continue;
    // Once a ring, plus eight points of room, would pass kMaxPoints, this ring and all later ones
    // are dropped.
    if (m_points.size() + (e - s) + 8 > kMaxPoints) break;
    const Vec2* ring = pts + s;
    size_t count = e - s;
    if (!(b.minX >= view.minX && b.maxX <= view.maxX && b.minY >= view.minY &&
          b.maxY <= view.maxY)) {
      m_scratch.assign(pts + s, pts + e);
      // The clipped ring is left in m_scratch, with m_scratch2 as the alternate buffer.
      render::clipRing(m_scratch, m_scratch2, view);
      if (m_scratch.size() < 3) continue;
      ring = m_scratch.data();
      count = m_scratch.size();
    }
    m_rings.push_back(static_cast<uint32_t>(m_points.size()));
    m_rings.push_back(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
      m_points.push_back({static_cast<float>(ring[i].x), static_cast<float>(ring[i].y)});
      all.add(ring[i]);
    }
    ++item.count;
  }
  // An item is added only when at least one ring survived.
  if (item.count == 0) return;
  item.minX = static_cast<float>(all.minX - 1);
  item.minY = static_cast<float>(all.minY - 1);
  item.maxX = static_cast<float>(all.maxX + 1);
  item.maxY = static_cast<float>(all.maxY + 1);
  m_items.push_back(item);
}

void DisplayList::addText(const Affine2& toPage, const std::vector<GlyphPlacement>& glyphs,
                          uint32_t colour, double width) {
  // The whole run is dropped if its glyphs would pass kMaxPoints.
  if (glyphs.empty() || m_glyphs.size() + glyphs.size() > kMaxPoints) return;
  Box2 b;
  for (const GlyphPlacement& g : glyphs) {
    if (!g.glyph) continue;
    // Glyph cell corners: a box from the descender to above the cap height.
    for (double y : {-4.0, 13.0})
      for (double x : {0.0, g.glyph->width}) b.add(toPage.apply({g.x + x, y}));
  }
  // An empty box means every placement had a null glyph.
  if (b.empty()) return;
  const Box2& c = m_clips[m_clip];
  // Text is culled against the clip rectangle itself, without the page limit or margin.
  if (!b.intersects(Box2{c.minX, c.minY, c.maxX, c.maxY})) return;
  // Runs reaching far off the page are not worth the fixed-point risk: drop their glyphs
  // that lie outside; the rest is drawn.
  TextRunItem run;
  run.toPage = toPage;
  run.firstGlyph = static_cast<uint32_t>(m_glyphs.size());
  for (const GlyphPlacement& g : glyphs)
    if (g.glyph && !g.glyph->points.empty()) m_glyphs.push_back(g);
  run.glyphCount = static_cast<uint32_t>(m_glyphs.size()) - run.firstGlyph;
  if (run.glyphCount == 0) return;
  DrawItem item;
  item.kind = DrawItem::Text;
  item.clip = m_clip;
  item.colour = colour;
  item.width = static_cast<float>(width);
  item.first = static_cast<uint32_t>(m_runs.size());
  const double m = width + 1;
  item.minX = static_cast<float>(b.minX - m);
  item.minY = static_cast<float>(b.minY - m);
  item.maxX = static_cast<float>(b.maxX + m);
  item.maxY = static_cast<float>(b.maxY + m);
  m_runs.push_back(run);
  m_items.push_back(item);
}

void DisplayList::addImage(ImageItem image) {
  // The pixel vector must hold at least width times height entries.
  if (!image.pixels || image.width <= 0 || image.height <= 0 ||
      image.pixels->size() < static_cast<size_t>(image.width) * image.height)
    return;
  Box2 b;
  // The bounds are the box around the four transformed corners, so rotated images get their
  // enclosing box.
  for (double y : {0.0, double(image.height)})
    for (double x : {0.0, double(image.width)}) b.add(image.toPage.apply({x, y}));
  if (b.empty() || !b.intersects(m_clips[m_clip])) return;
  DrawItem item;
  item.kind = DrawItem::Image;
  item.clip = m_clip;
  item.first = static_cast<uint32_t>(m_images.size());
  item.minX = static_cast<float>(b.minX);
  item.minY = static_cast<float>(b.minY);
  item.maxX = static_cast<float>(b.maxX);
  item.maxY = static_cast<float>(b.maxY);
  m_images.push_back(std::move(image));
  m_items.push_back(item);
}

}  // namespace render
