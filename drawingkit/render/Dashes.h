#pragma once
// Linetype dash application: cuts a polyline into the visible pieces of a dash pattern.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drawingkit/render/Geometry.h"

namespace render {

// Pattern elements in drawing units: a positive length is a dash, a negative one a gap,
// 0 a dot. The pattern starts afresh at the first point and runs on across vertices.
struct DashPattern {
  std::vector<double> elements;
  double total() const;  // sum of absolute lengths
};

// Visible pieces as polylines: points, with the index of each piece's first point.
struct DashedPieces {
  std::vector<Vec2> points;
  std::vector<uint32_t> starts;
  void clear() {
    points.clear();
    starts.clear();
  }
};

// Applies the pattern, lengths multiplied by scale, to the polyline (closed adds the
// segment back to the first point). A dot becomes a piece of dotLength. Returns false
// and leaves out empty when the pattern cannot be applied: no elements, a total length
// that is not positive, or more than maxDashes repetitions of the pattern (the caller then
// draws the polyline solid, as a dense pattern looks solid anyway).
bool applyDashes(const Vec2* pts, size_t count, bool closed, const DashPattern& pattern,
                 double scale, double dotLength, size_t maxDashes, DashedPieces& out);

}  // namespace render
