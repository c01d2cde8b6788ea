// Multilines: one line per element of the style along the vertices, each element in its
// own colour and linetype, with the style's end caps and fill.
#include <algorithm>
#include <cmath>

#include "drawingkit/render/Frontend.h"

namespace render {

void Frontend::drawMLine(const DbMLine& e, const Context& ctx, const Style& s) {
  const size_t n = e.vertices.size();
  if (n == 0) return;
  size_t elements = e.elements.size();
  for (const auto& v : e.vertices) elements = std::max(elements, v.offsets.size());
  if (elements == 0 || elements > 1024) return;
  const bool closed = (e.flags & 2) != 0;
  // The point of element i at vertex j, or none when the vertex gives no offset for it.
  auto pointOf = [&](size_t j, size_t i, Vec2& out) {
    const auto& v = e.vertices[j];
    if (i >= v.offsets.size() || !std::isfinite(v.offsets[i])) return false;
    const double d = v.offsets[i];
    out = ctx.toPage.apply(
        Vec3{v.point.x + v.miter.x * d, v.point.y + v.miter.y * d, v.point.z + v.miter.z * d});
    return true;
  };
  // The element with the smallest and the largest offset: the multiline's outer edges.
  size_t lo = 0, hi = 0;
  for (size_t i = 0; i < elements && i < e.vertices[0].offsets.size(); ++i) {
    if (e.vertices[0].offsets[i] < e.vertices[0].offsets[lo]) lo = i;
    if (e.vertices[0].offsets[i] > e.vertices[0].offsets[hi]) hi = i;
  }
  if ((e.styleFlags & 1) && !m_measuring) {  // fill between the outer edges
    m_pts.clear();
    Vec2 p;
    for (size_t j = 0; j < n; ++j)
      if (pointOf(j, lo, p)) m_pts.push_back(p);
    for (size_t j = n; j-- > 0;)
      if (pointOf(j, hi, p)) m_pts.push_back(p);
    if (m_pts.size() >= 3) {
      m_starts.assign(1, 0);
      Context plain = ctx;
      plain.byBlockColour = e.color;
      fillRings(m_pts, m_starts,
                e.fillColor.isByLayer() || e.fillColor.isByBlock()
                    ? s.colour
                    : colourOf(e.fillColor, effectiveLayer(e, ctx), plain));
    }
  }
  // Each element as a sub-entity with the element's colour and linetype.
  DbLine sub;
  sub.layer = e.layer;
  sub.lineweight = e.lineweight;
  sub.linetypeScale = e.linetypeScale;
  std::vector<Vec2> line;
  for (size_t i = 0; i < elements; ++i) {
    Style es = s;
    if (i < e.elements.size()) {
      sub.color = e.elements[i].color;
      if (sub.color.isByBlock()) sub.color = e.color;
      sub.linetype = e.elements[i].linetype ? e.elements[i].linetype : e.linetype;
      if (!resolve(sub, ctx, es)) continue;
    }
    line.clear();
    Vec2 p;
    for (size_t j = 0; j < n; ++j)
      if (pointOf(j, i, p)) line.push_back(p);
    if (line.size() >= 2) polyline(line, closed, es);
  }
  // End caps: a line across the outer edges at the start and at the end.
  if (!closed && n >= 2) {
    Vec2 a, b;
    if ((e.styleFlags & 16) && !(e.flags & 4) && pointOf(0, lo, a) && pointOf(0, hi, b)) {
      const Vec2 cap[2] = {a, b};
      polyline(cap, 2, false, s);
    }
    if ((e.styleFlags & 256) && !(e.flags & 8) && pointOf(n - 1, lo, a) && pointOf(n - 1, hi, b)) {
      const Vec2 cap[2] = {a, b};
      polyline(cap, 2, false, s);
    }
  }
}

}  // namespace render
