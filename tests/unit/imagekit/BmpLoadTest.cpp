// Loading BMP files of every layout the format allows, refusing broken ones without harm,
// and the loader's fall-back to format detection.
#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace kittest;

namespace {

// The reference picture of the layout tests: 5 x 3, four colours.
const Rgb kColours[4] = {{255, 255, 255}, {200, 0, 0}, {0, 0, 160}, {10, 220, 30}};
// Palette index of the reference picture at (x, y). For example, (3, 1) gives 5 % 4 = 1, which is
// red, and each row is the row above shifted by two.
int refIndex(int x, int y) { return (x + 2 * y) % 4; }

// BMP palette entries are in blue, green, red, reserved order; entries past the four colours stay
// black.
std::vector<CxRgbQuad> refPalette(size_t entries) {
  std::vector<CxRgbQuad> pal(entries, CxRgbQuad{0, 0, 0, 0});
  for (size_t i = 0; i < 4 && i < entries; ++i)
    pal[i] = {kColours[i].b, kColours[i].g, kColours[i].r, 0};
  return pal;
}

// Rows of palette indices packed at `bpp`, stored bottom-up (or top-down), padded to 4.
std::vector<uint8_t> indexRows(int w, int h, int bpp, bool topDown,
                               const std::function<int(int, int)>& idx) {
  // Each row is padded to 32 bits; for a width of 5 at 4 bpp, (20 + 31) / 32 * 4 = 4 bytes.
  const size_t stride = (size_t(w) * bpp + 31) / 32 * 4;
  std::vector<uint8_t> out(stride * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = out.data() + size_t(topDown ? y : h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const int v = idx(x, y);
      const int bit = x * bpp;
      // Pixels fill each byte from its high bits. At 4 bpp, x 0 shifts by 4 and x 1 by 0.
      row[bit / 8] = uint8_t(row[bit / 8] | (v << (8 - bpp - bit % 8)));
    }
  }
  return out;
}

// Rows of 16- or 32-bit pixels made by `pack` from a colour.
std::vector<uint8_t> wideRows(int w, int h, int bpp, const std::function<uint32_t(Rgb)>& pack) {
  // At 16 bpp a 5-pixel row is 10 bytes, padded to 12; at 32 bpp it is 20.
  const size_t stride = (size_t(w) * bpp / 8 + 3) / 4 * 4;
  std::vector<uint8_t> out(stride * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pack(kColours[refIndex(x, y)]);
      // Rows are always bottom-up, and each pixel value is written low byte first.
      uint8_t* p = out.data() + size_t(h - 1 - y) * stride + size_t(x) * (bpp / 8);
      for (int i = 0; i < bpp / 8; ++i) p[i] = uint8_t(v >> (8 * i));
    }
  return out;
}

struct LayoutCase {
  const char* name;
  std::function<BmpSpec()> make;
  // Bits per pixel the loaded image must report, which can differ from the file's: 2-bit files
  // load at 8, and 16- and 32-bit files load at 24.
  uint32_t depth;
  // -1 marks the 1-bit case, which is compared exactly against refIndex & 1.
  int tolerance;  // colour error allowed by the layout's precision
};

// Builds the 5 x 3 palette picture, where a negative height means top-down rows. A clrUsed of 0
// gives a full table of 2^bpp entries, e.g. 16 at 4 bpp.
BmpSpec paletteSpec(int bpp, uint32_t clrUsed, bool topDown) {
  BmpSpec s;
  s.width = 5;
  s.height = topDown ? -3 : 3;
  s.bpp = uint16_t(bpp);
  s.clrUsed = clrUsed;
  s.palette = refPalette(clrUsed ? clrUsed : size_t(1) << bpp);
  s.pixels = indexRows(5, 3, bpp, topDown, refIndex);
  return s;
}

// RLE8 data for the reference picture: a run, an absolute run, end of line per row.
std::vector<uint8_t> rle8Data() {
  // Per row: (1, index) encodes one pixel, and (0, 4, ...) is an absolute run of four indices.
  // Four is an even count, so no pad byte follows. (0, 0) ends the line, and the closing (0, 1)
  // ends the picture.
  std::vector<uint8_t> d;
  for (int y = 2; y >= 0; --y) {  // bottom row first
    // pixels of the row: run of the first, then an absolute run of the other four
    d.push_back(1);
    d.push_back(uint8_t(refIndex(0, y)));
    d.push_back(0);
    d.push_back(4);
    for (int x = 1; x < 5; ++x) d.push_back(uint8_t(refIndex(x, y)));
    d.push_back(0);
    d.push_back(0);
  }
  d.push_back(0);
  d.push_back(1);
  return d;
}

// Each row is one absolute run of five 4-bit indices packed high nibble first. The zero after them
// pads the run to an even byte count, then (0, 0) ends the line and the final (0, 1) ends the
// picture.
std::vector<uint8_t> rle4Data() {
  std::vector<uint8_t> d;
  for (int y = 2; y >= 0; --y) {
    // absolute run of 5 pixels: 3 bytes, padded to 4
    d.push_back(0);
    d.push_back(5);
    d.push_back(uint8_t(refIndex(0, y) << 4 | refIndex(1, y)));
    d.push_back(uint8_t(refIndex(2, y) << 4 | refIndex(3, y)));
    d.push_back(uint8_t(refIndex(4, y) << 4));
    d.push_back(0);
    d.push_back(0);
    d.push_back(0);
  }
  d.push_back(0);
  d.push_back(1);
  return d;
}

// Each case builds the same picture in another layout; depth and tolerance say what the loaded
// image must show.
const LayoutCase kLayouts[] = {
    {"8 bit", [] { return paletteSpec(8, 0, false); }, 8, 0},
    {"8 bit short table", [] { return paletteSpec(8, 4, false); }, 8, 0},
    {"8 bit top-down", [] { return paletteSpec(8, 4, true); }, 8, 0},
    {"4 bit", [] { return paletteSpec(4, 0, false); }, 4, 0},
    {"2 bit", [] { return paletteSpec(2, 0, false); }, 8, 0},
    {"1 bit",
     [] {
       BmpSpec s = paletteSpec(1, 0, false);
       // One bit holds only two colours, so this picture uses index & 1, which gives white and
       // red.
       s.pixels = indexRows(5, 3, 1, false, [](int x, int y) { return refIndex(x, y) & 1; });
       return s;
     },
     1, -1},
    {"24 bit top-down",
     [] {
       BmpSpec s;
       s.width = 5;
       s.height = -3;
       const std::vector<uint8_t> bottomUp =
           rgbBmp(5, 3, [](int x, int y) { return kColours[refIndex(x, y)]; });
       // rgbBmp returns a whole bottom-up 24-bit file. The pixels start after its 54 header bytes,
       // and each 5-pixel row is 15 bytes padded to 16.
       std::vector<uint8_t> px(bottomUp.begin() + 54, bottomUp.end());
       for (int r = 0; r < 3; ++r)  // reverse the rows
         std::copy(bottomUp.begin() + 54 + (2 - r) * 16, bottomUp.begin() + 54 + (3 - r) * 16,
                   px.begin() + r * 16);
       s.pixels = px;
       return s;
     },
     24, 0},
    {"32 bit",
     [] {
       BmpSpec s;
       s.width = 5;
       s.height = 3;
       s.bpp = 32;
       s.pixels = wideRows(5, 3, 32, [](Rgb c) {
         // BGRA in memory with alpha 0xFF; the image is expected to load at 24 bits.
         return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b | 0xFF000000u;
       });
       return s;
     },
     24, 0},
    {"32 bit fields after header",
     [] {
       BmpSpec s;
       s.width = 5;
       s.height = 3;
       s.bpp = 32;
       // Compression 3 means bit fields. These masks put red in the low byte, so the picture only
       // comes out right if the masks are honoured.
       s.compression = 3;
       s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red low
       s.pixels =
           wideRows(5, 3, 32, [](Rgb c) { return uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | c.r; });
       return s;
     },
     24, 0},
    {"16 bit 555",
     [] {
       BmpSpec s;
       s.width = 5;
       s.height = 3;
       s.bpp = 16;
       // Without bit fields a 16-bit file is 5-5-5. Losing the low three bits of each channel is
       // why the tolerance is 8.
       s.pixels = wideRows(5, 3, 16, [](Rgb c) {
         return uint32_t(c.r >> 3) << 10 | uint32_t(c.g >> 3) << 5 | (c.b >> 3);
       });
       return s;
     },
     24, 8},
    {"16 bit 565 in a v5 header",
     [] {
       BmpSpec s;
       // 124 is the size of the version 5 header; 5-6-5 keeps six bits of green.
       s.headerSize = 124;
       s.width = 5;
       s.height = 3;
       s.bpp = 16;
       s.compression = 3;
       s.masks = {0xF800, 0x07E0, 0x001F};
       s.pixels = wideRows(5, 3, 16, [](Rgb c) {
         return uint32_t(c.r >> 3) << 11 | uint32_t(c.g >> 2) << 5 | (c.b >> 3);
       });
       return s;
     },
     24, 8},
    {"RLE8",
     [] {
       BmpSpec s = paletteSpec(8, 4, false);
       // Compression 1 is RLE8. The four-entry table must still load as a 256-entry palette.
       s.compression = 1;
       s.pixels = rle8Data();
       return s;
     },
     8, 0},
    {"RLE4",
     [] {
       BmpSpec s = paletteSpec(4, 4, false);
       s.compression = 2;
       s.pixels = rle4Data();
       return s;
     },
     4, 0},
    {"OS/2 core header",
     [] {
       BmpSpec s = paletteSpec(8, 0, false);
       // 12 is the size of the OS/2 core header.
       s.headerSize = 12;
       return s;
     },
     8, 0},
};

}  // namespace

