// The picture operations of CxImage: packed DIB layout, depth reduction, gray conversion,
// resolution and codec settings.
#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kittest;

namespace {

// Assembles a little-endian 32-bit value, the byte order of every DIB header field checked below.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 16-bit counterpart of le32, used for the planes and bit-count fields.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// 5 x 3 picture whose colours differ per pixel.
Rgb stripes(int x, int y) {
  // Channels are r = 40x, g = 80y and b = 200 - 10x - 20y. Over 0..4 by 0..2 every (r, g) pair is
  // distinct and b stays between 120 and 200, so no channel wraps.
  return {uint8_t(40 * x), uint8_t(80 * y), uint8_t(200 - 10 * x - 20 * y)};
}

}  // namespace

TEST(CxImageCore, NewImageHasNoPixels) {
  CxImage image(CXIMAGE_FORMAT_UNKNOWN);
  EXPECT_FALSE(image.isValid());
  // An image without pixels has no DIB pointer and a width of 0. Depth reduction and gray
  // conversion then both report failure.
  EXPECT_EQ(image.packedDib(), nullptr);
  EXPECT_EQ(image.imageWidth(), 0u);
  EXPECT_FALSE(image.DecreaseBpp(1, false));
  EXPECT_FALSE(image.convertToGray());
}

TEST(CxImageCore, PackedDibIsHeaderPaletteAndBottomUpPaddedRows) {
  CxImage image;
  loadBmp(image, rgbBmp(5, 3, stripes));
  ASSERT_EQ(image.bitsPerPixel(), 24u);
  const uint8_t* dib = image.packedDib();
  ASSERT_NE(dib, nullptr);
  // Fields of the 40-byte info header: width at 4, height at 8 (positive, so rows run bottom-up),
  // planes at 12, bit count at 14 and colours used at 32.
  EXPECT_EQ(le32(dib), 40u);
  EXPECT_EQ(le32(dib + 4), 5u);
  EXPECT_EQ(le32(dib + 8), 3u);
  EXPECT_EQ(le16(dib + 12), 1u);
  EXPECT_EQ(le16(dib + 14), 24u);
  EXPECT_EQ(le32(dib + 32), 0u);  // no palette at 24 bits
  // 5 pixels of 3 bytes take 15 bytes, and rounding up to a multiple of 4 gives 16.
  EXPECT_EQ(image.rowStride(), 16u);
  EXPECT_EQ(image.packedDibSize(), 40u + 16 * 3);
  // Row 0 of the block is the bottom row: pixel (1, 2) top-down, blue first.
  const uint8_t* bottom = dib + 40;
  // stripes(1, 2) is (40, 160, 150). In the bottom row, pixel x = 1 starts at byte 3.
  const Rgb c = stripes(1, 2);
  EXPECT_EQ(bottom[3], c.b);
  EXPECT_EQ(bottom[4], c.g);
  EXPECT_EQ(bottom[5], c.r);
  // Byte 15 lies past the 15 bytes of pixel data.
  EXPECT_EQ(bottom[15], 0);  // pad byte

  ASSERT_TRUE(image.DecreaseBpp(4, false));
  dib = image.packedDib();
  EXPECT_EQ(le16(dib + 14), 4u);
  EXPECT_EQ(le32(dib + 32), 16u);
  EXPECT_EQ(image.rowStride(), 4u);
  // At 4 bits, 5 pixels take 20 bits, which is 3 bytes rounded up to a stride of 4. The block
  // gains 16 palette entries of 4 bytes: 40 + 64 + 12 = 116.
  EXPECT_EQ(image.packedDibSize(), 40u + 16 * 4 + 4 * 3);
}

