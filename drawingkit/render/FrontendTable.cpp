// Tables whose drawing holds no block for them: laid out from their own rows, columns
// and cells, as a CAD program rebuilds them. A merged cell spans the cells it covers and
// draws no borders inside itself.
#include <algorithm>
#include <cmath>
#include <vector>

#include "drawingkit/render/Frontend.h"

namespace render {

void Frontend::drawTable(const DbInsert& e, const Context& ctx, const Style& s) {
  const DbTableLayout& t = *e.table;
  const size_t rows = t.rowHeights.size(), cols = t.columnWidths.size();
  if (rows == 0 || cols == 0 || t.cells.size() != rows * cols) return;
  // Where each row and column starts, along the table's down (or up) and across.
  std::vector<double> rowAt(rows + 1, 0.0), colAt(cols + 1, 0.0);
  for (size_t r = 0; r < rows; ++r) rowAt[r + 1] = rowAt[r] + t.rowHeights[r];
  for (size_t c = 0; c < cols; ++c) colAt[c + 1] = colAt[c] + t.columnWidths[c];

  const Mat3x4 ocs = e.extrusion.isZAxis()
                         ? Mat3x4()
                         : Mat3x4::ocsToWorld({e.extrusion.x, e.extrusion.y, e.extrusion.z});
  const Vec3 origin{e.position.x, e.position.y, e.position.z};
  const Vec3 x{std::cos(e.rotation), std::sin(e.rotation), 0};
  // Rows go down from the insertion point (its top left corner), or up when they flow up.
  const Vec3 down = Vec3{x.y, -x.x, 0} * (t.flowsUp ? -1.0 : 1.0);
  auto world = [&](double across, double along) {
    return ocs.apply(origin + x * across + down * along);
  };
  auto page = [&](double across, double along) { return ctx.toPage.apply(world(across, along)); };
  auto edge = [&](double a0, double d0, double a1, double d1) {
    const Vec2 p[2] = {page(a0, d0), page(a1, d1)};
    polyline(p, 2, false, s);
  };

  // Which cell holds each grid cell: itself, or the merged cell that covers it.
  std::vector<size_t> owner(rows * cols);
  for (size_t i = 0; i < owner.size(); ++i) owner[i] = i;
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c) {
      const DbTableLayout::Cell& cell = t.cells[r * cols + c];
      if (cell.covered || (cell.spanRows <= 1 && cell.spanColumns <= 1)) continue;
      const size_t r1 = std::min(rows, r + static_cast<size_t>(cell.spanRows));
      const size_t c1 = std::min(cols, c + static_cast<size_t>(cell.spanColumns));
      for (size_t rr = r; rr < r1; ++rr)
        for (size_t cc = c; cc < c1; ++cc) owner[rr * cols + cc] = r * cols + c;
    }
  auto ownerOf = [&](size_t r, size_t c) { return owner[r * cols + c]; };

  // Borders: each grid edge once, unless both sides belong to one (merged) cell or the
  // cells beside it hide it.
  for (size_t r = 0; r <= rows; ++r)
    for (size_t c = 0; c < cols; ++c) {
      const size_t above = r > 0 ? ownerOf(r - 1, c) : SIZE_MAX;
      const size_t below = r < rows ? ownerOf(r, c) : SIZE_MAX;
      if (above == below) continue;
      const bool shown = (above == SIZE_MAX || t.cells[above].bottomBorder) &&
                         (below == SIZE_MAX || t.cells[below].topBorder);
      if (shown) edge(colAt[c], rowAt[r], colAt[c + 1], rowAt[r]);
    }
  for (size_t c = 0; c <= cols; ++c)
    for (size_t r = 0; r < rows; ++r) {
      const size_t left = c > 0 ? ownerOf(r, c - 1) : SIZE_MAX;
      const size_t right = c < cols ? ownerOf(r, c) : SIZE_MAX;
      if (left == right) continue;
      const bool shown = (left == SIZE_MAX || t.cells[left].rightBorder) &&
                         (right == SIZE_MAX || t.cells[right].leftBorder);
      if (shown) edge(colAt[c], rowAt[r], colAt[c], rowAt[r + 1]);
    }

  // Cell text, placed by its alignment inside the cell's margins and wrapped to its width.
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c) {
      const size_t i = r * cols + c;
      const DbTableLayout::Cell& cell = t.cells[i];
      if (owner[i] != i || cell.covered || cell.text.empty()) continue;
      const size_t r1 = std::min(rows, r + static_cast<size_t>(std::max(1, cell.spanRows)));
      const size_t c1 = std::min(cols, c + static_cast<size_t>(std::max(1, cell.spanColumns)));
      const double left = colAt[c] + t.horizontalMargin, right = colAt[c1] - t.horizontalMargin;
      const double top = rowAt[r] + t.verticalMargin, bottom = rowAt[r1] - t.verticalMargin;
      int align = cell.alignment >= 1 && cell.alignment <= 9 ? cell.alignment : t.alignment;
      if (align < 1 || align > 9) align = 2;
      const int column = (align - 1) % 3, line = (align - 1) / 3;
      const double across = column == 0 ? left : column == 1 ? (left + right) / 2 : right;
      double along = line == 0 ? top : line == 1 ? (top + bottom) / 2 : bottom;
      // Rows flowing up turn the cell over: its top is the side further along.
      if (t.flowsUp && line != 1) along = line == 0 ? bottom : top;
      DbMText m;
      m.text = cell.text;
      const Vec3 at = world(across, along);
      m.location = {at.x, at.y, at.z};
      const Vec3 xw = ocs.apply(origin + x) - ocs.apply(origin);
      m.xDirection = {xw.x, xw.y, xw.z};
      m.height = cell.textHeight > 0 ? cell.textHeight : t.textHeight;
      m.width = std::max(0.0, right - left);
      m.attachment = static_cast<int16_t>(align);
      m.style = cell.textStyle ? cell.textStyle
                : t.textStyle  ? t.textStyle
                               : m_db.findTextStyle("Standard");
      m.layer = e.layer;
      m.color = e.color;
      drawMText(m, ctx, s);
    }
}

}  // namespace render
