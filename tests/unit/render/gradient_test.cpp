// Gradient hatches change colour along their direction; FILLMODE off leaves outlines.
#include <gtest/gtest.h>

#include <cmath>

#include "unit/render/PageFixture.h"

namespace {

DbHatch* square(PageFixture& d, double x0, double y0, double x1, double y1) {
  auto h = std::make_unique<DbHatch>();
  DbHatchLoop loop;
  loop.flags = 2;
  for (auto p : {OdGePoint3d{x0, y0, 0}, OdGePoint3d{x1, y0, 0}, OdGePoint3d{x1, y1, 0},
                 OdGePoint3d{x0, y1, 0}}) {
    DbPolylineVertex v;
    v.point = p;
    loop.vertices.push_back(v);
  }
  h->loops.push_back(loop);
  h->solidFill = true;
  return d.add(std::move(h));
}

DbHatch* gradient(PageFixture& d, const char* name, double angle) {
  DbHatch* h = square(d, 10, 10, 90, 50);
  h->isGradient = true;
  h->gradientName = name;
  h->gradientAngle = angle;
  h->gradientColors = {OdCmColor::byIndex(1), OdCmColor::byIndex(5)};  // red to blue
  return h;
}

int red(uint32_t rgb) { return (rgb >> 16) & 0xFF; }
int blue(uint32_t rgb) { return rgb & 0xFF; }

// 2 pixels per unit on a 200 x 120 page.
uint32_t at(const render::BgrRaster& r, double wx, double wy) {
  return r.pixelFromTop(int(wx * 2), int(120 - wy * 2));
}

TEST(Gradient, ChangesColourAlongItsDirection) {
  struct Case {
    const char* name;
    double angle;
    bool alongX;  // the direction of change
  } cases[] = {{"LINEAR", 0, true}, {"LINEAR", M_PI / 2, false}, {"linear", M_PI, true}};
  for (const Case& c : cases) {
    PageFixture d;
    gradient(d, c.name, c.angle);
    const auto r = d.page(200, 120, 2);
    // From one edge to the other the colour runs from red to blue (or back), steadily.
    std::vector<uint32_t> line;
    for (double t = 12; t <= (c.alongX ? 88 : 48); t += 2)
      line.push_back(c.alongX ? at(r, t, 30) : at(r, 50, t));
    const bool reversed = c.angle == M_PI;
    const uint32_t first = line.front(), last = line.back();
    EXPECT_GT(reversed ? blue(first) : red(first), 200) << c.name << " " << c.angle;
    EXPECT_GT(reversed ? red(last) : blue(last), 200) << c.name << " " << c.angle;
    for (size_t i = 1; i < line.size(); ++i) {
      EXPECT_TRUE(reversed ? red(line[i]) >= red(line[i - 1]) : red(line[i]) <= red(line[i - 1]))
          << c.name << " step " << i;
      EXPECT_EQ(line[i] & 0x00FF00, 0u);  // only red and blue mixed
    }
    // Across the direction the colour stays the same.
    EXPECT_EQ(c.alongX ? at(r, 50, 15) : at(r, 15, 30), c.alongX ? at(r, 50, 45) : at(r, 85, 30));
    EXPECT_EQ(at(r, 5, 5), 0xFFFFFFu);  // nothing outside the boundary
  }
  // A spherical gradient: the second colour at the centre, the first towards the corners.
  PageFixture s;
  gradient(s, "SPHERICAL", 0);
  const auto rs = s.page(200, 120, 2);
  EXPECT_GT(blue(at(rs, 50, 30)), 240);
  EXPECT_GT(red(at(rs, 11, 11)), 200);
}

TEST(Gradient, FillModeOffLeavesOutlines) {
  for (bool isGradient : {false, true}) {
    PageFixture d;
    d.db->header().fillmode = 0;
    DbHatch* h = isGradient ? gradient(d, "LINEAR", 0) : square(d, 10, 10, 90, 50);
    h->color = OdCmColor::byIndex(3);
    const auto r = d.page(200, 120, 2);
    EXPECT_EQ(at(r, 50, 30), 0xFFFFFFu) << isGradient;
    EXPECT_NE(r.pixelFromTop(100, int(120 - 2 * 10)) & 0xFFFFFF, 0xFFFFFFu) << isGradient;
  }
}

}  // namespace
