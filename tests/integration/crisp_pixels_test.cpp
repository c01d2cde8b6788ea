// Pages drawn without blended pixels, read back from the written TIFF files: lines one
// pixel wide in their own colour, unbroken at one bit per pixel, and no colour on a page
// that the drawing does not hold.
#include "integration/Fixtures.h"
#include "integration/RunProgram.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A 100 x 100 frame in colour 7 around what each test adds. On a 300 x 300 page the model
// view leaves a 3-pixel margin, so the frame lies on whole pixel coordinates: world (x, y)
// is page (3 + 2.94 x, 297 - 2.94 y).
DxfWriter framed() {
  DxfWriter dxf;
  dxf.line(0, 0, 100, 0, 7)
      .line(100, 0, 100, 100, 7)
      .line(100, 100, 0, 100, 7)
      .line(0, 100, 0, 0, 7);
  return dxf;
}
double pageX(double x) { return 3 + 2.94 * x; }
double pageY(double y) { return 297 - 2.94 * y; }

TiffPage convert(const DxfWriter& dxf, std::vector<std::string> extra) {
  TempTree tree;
  tree.folder("out");
  dxf.save(tree.path() + "/page.dxf");
  std::vector<std::string> args = {
      "-i", tree.path() + "/page.dxf", "-o", tree.path("out"), "-w", "300", "-h", "300"};
  args.insert(args.end(), extra.begin(), extra.end());
  EXPECT_EQ(runConverter(args), 1);
  std::vector<TiffPage> pages = readTiff(tree.path("out") + "/page.tif");
  return pages.size() == 1 ? pages[0] : TiffPage{};
}

TEST(CrispPixels, AFrameOnWholePixelsIsOnePixelWideInItsColour) {
  const TiffPage page = convert(framed(), {});
  ASSERT_EQ(page.width, 300u);
  const Rgb black{0, 0, 0}, white{255, 255, 255};
  // Across each side, on a line through the middle: white, then one black pixel, then
  // white again.
  auto runsAcross = [&](bool vertical, int from, int to, int at) {
    std::vector<std::pair<int, Rgb>> changes;
    for (int i = std::max(from, 0); i <= std::min(to, 299); ++i) {
      const Rgb c = vertical ? page.at(at, i) : page.at(i, at);
      if (c != white) changes.push_back({i, c});
    }
    return changes;
  };
  for (bool vertical : {false, true}) {
    for (int edge : {3, 297}) {
      const auto ink = runsAcross(vertical, edge - 3, edge + 3, 150);
      ASSERT_EQ(ink.size(), 1u) << (vertical ? "row " : "column ") << edge << ": at "
                                << (ink.empty() ? -1 : ink[0].first) << " and "
                                << (ink.size() > 1 ? ink[1].first : -1);
      EXPECT_NEAR(ink[0].first, edge, 1);
      EXPECT_EQ(ink[0].second, black);
    }
  }
  std::set<std::tuple<int, int, int>> colours;
  for (const Rgb& c : page.pixels) colours.insert({c.r, c.g, c.b});
  EXPECT_EQ(colours.size(), 2u) << "only black and white";
}

TEST(CrispPixels, CircleAndDiagonalAtOneBitWithGroup4HaveNoGaps) {
  DxfWriter dxf = framed();
  dxf.circle(50, 50, 30.3, 1).line(7.1, 12.3, 91.7, 71.9, 1).line(20, 95, 23, 5, 3);
  const TiffPage page = convert(dxf, {"-b", "1", "-c", "group4"});
  ASSERT_EQ(page.width, 300u);
  EXPECT_EQ(page.bitsPerSample, 1);
  EXPECT_EQ(page.compression, 4);
  auto blackNear = [&](double wx, double wy) {
    const int x = static_cast<int>(std::floor(pageX(wx))),
              y = static_cast<int>(std::floor(pageY(wy)));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (page.at(x + dx, y + dy) == Rgb{0, 0, 0}) return true;
    return false;
  };
  for (int i = 0; i < 2000; ++i) {
    const double a = i * 2 * M_PI / 2000;
    EXPECT_TRUE(blackNear(50 + 30.3 * std::cos(a), 50 + 30.3 * std::sin(a))) << "circle at " << i;
  }
  for (int i = 0; i <= 1000; ++i) {
    const double t = i / 1000.0;
    EXPECT_TRUE(blackNear(7.1 + t * 84.6, 12.3 + t * 59.6)) << "diagonal at " << t;
    EXPECT_TRUE(blackNear(20 + t * 3, 95 - t * 90)) << "steep line at " << t;
  }
}

TEST(CrispPixels, APageHoldsOnlyTheDrawingsColoursAndTheBackground) {
  // Lines, a circle, text, a solid hatch and a wide polyline in five colours.
  DxfWriter dxf;
  dxf.line(0, 0, 100, 0, 7)
      .line(100, 0, 100, 100, 7)
      .line(100, 100, 0, 100, 7)
      .line(0, 100, 0, 0, 7);
  dxf.circle(40, 60, 17.3, 1).line(3.3, 97.1, 96.2, 41.7, 1);
  dxf.solidHatch(10, 10, 30, 30, 5).solidHatch(12.5, 31.7, 14.1, 33.3, 5);
  dxf.text(55, 10, 9.7, "Crisp text", 3);
  dxf.widePolyline({{60, 80}, {95, 92.3}, {70, 97}}, 2.1, 6);
  dxf.widePolyline({{60, 50}, {95, 52.7}}, 0.2, 6);
  for (bool dark : {false, true}) {
    const TiffPage page =
        convert(dxf, dark ? std::vector<std::string>{"-d", "000000"} : std::vector<std::string>{});
    ASSERT_EQ(page.width, 300u);
    const int fg = dark ? 255 : 0, bg = 255 - fg;
    const std::set<std::tuple<int, int, int>> allowed = {{bg, bg, bg}, {fg, fg, fg}, {255, 0, 0},
                                                         {0, 0, 255},  {0, 255, 0},  {255, 0, 255}};
    std::set<std::tuple<int, int, int>> seen;
    for (const Rgb& c : page.pixels) seen.insert({c.r, c.g, c.b});
    for (const auto& c : seen)
      EXPECT_TRUE(allowed.count(c)) << std::get<0>(c) << "," << std::get<1>(c) << ","
                                    << std::get<2>(c) << (dark ? " on black" : " on white");
    EXPECT_EQ(seen.size(), allowed.size()) << "every colour drawn";
  }
}

}  // namespace
