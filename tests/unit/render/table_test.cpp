// Tables without their block: borders on the grid of their row heights and column
// widths, merged cells whole, cell text where its alignment puts it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "unit/render/PageFixture.h"

namespace {

// Ink pixels in a world rectangle of a page at 2 pixels per unit, 120 pixels high.
int inkIn(const render::BgrRaster& r, double x0, double y0, double x1, double y1) {
  int n = 0;
  for (int py = 0; py < r.height(); ++py)
    for (int px = 0; px < r.width(); ++px) {
      const double wx = (px + 0.5) / 2, wy = (120 - py - 0.5) / 2;
      if (wx >= x0 && wx <= x1 && wy >= y0 && wy <= y1 && r.pixelFromTop(px, py) != 0xFFFFFF) ++n;
    }
  return n;
}

// Two rows (10 and 15 high) of three columns (20, 30, 20 wide) from (10, 50) down: the
// first row's first cell merged over two columns with "M" in its middle, the second
// row's "A" top left and "B" bottom right, the middle cell of that row without its
// bottom border.
TEST(TableWithoutBlock, GridMergedCellsAndAlignedText) {
  PageFixture p;
  auto ins = std::make_unique<DbInsert>();
  ins->position = {10, 50, 0};
  auto t = std::make_unique<DbTableLayout>();
  t->rowHeights = {10, 15};
  t->columnWidths = {20, 30, 20};
  t->cells.resize(6);
  t->textHeight = 4;
  t->horizontalMargin = t->verticalMargin = 1;
  t->cells[0].text = "M";
  t->cells[0].alignment = 5;
  t->cells[0].spanColumns = 2;
  t->cells[1].covered = true;
  t->cells[3].text = "A";
  t->cells[3].alignment = 1;
  t->cells[4].bottomBorder = false;
  t->cells[5].text = "B";
  t->cells[5].alignment = 9;
  ins->table = std::move(t);
  p.add(std::move(ins));
  const auto r = p.page(240, 120, 2);
  auto lineAt = [&](double x, double y) {
    return inkIn(r, x - 0.6, y - 0.6, x + 0.6, y + 0.6) > 0;
  };
  // The outline and the grid between the cells.
  for (auto [x, y] : {std::pair{45.0, 50.0},
                      {20.0, 25.0},
                      {70.0, 25.0},
                      {10.0, 45.0},
                      {10.0, 30.0},
                      {80.0, 45.0},
                      {80.0, 30.0},
                      {20.0, 40.0},
                      {45.0, 40.0},
                      {70.0, 40.0},
                      {30.0, 32.0},
                      {60.0, 32.0},
                      {60.0, 45.0}})
    EXPECT_TRUE(lineAt(x, y)) << x << ", " << y;
  // No border inside the merged cell, none where a cell hides its own.
  EXPECT_EQ(inkIn(r, 29.4, 41, 30.6, 49), 0);
  EXPECT_EQ(inkIn(r, 32, 24.4, 58, 25.6), 0);
  // "M" in the middle of the merged cell (x 10..60), not of its first column.
  EXPECT_GT(inkIn(r, 32, 43, 38, 47), 5);
  EXPECT_EQ(inkIn(r, 12, 41, 28, 49), 0);
  // "A" in the top left corner of its cell (x 10..30, y 25..40), inside the margin.
  EXPECT_GT(inkIn(r, 11, 35, 16, 39), 5);
  EXPECT_EQ(inkIn(r, 10.7, 26, 29, 34), 0);
  EXPECT_EQ(inkIn(r, 17, 35, 29, 39.3), 0);
  // "B" in the bottom right corner of its cell (x 60..80, y 25..40).
  EXPECT_GT(inkIn(r, 74, 26, 79, 30), 5);
  EXPECT_EQ(inkIn(r, 61, 31, 79, 39.3), 0);
}

// Rows that flow up stack from the insertion point upwards; a turned table turns its grid.
TEST(TableWithoutBlock, FlowUpAndDirection) {
  struct Case {
    bool up;
    double rotation;
    std::pair<double, double> inked, clear;
  } cases[] = {{false, 0, {30, 40}, {30, 60}},
               {true, 0, {30, 60}, {30, 40}},
               {false, M_PI / 2, {30, 60}, {60, 50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "up " << c.up << " rotation " << c.rotation);
    PageFixture p;
    auto ins = std::make_unique<DbInsert>();
    ins->position = {20, 50, 0};
    ins->rotation = c.rotation;
    auto t = std::make_unique<DbTableLayout>();
    t->rowHeights = {10};
    t->columnWidths = {20};
    t->cells.resize(1);
    t->flowsUp = c.up;
    ins->table = std::move(t);
    p.add(std::move(ins));
    const auto r = p.page(240, 120, 2);
    const auto [ix, iy] = c.inked;
    const auto [cx, cy] = c.clear;
    EXPECT_GT(inkIn(r, ix - 0.6, iy - 0.6, ix + 0.6, iy + 0.6), 0);
    EXPECT_EQ(inkIn(r, cx - 0.6, cy - 0.6, cx + 0.6, cy + 0.6), 0);
  }
}

}  // namespace