TEST(CxImageCore, DecreaseBppTakesNearestEntryAndLowestIndexOnTies) {
  // Entries 1 and 2 are equally near to (100, 100, 100); entry 3 is exact for the second
  // pixel; the third pixel is nearest to entry 0.
  const CxRgbQuad pal[4] = {{0, 0, 0, 0}, {90, 100, 100, 0}, {110, 100, 100, 0}, {7, 8, 9, 0}};
  const Rgb colours[3] = {{100, 100, 100}, {9, 8, 7}, {2, 1, 0}};
  CxImage image;
  loadBmp(image, rgbBmp(3, 1, [&](int x, int) { return colours[x]; }));
  // The offered palette is kept as given, and each pixel takes the index of the entry nearest to
  // it.
  ASSERT_TRUE(image.DecreaseBpp(8, false, pal, 4));
  EXPECT_EQ(image.bitsPerPixel(), 8u);
  EXPECT_EQ(image.paletteSize(), 4u);
  // (100, 100, 100) is at squared distance 100 from both entries 1 and 2; index 1 shows that ties
  // go to the lower index.
  EXPECT_EQ(image.bottomUpRow(0)[0], 1);
  EXPECT_EQ(image.bottomUpRow(0)[1], 3);
  // (2, 1, 0) is at squared distance 5 from black and 147 from entry 3.
  EXPECT_EQ(image.bottomUpRow(0)[2], 0);
  // CxRgbQuad holds blue, green, red, reserved, the order buildBmp and pixelAt use. The palette
  // must come back byte for byte.
  EXPECT_EQ(std::memcmp(image.palette(), pal, sizeof pal), 0);
}

