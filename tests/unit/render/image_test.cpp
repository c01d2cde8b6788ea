// IMAGE and WIPEOUT on the page: pixels from memory or from a file found by the search,
// placed by the pixel vectors, clipped by the boundary, adjusted, or the frame alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "drawingkit/render/ExRasterModule.h"
#include "driver/PictureDecoder.h"
#include "unit/render/PageFixture.h"

namespace {

constexpr uint32_t kCell[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};  // 0xRRGGBB

// A 2 x 2 picture: red, green on the top row; blue, yellow below.
std::shared_ptr<DbRasterPixels> quad() {
  auto p = std::make_shared<DbRasterPixels>();
  p->width = p->height = 2;
  p->pixels.assign(kCell, kCell + 4);
  return p;
}

// A 24-bit BMP of the picture.
void writeBmp(const std::string& path, const DbRasterPixels& p) {
  const int stride = (p.width * 3 + 3) & ~3;
  const uint32_t size = 54 + stride * p.height;
  std::string b(size, '\0');
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, p.width, 4);
  put(22, p.height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.pixels[(p.height - 1 - y) * p.width + x];
      put(54 + y * stride + 3 * x, v, 3);  // blue, green, red
    }
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// An image of 2 x 2 pixels, each 10 units square, its lower-left corner at (10, 10).
DbImage* addImage(PageFixture& d) {
  auto e = std::make_unique<DbImage>(DbEntityType::Image);
  e->origin = {10, 10, 0};
  e->uVector = {10, 0, 0};
  e->vVector = {0, 10, 0};
  e->sizePixels = {2, 2};
  e->displayFlags = 7;
  return d.add(std::move(e));
}

uint32_t at(const render::BgrRaster& r, double wx, double wy, double scale = 2) {
  return r.pixelFromTop(int(wx * scale), r.height() - 1 - int(wy * scale));
}

TEST(Image, PixelsLandAtTheirPlaceFromMemoryOrFile) {
  ExRasterModule::setPictureDecoder(&decodePictureFile);
  const std::string dir = testing::TempDir() + "/image_test";
  std::filesystem::create_directories(dir);
  writeBmp(dir + "/quad.bmp", *quad());
  struct Case {
    const char* how;
    std::string path;  // empty: pixels held in memory
  } cases[] = {{"memory", ""},
               {"stored path", dir + "/quad.bmp"},
               {"drawing's folder", "C:\\elsewhere\\QUAD.bmp"}};
  for (const Case& c : cases) {
    PageFixture d;
    d.db->setFilename(OdString::fromUtf8(dir + "/drawing.dxf"));
    DbImage* img = addImage(d);
    if (c.path.empty())
      img->pixels = quad();
    else
      img->imagePath = c.path;
    if (c.path.find("QUAD") != std::string::npos) img->imagePath = "C:\\elsewhere\\quad.bmp";
    const auto r = d.page(80, 80, 2);
    EXPECT_EQ(at(r, 15, 25), kCell[0]) << c.how;  // top left
    EXPECT_EQ(at(r, 25, 25), kCell[1]) << c.how;
    EXPECT_EQ(at(r, 15, 15), kCell[2]) << c.how;
    EXPECT_EQ(at(r, 25, 15), kCell[3]) << c.how;
    EXPECT_EQ(at(r, 5, 15), 0xFFFFFFu) << c.how;   // left of it
    EXPECT_EQ(at(r, 15, 32), 0xFFFFFFu) << c.how;  // above it
  }
}

TEST(Image, ClipBoundaryAndInvertedClip) {
  for (bool inverted : {false, true}) {
    PageFixture d;
    DbImage* img = addImage(d);
    img->pixels = quad();
    // A triangle over the lower-left half (pixel coordinates, y down from the top).
    img->clipping = true;
    img->clipType = 2;
    img->clipInverted = inverted;
    img->clipVertices = {{-0.5, -0.5}, {-0.5, 1.5}, {1.5, 1.5}};
    const auto r = d.page(80, 80, 2);
    const uint32_t inside = at(r, 13, 14), outside = at(r, 27, 26);
    EXPECT_EQ(inside, inverted ? 0xFFFFFFu : kCell[2]);
    EXPECT_EQ(outside, inverted ? kCell[1] : 0xFFFFFFu);
  }
}

TEST(Image, AdjustmentsAndAMissingFileAndWipeout) {
  PageFixture d;
  DbImage* img = addImage(d);
  img->pixels = quad();
  img->fade = 100;  // wholly faded into the white page
  EXPECT_EQ(at(d.page(80, 80, 2), 15, 25), 0xFFFFFFu);
  img->fade = 0;
  img->brightness = 100;  // red at full brightness goes white
  EXPECT_EQ(at(d.page(80, 80, 2), 15, 25), 0xFFFFFFu);
  img->brightness = 0;
  EXPECT_EQ(at(d.page(80, 80, 2), 15, 25), 0x000000u);

  PageFixture missing;
  DbImage* m = addImage(missing);
  m->imagePath = "/nowhere/picture.png";
  const auto r = missing.page(80, 80, 2);
  EXPECT_EQ(r.pixelFromTop(20, 79 - 30), 0x000000u);  // the frame's left edge at x = 10
  EXPECT_EQ(at(r, 15, 25), 0xFFFFFFu);                // nothing inside

  // A wipeout over a filled square hides it.
  PageFixture w;
  auto solid = std::make_unique<DbSolid>(DbEntityType::Solid);
  solid->corners = {OdGePoint3d{0, 0, 0}, OdGePoint3d{40, 0, 0}, OdGePoint3d{0, 40, 0},
                    OdGePoint3d{40, 40, 0}};
  w.add(std::move(solid));
  auto wipe = std::make_unique<DbImage>(DbEntityType::Wipeout);
  wipe->origin = {10, 10, 0};
  wipe->uVector = {20, 0, 0};
  wipe->vVector = {0, 20, 0};
  wipe->sizePixels = {1, 1};
  w.add(std::move(wipe));
  const auto wr = w.page(80, 80, 2);
  EXPECT_EQ(at(wr, 20, 20), 0xFFFFFFu);
  EXPECT_EQ(at(wr, 5, 5), 0x000000u);
}

}  // namespace
