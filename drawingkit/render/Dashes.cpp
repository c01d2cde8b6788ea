/*
 * Walks the polyline segment by segment, carrying the current pattern element and its remaining
 * length across vertices, and writes each visible dash into out as its own polyline piece, so a
 * dash that runs over a vertex keeps that vertex as a corner. Dots become short pieces of
 * dotLength centred on their position and aligned with the segment they fall on.
 */
#include "drawingkit/render/Dashes.h"

#include <cmath>

namespace render {

double DashPattern::total() const {
  double t = 0;
  for (double e : elements) t += std::fabs(e);
  return t;
}

bool applyDashes(const Vec2* pts, size_t count, bool closed, const DashPattern& pattern,
                 double scale, double dotLength, size_t maxDashes, DashedPieces& out) {
  out.clear();
  // The length of one repetition in drawing units; the negated comparison below also rejects a NaN
  // period.
  const double period = pattern.total() * std::fabs(scale);
  if (pattern.elements.empty() || !(period > 0) || !std::isfinite(period) || count < 2)
    return false;
  double pathLength = 0;
  const size_t segs = closed ? count : count - 1;
  for (size_t i = 0; i < segs; ++i) pathLength += length(pts[(i + 1) % count] - pts[i]);
  // pathLength / period is the number of repetitions; for example a path of 1000 with a period of
  // 0.01 gives 100000, above a maxDashes of 10000, so the function returns false with out already
  // cleared.
  if (!std::isfinite(pathLength) || pathLength / period > static_cast<double>(maxDashes))
    return false;

  const size_t m = pattern.elements.size();
  size_t element = 0;
  // The remaining length of the current element; the pattern starts at element 0 on the first
  // point with no offset.
  double left = std::fabs(pattern.elements[0]) * std::fabs(scale);  // of current element
  bool pieceOpen = false;

  auto isDash = [&](size_t e) { return pattern.elements[e] > 0; };
  auto isDot = [&](size_t e) { return pattern.elements[e] == 0; };
  auto openPiece = [&](Vec2 p) {
    out.starts.push_back(static_cast<uint32_t>(out.points.size()));
    out.points.push_back(p);
    pieceOpen = true;
  };
  auto addDot = [&](Vec2 p, Vec2 dir) {
    out.starts.push_back(static_cast<uint32_t>(out.points.size()));
    out.points.push_back(p - dir * (dotLength * 0.5));
    out.points.push_back(p + dir * (dotLength * 0.5));
  };

  for (size_t i = 0; i < segs; ++i) {
    const Vec2 a = pts[i], b = pts[(i + 1) % count];
    const double segLen = length(b - a);
    // A zero-length (or NaN) segment is skipped without touching the pattern state; its direction
    // would need a division by zero.
    if (!(segLen > 0)) continue;
    const Vec2 dir = (b - a) * (1.0 / segLen);
    double pos = 0;
    // This opens the dash of element 0 at the path's start; later dashes are opened where the
    // element before them ends.
    if (isDash(element) && !pieceOpen) openPiece(a);
    while (true) {
      // Zero-length elements (dots) are consumed at the current position.
      if (isDot(element)) {
        addDot(a + dir * pos, dir);
        element = (element + 1) % m;
        left = std::fabs(pattern.elements[element]) * std::fabs(scale);
        if (isDash(element)) openPiece(a + dir * pos);
        continue;
      }
      // The element runs past b: its remaining length carries into the next segment, and an open
      // dash gets b as a corner. The strict comparison lets an element that ends exactly at b
      // finish here, so the next element starts at b.
      if (pos + left > segLen) {
        left -= segLen - pos;
        if (pieceOpen) out.points.push_back(b);
        break;
      }
      pos += left;
      const Vec2 p = a + dir * pos;
      if (pieceOpen) {
        out.points.push_back(p);
        pieceOpen = false;
      }
      element = (element + 1) % m;
      left = std::fabs(pattern.elements[element]) * std::fabs(scale);
      if (isDash(element)) openPiece(p);
    }
  }
  // Drop a trailing piece without length: a dash that would start at the very end.
  if (!out.starts.empty()) {
    // The last piece is removed when all its points equal its first, as for a dash opened exactly
    // at the path's end.
    const size_t s = out.starts.back();
    bool zero = true;
    for (size_t i = s + 1; i < out.points.size() && zero; ++i)
      zero = out.points[i].x == out.points[s].x && out.points[i].y == out.points[s].y;
    if (!zero) return true;
    out.points.resize(out.starts.back());
    out.starts.pop_back();
  }
  return true;
}

}  // namespace render