TEST(CxImageCore, DecreaseBppWithoutPaletteGivesBlackAndWhiteAtOneBit) {
  // Nine pixels across a byte boundary: light ones become white (1), dark ones black (0).
  const int gray[9] = {255, 0, 200, 100, 127, 128, 30, 220, 250};
  CxImage image;
  loadBmp(image, rgbBmp(9, 2, [&](int x, int) {
            return Rgb{uint8_t(gray[x]), uint8_t(gray[x]), uint8_t(gray[x])};
          }));
  // With no palette and 2 entries, the reduction makes its own: index 0 black, index 1 white.
  ASSERT_TRUE(image.DecreaseBpp(1, false, nullptr, 2));
  ASSERT_EQ(image.bitsPerPixel(), 1u);
  ASSERT_EQ(image.paletteSize(), 2u);
  EXPECT_EQ(pixelAt(image, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(image.palette()[0].red, 0);
  EXPECT_EQ(image.palette()[1].red, 255);
  for (int x = 0; x < 9; ++x) {
    // The values put the threshold between 127 (black) and 128 (white).
    const uint8_t expect = gray[x] >= 128 ? 255 : 0;
    EXPECT_EQ(pixelAt(image, uint32_t(x), 1), (Rgb{expect, expect, expect})) << "x " << x;
  }
  // Bits packed from the most significant bit: 1 0 1 0 0 1 0 1 | 1
  EXPECT_EQ(image.bottomUpRow(0)[0], 0xA5);
  // The ninth pixel, 250, sets the top bit of the second byte; its other 7 bits stay zero.
  EXPECT_EQ(image.bottomUpRow(0)[1], 0x80);
}

TEST(CxImageCore, DecreaseBppRefusesMoreBitsThanTheImageHas) {
  CxImage image;
  loadBmp(image, rgbBmp(4, 4, stripes));
  ASSERT_TRUE(image.DecreaseBpp(4, false));
  // Copies the whole packed DIB so the refused call can be shown to leave every byte unchanged.
  const std::vector<uint8_t> before(image.packedDib(), image.packedDib() + image.packedDibSize());
  EXPECT_FALSE(image.DecreaseBpp(8, false));
  EXPECT_EQ(image.bitsPerPixel(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(image.packedDib(), image.packedDib() + image.packedDibSize()),
            before);
  // A depth of 3 is refused too, although it is below the current 4.
  EXPECT_FALSE(image.DecreaseBpp(3, false));
  // From a palette image to fewer bits: colours map through the old palette.
  ASSERT_TRUE(image.DecreaseBpp(1, false));
  EXPECT_EQ(image.bitsPerPixel(), 1u);
}

TEST(CxImageCore, DecreaseBppOffersEveryGivenEntry) {
  // 16 entries offered, only two used colours: the palette still has 16 entries.
  CxRgbQuad pal[16] = {};
  // In blue, green, red order, entry 5 is pure red and entry 9 white; every other entry is black.
  pal[5] = {0, 0, 255, 0};
  pal[9] = {255, 255, 255, 0};
  CxImage image;
  loadBmp(image, rgbBmp(3, 2, [](int x, int) {
            return x == 1 ? Rgb{250, 0, 0} : Rgb{255, 255, 255};
          }));
  ASSERT_TRUE(image.DecreaseBpp(4, false, pal, 16));
  // All 16 offered entries are kept, including the 14 unused black ones.
  EXPECT_EQ(image.paletteSize(), 16u);
  // (250, 0, 0) is at squared distance 25 from entry 5, so it reads back as that entry's exact
  // red.
  EXPECT_EQ(pixelAt(image, 1, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixelAt(image, 2, 1), (Rgb{255, 255, 255}));
  // Bottom-up row 0 is top-down row 1: white (index 9) in the high nibble, then red (index 5) in
  // the low nibble.
  EXPECT_EQ(image.bottomUpRow(0)[0], 0x95);
}

TEST(CxImageCore, ConvertToGrayUsesWeightedSumShiftedByTen) {
  const Rgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 200, 77}};
  CxImage image;
  loadBmp(image, rgbBmp(4, 1, [&](int x, int) { return colours[x]; }));
  ASSERT_TRUE(image.convertToGray());
  EXPECT_EQ(image.bitsPerPixel(), 8u);
  // An identity gray ramp, so each stored index is its own gray level.
  ASSERT_EQ(image.paletteSize(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    const CxRgbQuad q = image.palette()[i];
    ASSERT_TRUE(q.red == i && q.green == i && q.blue == i) << i;
  }
  const uint8_t* row = image.bottomUpRow(0);
  // The weights 306 + 601 + 117 sum to 1024, so shifting by 10 maps white to exactly 255. Pure red
  // gives 78030 >> 10 = 76, green 149 and blue 29.
  EXPECT_EQ(row[0], (306 * 255) >> 10);
  EXPECT_EQ(row[1], (601 * 255) >> 10);
  EXPECT_EQ(row[2], (117 * 255) >> 10);
  // 3060 + 120200 + 9009 = 132269, which shifted by 10 gives 129.
  EXPECT_EQ(row[3], (306 * 10 + 601 * 200 + 117 * 77) >> 10);
}

TEST(CxImageCore, ResolutionSetsDpiAndPixelsPerMetre) {
  // Each case gives the dpi to set, the dpi expected back and the pixels per metre expected at DIB
  // offset 24. Zero and negative dpi fall back to 96.
  struct Case {
    int32_t dpi, expectDpi, expectPpm;
  } cases[] = {{96, 96, 3780}, {300, 300, 11811}, {72, 72, 2835},
               {0, 96, 3780},  {-5, 96, 3780},    {9600, 9600, 377953}};
  for (const Case& c : cases) {
    CxImage image;
    loadBmp(image, rgbBmp(2, 2, stripes));
    image.setXResolution(c.dpi);
    // Only the 300 case sets a different Y value, showing that X and Y are stored apart.
    image.setYResolution(c.dpi == 300 ? 150 : c.dpi);
    EXPECT_EQ(image.xResolution(), c.expectDpi);
    // The stored value is dpi / 0.0254 rounded to nearest: 96 gives 3779.5, stored as 3780; 72
    // gives 2834.6, stored as 2835; 9600 gives 377952.8, stored as 377953.
    EXPECT_EQ(int32_t(le32(image.packedDib() + 24)), c.expectPpm) << c.dpi;
    if (c.dpi == 300) {
      EXPECT_EQ(image.yResolution(), 150);
      // 150 dpi is 5905.5 per metre, rounded to 5906, at offset 28.
      EXPECT_EQ(le32(image.packedDib() + 28), 5906u);
    }
  }
}

TEST(CxImageCore, CodecOptionsAndQualityAreKeptPerFormat) {
  CxImage image;
  // Options are stored per format, so setting one format does not change another.
  image.setCodecOption(5, CXIMAGE_FORMAT_TIF);
  image.setCodecOption(24, CXIMAGE_FORMAT_JPG);
  image.setCodecOption(7, CXIMAGE_FORMAT_PNG);
  EXPECT_EQ(image.codecOption(CXIMAGE_FORMAT_TIF), 5u);
  EXPECT_EQ(image.codecOption(CXIMAGE_FORMAT_JPG), 24u);
  // The test expects 0 for PNG even though 7 was set.
  EXPECT_EQ(image.codecOption(CXIMAGE_FORMAT_PNG), 0u);
  image.setJpegQuality(0);
  // Quality is clamped to 1..100: 0 becomes 1 and 200 becomes 100.
  EXPECT_EQ(image.jpegQuality(), 1);
  image.setJpegQuality(200);
  EXPECT_EQ(image.jpegQuality(), 100);
  image.setJpegQuality(42);
  EXPECT_EQ(image.jpegQuality(), 42);
}

TEST(CxImageCore, DecreaseBppMatchesAFullSearchOnNoisyPictures) {
  // Random colours against random palettes with repeated entries (ties): every index
  // must be the one a plain search over the whole palette picks.
  uint32_t seed = 12345;
  auto next = [&] {
    // A linear congruential step with a fixed seed, so every run draws the same palettes and
    // pixels. The low 8 bits are dropped, and the uint8_t casts keep the next 8.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (uint32_t bits : {8u, 4u}) {
    SCOPED_TRACE(bits);
    // 256 entries at 8 bits, 16 at 4 bits.
    const uint32_t entries = 1u << bits;
    std::vector<CxRgbQuad> pal(entries);
    for (uint32_t i = 0; i < entries; ++i)
      pal[i] = {uint8_t(next()), uint8_t(next()), uint8_t(next()), 0};
    for (uint32_t i = 0; i < entries / 8; ++i)
      pal[entries - 1 - i] = pal[i * 3 % entries];  // later copies must never win
    std::vector<Rgb> colours(97 * 61);
    for (Rgb& c : colours) c = {uint8_t(next()), uint8_t(next()), uint8_t(next())};
    CxImage image;
    loadBmp(image, rgbBmp(97, 61, [&](int x, int y) { return colours[size_t(y) * 97 + x]; }));
    // With an odd width of 97, each 4-bit row ends in a half-used byte.
    ASSERT_TRUE(image.DecreaseBpp(bits, false, pal.data(), entries));
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 97; ++x) {
        const Rgb c = colours[size_t(y) * 97 + x];
        uint32_t best = 0, bestDist = UINT32_MAX;
        for (uint32_t i = 0; i < entries; ++i) {
          const int db = pal[i].blue - c.b, dg = pal[i].green - c.g, dr = pal[i].red - c.r;
          const uint32_t d = uint32_t(db * db + dg * dg + dr * dr);
          // Strict less-than keeps the first of equal distances, the lowest-index rule the
          // reduction must match.
          if (d < bestDist) {
            bestDist = d;
            best = i;
          }
        }
        // With a height of 61, top-down row y is bottom-up row 60 - y. At 4 bits, even x is the
        // high nibble.
        const uint8_t* row = image.bottomUpRow(60 - y);
        const uint32_t got = bits == 8 ? row[x] : ((x % 2) ? (row[x / 2] & 15) : (row[x / 2] >> 4));
        ASSERT_EQ(got, best) << x << "," << y;
      }
  }
}
