// Raster images: row sizes, row access and the row-by-row view.
#include <gtest/gtest.h>

#include "drawingkit/core/OdGiRasterImage.h"

namespace {

// A row is width times depth bits, rounded up to whole 4-byte words. For example, 5×24 is 120 bits
// or 15 bytes, rounded to 16. 33×1 is 33 bits or 5 bytes, rounded to 8. A zero width gives zero.
// The image buffer reports the same size.
TEST(RasterImage, ScanlineSizes) {
  struct Case {
    std::uint32_t width, depth, scanline;
  };
  const Case cases[] = {{5, 24, 16}, {4, 24, 12}, {1, 1, 4},  {33, 1, 8},
                        {3, 4, 4},   {9, 8, 12},  {0, 24, 0}, {3, 32, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(OdGiRasterImage::scanlineSizeFor(c.width, c.depth), c.scanline)
        << c.width << "x" << c.depth;
    auto r = OdGiRasterImageBuffer::createObject(c.width, 2, c.depth);
    EXPECT_EQ(r->rasterScanlineSize(), c.scanline);
  }
  // 0xFFFFFFFF pixels at 4 bytes each is 0x3FFFFFFFC bytes. That is already a multiple of 4 but
  // does not fit in 32 bits, so the size is computed in 64 bits.
  EXPECT_EQ(OdGiRasterImage::scanlineSizeFor(0xFFFFFFFFu, 32), 0x3FFFFFFFCull);
}

// Each row is 3 bytes, padded to 4. rasterScanlines copies rows 2 and 3 one after the other, so
// bytes 0 and 4 hold their first bytes, 12 and 13. A range past row 3 is refused, as is a start
// past the end even when the count is zero.
TEST(RasterImage, RowsPaletteAndResolution) {
  std::vector<std::uint8_t> palette(1024);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i);
  auto r = OdGiRasterImageBuffer::createObject(3, 4, 8, palette);
  EXPECT_EQ(r->rasterPaletteSize(), 1024u);
  std::vector<std::uint8_t> copy(1024);
  r->rasterPaletteData(copy.data());
  EXPECT_EQ(copy, palette);
  for (std::uint32_t y = 0; y < 4; ++y) r->scanline(y)[0] = static_cast<std::uint8_t>(10 + y);
  std::uint8_t rows[8] = {};
  r->rasterScanlines(rows, 2, 2);
  EXPECT_EQ(rows[0], 12);
  EXPECT_EQ(rows[4], 13);
  EXPECT_THROW(r->rasterScanlines(rows, 3, 2), OdError);
  EXPECT_THROW(r->rasterScanlines(rows, 5, 0), OdError);
  EXPECT_THROW(r->scanline(4), OdError);
  // The default resolution is 0 on both axes. The stored resolution is returned exactly as set,
  // including a negative value.
  double x = -1, y = -1;
  r->rasterDefaultResolution(x, y);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  r->setDefaultResolution(2.9, -2.9);
  r->rasterDefaultResolution(x, y);
  EXPECT_EQ(x, 2.9);
  EXPECT_EQ(y, -2.9);
}

// Two 24-bit pixels need 6 bytes, padded to 8, so byte 5 of row 1 is the last byte of its second
// pixel. The row view reports no single block of bits but copies the same rows. A null source
// image is refused.
TEST(RasterImage, RowViewHasNoBlockButTheSameRows) {
  auto r = OdGiRasterImageBuffer::createObject(2, 3, 24);
  r->scanline(1)[5] = 0x5A;
  auto rows = OdGiRasterImageRows::createObject(r);
  EXPECT_NE(r->rasterBits(), nullptr);
  EXPECT_EQ(rows->rasterBits(), nullptr);
  EXPECT_EQ(rows->rasterWidth(), 2u);
  EXPECT_EQ(rows->rasterHeight(), 3u);
  EXPECT_EQ(rows->rasterScanlineSize(), 8u);
  std::uint8_t row[8] = {};
  rows->rasterScanlines(row, 1, 1);
  EXPECT_EQ(row[5], 0x5A);
  EXPECT_THROW(OdGiRasterImageRows::createObject(OdGiRasterImagePtr()), OdError);
}

// Depths 7 and 0 are refused as invalid input. 0xFFFFFFFF pixels at depth 32 has a size
// scanlineSizeFor can compute but is refused as too large. A 5-byte palette for an 8-bit image is
// refused, whereas the 1024-byte one above was accepted.
TEST(RasterImage, RefusedSizesAndDepths) {
  struct Case {
    std::uint32_t width, height, depth;
    OdResult code;
  };
  const Case cases[] = {{10, 10, 7, eInvalidInput},
                        {10, 10, 0, eInvalidInput},
                        {0xFFFFFFFFu, 1, 32, eRasterTooLarge}};
  for (const auto& c : cases) {
    try {
      OdGiRasterImageBuffer::createObject(c.width, c.height, c.depth);
      ADD_FAILURE() << "accepted " << c.width << "x" << c.height << "x" << c.depth;
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), c.code);
    }
  }
  EXPECT_THROW(OdGiRasterImageBuffer::createObject(1, 1, 8, std::vector<std::uint8_t>(5)), OdError);
}

}  // namespace