// Loads each layout from memory and checks the size, depth, palette size and every pixel against
// kColours.
TEST(BmpLoad, EveryLayoutGivesTheSamePicture) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = buildBmp(c.make());
    CxImage image;
    ASSERT_TRUE(image.loadFromMemory(bytes.data(), bytes.size(), CXIMAGE_FORMAT_BMP))
        << image.lastError();
    EXPECT_EQ(image.imageWidth(), 5u);
    EXPECT_EQ(image.imageHeight(), 3u);
    EXPECT_EQ(image.bitsPerPixel(), c.depth);
    if (c.depth <= 8) {
      // Palette images come back with a full table; for example, the four-entry 8-bit case reports
      // 256.
      EXPECT_EQ(image.paletteSize(), 1u << c.depth);
    }
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const Rgb want = c.tolerance < 0 ? kColours[refIndex(x, y) & 1] : kColours[refIndex(x, y)];
        const Rgb got = pixelAt(image, x, y);
        const int tol = c.tolerance < 0 ? 0 : c.tolerance;
        ASSERT_NEAR(got.r, want.r, tol) << x << "," << y;
        ASSERT_NEAR(got.g, want.g, tol) << x << "," << y;
        ASSERT_NEAR(got.b, want.b, tol) << x << "," << y;
      }
  }
}

// Pixels per metre become dots per inch: 3780 * 0.0254 = 96.01 gives 96, 11811 gives 300 and 2835
// gives 72. 0 and negative values give 96.
TEST(BmpLoad, ResolutionFromPixelsPerMetre) {
  struct Case {
    int32_t xPpm, yPpm, xDpi, yDpi;
  } cases[] = {{0, 0, 96, 96}, {3780, 11811, 96, 300}, {-5, 2835, 96, 72}};
  for (const Case& c : cases) {
    BmpSpec s = paletteSpec(8, 0, false);
    s.xPpm = c.xPpm;
    s.yPpm = c.yPpm;
    const std::vector<uint8_t> bytes = buildBmp(s);
    CxImage image;
    loadBmp(image, bytes);
    EXPECT_EQ(image.xResolution(), c.xDpi);
    EXPECT_EQ(image.yResolution(), c.yDpi);
  }
}

namespace {

struct BadCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

// A valid 6 x 4 24-bit file: 54 header bytes plus four 18-byte rows padded to 20, 134 bytes in
// all.
std::vector<uint8_t> good24() {
  return rgbBmp(6, 4, [](int x, int y) { return kColours[refIndex(x, y)]; });
}

// Sets a little-endian field of a built file.
std::vector<uint8_t> patched(std::vector<uint8_t> b, size_t at, uint32_t value, int bytes = 4) {
  // Writes the value low byte first over `bytes` bytes at `at`; 'X' at 0 with one byte replaces
  // the B of the magic.
  for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(value >> (8 * i));
  return b;
}

// Patch offsets follow the 54-byte header: 10 pixel offset, 14 header size, 18 width, 22 height,
// 28 bits per pixel, 30 compression and 46 colour count.
const BadCase kBadCases[] = {
    {"empty", [] { return std::vector<uint8_t>{}; }},
    {"magic only",
     [] {
       return std::vector<uint8_t>{'B', 'M'};
     }},
    {"wrong magic", [] { return patched(good24(), 0, 'X', 1); }},
    {"truncated last row",
     [] {
       auto b = good24();
       b.pop_back();
       return b;
     }},
    {"header only",
     [] {
       auto b = good24();
       // Keeps only the 14-byte file header and the 40-byte info header.
       b.resize(54);
       return b;
     }},
    {"huge width", [] { return patched(good24(), 18, 0x7FFFFFFF); }},
    {"huge height", [] { return patched(good24(), 22, 0x7FFFFFFF); }},
    {"most negative height", [] { return patched(good24(), 22, 0x80000000u); }},
    {"huge top-down height", [] { return patched(good24(), 22, uint32_t(-0x7FFFFFFF)); }},
    {"width 0", [] { return patched(good24(), 18, 0); }},
    {"negative width", [] { return patched(good24(), 18, uint32_t(-6)); }},
    {"height 0", [] { return patched(good24(), 22, 0); }},
    {"negative pixel offset", [] { return patched(good24(), 10, uint32_t(-16)); }},
    {"pixel offset past the end", [] { return patched(good24(), 10, 5000); }},
    {"pixel offset inside the header", [] { return patched(good24(), 10, 4); }},
    {"bits per pixel 0", [] { return patched(good24(), 28, 0, 2); }},
    {"bits per pixel 7", [] { return patched(good24(), 28, 7, 2); }},
    {"bits per pixel 64", [] { return patched(good24(), 28, 64, 2); }},
    {"header size 20", [] { return patched(good24(), 14, 20); }},
    {"header size past the end", [] { return patched(good24(), 14, 4000); }},
    {"jpeg compression", [] { return patched(good24(), 30, 4); }},
    {"run-length at 24 bits", [] { return patched(good24(), 30, 1); }},
    {"bit fields at 24 bits", [] { return patched(good24(), 30, 3); }},
    {"colour table past the end",
     [] {
       BmpSpec s = paletteSpec(8, 2, false);
       s.pixels.clear();
       auto b = buildBmp(s);
       return patched(b, 46, 256);  // claims 256 entries, the file holds 2 and no pixels
     }},
    {"pixels cut inside the colour table",
     [] {
       BmpSpec s = paletteSpec(8, 0, false);
       auto b = buildBmp(s);
       // A full 256-entry table takes 1024 bytes; keeping 100 leaves 25 entries and no pixels.
       b.resize(54 + 100);
       return b;
     }},
    {"bit field masks past the end",
     [] {
       BmpSpec s;
       s.width = 1;
       s.height = 1;
       s.bpp = 32;
       s.compression = 3;
       auto b = buildBmp(s);
       return b;  // no masks and no pixels follow the header
     }},
    {"run-length top-down",
     [] {
       BmpSpec s = paletteSpec(8, 4, false);
       s.compression = 1;
       s.pixels = rle8Data();
       // The same RLE8 data with a height of -3, i.e. top-down.
       return patched(buildBmp(s), 22, uint32_t(-3));
     }},
    {"run-length absolute run past the end",
     [] {
       BmpSpec s = paletteSpec(8, 4, false);
       s.compression = 1;
       // (0, 200) opens an absolute run of 200 indices, but only three bytes follow.
       s.pixels = {0, 200, 1, 2, 3};
       return buildBmp(s);
     }},
    {"run-length delta past the end",
     [] {
       BmpSpec s = paletteSpec(8, 4, false);
       s.compression = 1;
       // (0, 2) is a delta that needs two more bytes, and only one follows.
       s.pixels = {0, 2, 1};
       return buildBmp(s);
     }},
    {"run-length picture far beyond its data",
     [] {
       BmpSpec s = paletteSpec(8, 4, false);
       s.compression = 1;
       // A 60000 x 60000 picture whose only data is the end-of-picture code (0, 1).
       s.width = 60000;
       s.height = 60000;
       s.pixels = {0, 1};
       return buildBmp(s);
     }},
};

}  // namespace

// Each broken file must fail with a message while the picture loaded before stays valid and
// byte-for-byte the same.
TEST(BmpLoad, BrokenFilesFailAndLeaveTheImageAsItWas) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.make();
    CxImage image;
    loadBmp(image, good24());
    const std::vector<uint8_t> before(image.packedDib(), image.packedDib() + image.packedDibSize());
    // Copy into a block of exactly the file's size, so that a read past its end shows
    // under the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_FALSE(image.loadFromMemory(exact.get(), bytes.size(), CXIMAGE_FORMAT_BMP));
    EXPECT_STRNE(image.lastError(), "");
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(std::vector<uint8_t>(image.packedDib(), image.packedDib() + image.packedDibSize()),
              before);
  }
}

// Each broken file is written to disk and loaded into a fresh image, which must fail and hold no
// picture.
TEST(BmpLoad, BrokenFilesFailFromDiskToo) {
  ScratchDir dir;
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path("bad.bmp");
    writeFile(path, c.make());
    CxImage image;
    EXPECT_FALSE(image.loadFromPath(path.c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_FALSE(image.isValid());
  }
}

// Files saved in other formats must load both when BMP is asked, through detection of their bytes,
// and when the format is unknown.
TEST(LoadDetect, FallsBackToTheFormatOfTheBytes) {
  ScratchDir dir;
  CxImage source;
  loadBmp(source, good24());
  struct Case {
    const char* file;
    uint32_t type;
  } cases[] = {{"a.png", CXIMAGE_FORMAT_PNG},
               {"a.tif", CXIMAGE_FORMAT_TIF},
               {"a.gif", CXIMAGE_FORMAT_GIF},
               {"a.pcx", CXIMAGE_FORMAT_PCX},
               {"a.jpg", CXIMAGE_FORMAT_JPG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CxImage copy;
    loadBmp(copy, good24());
    if (c.type == CXIMAGE_FORMAT_GIF) {
      // The picture is reduced to an 8-bit palette before it is saved as GIF.
      ASSERT_TRUE(copy.DecreaseBpp(8, false));
    }
    ASSERT_TRUE(copy.saveToPath(dir.path(c.file).c_str(), c.type)) << copy.lastError();
    // Asked as BMP, found by detection; asked with 0, found at once.
    for (uint32_t asked : {uint32_t(CXIMAGE_FORMAT_BMP), uint32_t(CXIMAGE_FORMAT_UNKNOWN)}) {
      CxImage image;
      ASSERT_TRUE(image.loadFromPath(dir.path(c.file).c_str(), asked)) << image.lastError();
      EXPECT_EQ(image.imageWidth(), 6u);
      EXPECT_EQ(image.imageHeight(), 4u);
      // JPEG is lossy, so only the size is compared.
      if (c.type != CXIMAGE_FORMAT_JPG) {
        EXPECT_EQ(pixelAt(image, 1, 2), pixelAt(copy, 1, 2));
      }
    }
  }
}

// Junk bytes, an empty file, a missing file and a null path all fail, and the picture loaded
// before stays.
TEST(LoadDetect, UnknownOrMissingFilesFailAndKeepThePicture) {
  ScratchDir dir;
  writeFile(dir.path("junk.bin"),
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  writeFile(dir.path("empty.bmp"), {});
  CxImage image;
  loadBmp(image, good24());
  EXPECT_FALSE(image.loadFromPath(dir.path("junk.bin").c_str(), CXIMAGE_FORMAT_BMP));
  EXPECT_FALSE(image.loadFromPath(dir.path("empty.bmp").c_str(), CXIMAGE_FORMAT_UNKNOWN));
  EXPECT_FALSE(image.loadFromPath(dir.path("missing.bmp").c_str(), CXIMAGE_FORMAT_BMP));
  EXPECT_FALSE(image.loadFromPath(nullptr, CXIMAGE_FORMAT_BMP));
  EXPECT_TRUE(image.isValid());
  EXPECT_EQ(image.imageWidth(), 6u);
  EXPECT_EQ(pixelAt(image, 1, 2), kColours[refIndex(1, 2)]);
}

TEST(BmpLoad, LargeFilesFromDiskGiveTheSameDibAndStayUntouched) {
  // Page-sized files take the kit's mapped path; the picture must equal the one read
  // from memory, and changing the image must not change the file.
  ScratchDir dir;
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  BmpSpec rgb;
  rgb.width = 1210;
  rgb.height = 1203;
  rgb.xPpm = 11811;
  rgb.yPpm = 3780;
  // 1210 pixels of 3 bytes make 3630 bytes, padded to 3632; 1203 such rows come to over 4 MiB.
  const size_t rgbStride = (1210 * 3 + 3) / 4 * 4;
  rgb.pixels.resize(rgbStride * 1203);
  // A byte pattern that varies along and across rows, so misplaced bytes show.
  for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = uint8_t(i * 31 + i / 4099);
  BmpSpec pal = paletteSpec(8, 0, false);
  pal.width = 2101;
  pal.height = 2003;
  pal.pixels = indexRows(2101, 2003, 8, false, [](int x, int y) { return (x * 3 + y) & 255; });
  // The reserved bytes must come back the same from memory and from disk.
  for (auto& q : pal.palette) q.reserved = 0x55;  // the kit keeps reserved bytes at 0
  for (size_t i = 4; i < pal.palette.size(); ++i)
    pal.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0x55};
  const Case cases[] = {{"24 bit", rgb}, {"8 bit", pal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = buildBmp(c.spec);
    // The file must exceed 4 MiB, e.g. 3632 * 1203 + 54 = 4369350 bytes in the 24-bit case.
    ASSERT_GT(bytes.size(), size_t(4) << 20);
    const std::string path = dir.path("large.bmp");
    writeFile(path, bytes);
    CxImage fromMemory, fromDisk;
    ASSERT_TRUE(fromMemory.loadFromMemory(bytes.data(), bytes.size(), CXIMAGE_FORMAT_BMP));
    ASSERT_TRUE(fromDisk.loadFromPath(path.c_str(), CXIMAGE_FORMAT_BMP)) << fromDisk.lastError();
    ASSERT_EQ(fromDisk.packedDibSize(), fromMemory.packedDibSize());
    EXPECT_EQ(std::memcmp(fromDisk.packedDib(), fromMemory.packedDib(), fromMemory.packedDibSize()),
              0);
    // 11811 pixels per metre is 300 dpi; a spec with no resolution gives 96.
    EXPECT_EQ(fromDisk.xResolution(), c.spec.xPpm ? 300 : 96);
    fromDisk.setXResolution(600);
    // Changing the loaded image must leave the file's bytes as written.
    EXPECT_EQ(readFile(path), bytes);
    // The picture outlives its file.
    std::remove(path.c_str());
    // Saving after the file is removed shows the picture no longer depends on it.
    EXPECT_TRUE(fromDisk.saveToPath(dir.path("copy.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    CxImage copy;
    ASSERT_TRUE(copy.loadFromPath(dir.path("copy.bmp").c_str(), CXIMAGE_FORMAT_BMP));
    EXPECT_EQ(pixelAt(copy, 1000, 1000), pixelAt(fromMemory, 1000, 1000));
    EXPECT_EQ(copy.xResolution(), 600);
  }
}
