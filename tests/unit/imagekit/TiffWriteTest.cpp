// TIFF pages written by saveToPath and appended by CxImageTIF::Encode, read back with
// libtiff field by field and pixel by pixel.
#include "KitTestSupport.h"

#include "imagekit/CxImageTIF.h"
#include "imagekit/StdioImageStream.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>

using namespace kittest;

namespace {

// Page size for the drawing cases. 37 is not a multiple of 8, so a 1-bit row takes 5 bytes with 3
// padding bits at the end; the bit test masks those out.
constexpr int kW = 37, kH = 23;

// A few flat colours on white, like a drawing.
Rgb drawing(int x, int y) {
  // The tests are checked in order, so red wins where a line crosses the diagonal or the block.
  // The drawing uses only four colours, so the palette reductions below can hold every one of them
  // exactly.
  if (y == 5 || x == 9) return {200, 0, 0};
  if (x + y == 30) return {0, 0, 160};
  if (x > 25 && y > 15) return {20, 20, 20};
  return {255, 255, 255};
}

enum class Prep { Rgb24, Gray8, Palette8, Palette4, Gray4, Bw1 };

// Brings a fresh drawing image to the depth of the case.
void prepare(CxImage& image, Prep prep) {
  // Every case starts from the same 24-bit drawing. The pixel checks compare against this reduced
  // image, not against drawing(), so colour changes made by a reduction do not count as errors.
  loadBmp(image, rgbBmp(kW, kH, drawing));
  // The four quads hold the drawing's colours in blue-green-red order: {0,0,200} is the red line
  // and {160,0,0} the blue diagonal, as the colour map checks show. The rest of each palette stays
  // zero, which is black.
  const CxRgbQuad colours[4] = {
      {255, 255, 255, 0}, {0, 0, 200, 0}, {160, 0, 0, 0}, {20, 20, 20, 0}};
  switch (prep) {
    case Prep::Rgb24: break;
    case Prep::Gray8: ASSERT_TRUE(image.convertToGray()); break;
    case Prep::Palette8: {
      CxRgbQuad pal[256] = {};
      std::copy(colours, colours + 4, pal);
      ASSERT_TRUE(image.DecreaseBpp(8, false, pal, 256));
      break;
    }
    case Prep::Palette4: {
      CxRgbQuad pal[16] = {};
      std::copy(colours, colours + 4, pal);
      ASSERT_TRUE(image.DecreaseBpp(4, false, pal, 16));
      break;
    }
    case Prep::Gray4: {
      CxRgbQuad pal[16];
      // Index i holds gray level i, so gray stays in 0..15. Written as 4-bit BlackIsZero, libtiff
      // reads each level back as i*17.
      for (int i = 0; i < 16; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
      ASSERT_TRUE(image.DecreaseBpp(4, false, pal, 16));
      break;
    }
    // With no palette given, the kit chooses the two colours itself. The checks read their
    // expectations from the reduced image, so they do not depend on that choice.
    case Prep::Bw1: ASSERT_TRUE(image.DecreaseBpp(1, false, nullptr, 2)); break;
  }
}

// Expected TIFF values. Compression: 1 none, 2 RLE, 3 Group 3, 4 Group 4, 5 LZW, 7 JPEG, 32773
// PackBits. Photometric: 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3 palette.
struct FieldCase {
  const char* name;
  Prep prep;
  uint16_t compression;
  uint16_t bitsPerSample, samples, photometric;
  bool predictor;
  size_t colourMapEntries;
};

// Predictor is expected only for LZW at 8 bits per sample. The Gray4 page has no ColorMap even
// though a palette was used to prepare it.
const FieldCase kFieldCases[] = {
    {"rgb none", Prep::Rgb24, 1, 8, 3, 2, false, 0},
    {"rgb lzw", Prep::Rgb24, 5, 8, 3, 2, true, 0},
    {"rgb packbits", Prep::Rgb24, 32773, 8, 3, 2, false, 0},
    {"rgb jpeg", Prep::Rgb24, 7, 8, 3, 2, false, 0},
    {"gray8 jpeg", Prep::Gray8, 7, 8, 1, 1, false, 0},
    {"gray8 lzw", Prep::Gray8, 5, 8, 1, 1, true, 0},
    {"palette8 none", Prep::Palette8, 1, 8, 1, 3, false, 256},
    {"palette8 lzw", Prep::Palette8, 5, 8, 1, 3, true, 256},
    {"palette4 lzw", Prep::Palette4, 5, 4, 1, 3, false, 16},
    {"palette4 packbits", Prep::Palette4, 32773, 4, 1, 3, false, 16},
    {"gray4 none", Prep::Gray4, 1, 4, 1, 1, false, 0},
    {"bw group4", Prep::Bw1, 4, 1, 1, 0, false, 0},
    {"bw group3", Prep::Bw1, 3, 1, 1, 0, false, 0},
    {"bw rle", Prep::Bw1, 2, 1, 1, 0, false, 0},
    {"bw lzw", Prep::Bw1, 5, 1, 1, 0, false, 0},
    {"bw none", Prep::Bw1, 1, 1, 1, 0, false, 0},
};

// libtiff's default strip height: about 8 KiB of rows, whole JPEG blocks of 8 rows when
// a strip is shorter than the page.
uint32_t defaultRowsPerStrip(uint32_t rowBytes, uint32_t height, bool jpeg) {
  // For example, an RGB row is 37*3 = 111 bytes and 8192/111 = 73 rows, so the whole 23-row page
  // fits in one strip. A row wider than 8192 bytes would give 0 rows, which is raised to 1.
  uint32_t rows = 8192 / rowBytes;
  if (rows == 0) rows = 1;
  // Rounding applies only when the strip is shorter than the page: for example, 10 rows on a
  // 23-row page become 16.
  if (jpeg && rows < height) rows = (rows + 7) / 8 * 8;
  return rows;
}

}  // namespace

TEST(TiffWrite, FieldsAndPixelsPerCompressionAndDepth) {
  ScratchDir dir;
  for (const FieldCase& c : kFieldCases) {
    SCOPED_TRACE(c.name);
    CxImage image;
    prepare(image, c.prep);
    image.setXResolution(200);
    image.setYResolution(150);
    // The codec option takes the TIFF compression number directly.
    image.setCodecOption(c.compression, CXIMAGE_FORMAT_TIF);
    image.setJpegQuality(90);
    const std::string path = dir.path(std::string(c.name) + ".tif");
    ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_TIF)) << image.lastError();

    const std::vector<TiffPage> pages = readTiff(path);
    ASSERT_EQ(pages.size(), 1u);
    const TiffPage& p = pages[0];
    EXPECT_EQ(p.width, uint32_t(kW));
    EXPECT_EQ(p.height, uint32_t(kH));
    EXPECT_EQ(p.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(p.samplesPerPixel, c.samples);
    EXPECT_EQ(p.compression, c.compression);
    EXPECT_EQ(p.photometric, c.photometric);
    EXPECT_EQ(p.planar, 1);
    EXPECT_EQ(p.orientation, 1);
    // Resolution unit 2 is inches, so the set values come back as dots per inch.
    EXPECT_EQ(p.resolutionUnit, 2);
    EXPECT_FLOAT_EQ(p.xResolution, 200.0f);
    EXPECT_FLOAT_EQ(p.yResolution, 150.0f);
    // A single page stores subfile type 0 and has no page number or page name; pages appended
    // through Encode differ on all three.
    EXPECT_TRUE(p.hasSubfileType);
    EXPECT_EQ(p.subfileType, 0u);
    EXPECT_FALSE(p.hasPageNumber);
    EXPECT_FALSE(p.pageName.has_value());
    EXPECT_EQ(p.predictor.has_value(), c.predictor);
    if (c.predictor) {
      EXPECT_EQ(*p.predictor, 2);
    }
    EXPECT_EQ(p.red.size(), c.colourMapEntries);
    // The row size follows from the expected fields. For example, the 4-bit palette page has
    // (37*4+7)/8 = 19 bytes per row.
    const uint32_t rowBytes = (kW * c.bitsPerSample * c.samples + 7) / 8;
    EXPECT_EQ(p.rowsPerStrip, defaultRowsPerStrip(rowBytes, kH, c.compression == 7));
    // Colour map values are the palette values times 257, unused entries black.
    if (c.colourMapEntries) {
      // Entry 0 is white, 255*257 = 65535. Entries 1 to 3 are the red, blue and gray quads scaled
      // by 257. The last entry lies past the four colours and is black.
      EXPECT_EQ(p.red[0], 65535);
      EXPECT_EQ(p.green[1], 0);
      EXPECT_EQ(p.red[1], 200 * 257);
      EXPECT_EQ(p.blue[2], 160 * 257);
      EXPECT_EQ(p.red[3], 20 * 257);
      EXPECT_EQ(p.red[c.colourMapEntries - 1], 0);
    }
    ASSERT_EQ(p.pixels.size(), size_t(kW * kH));
    // Pixels: exact but for JPEG (close) and the 1-bit page (black and white).
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Rgb want = pixelAt(image, x, y);
        const Rgb got = p.at(x, y);
        // JPEG is lossy, so each channel may differ by up to 60.
        if (c.compression == 7) {
          ASSERT_NEAR(got.r, want.r, 60) << x << "," << y;
          ASSERT_NEAR(got.g, want.g, 60) << x << "," << y;
          ASSERT_NEAR(got.b, want.b, 60) << x << "," << y;
        } else if (c.prep == Prep::Gray4) {
          // BlackIsZero at 4 bits spreads 0..15 over 0..255.
          ASSERT_EQ(got.r, want.r * 17) << x << "," << y;
        } else {
          ASSERT_EQ(got, want) << x << "," << y;
        }
      }
    // The kit's own TIFF decoder gives the page back at its depth.
    CxImage back;
    ASSERT_TRUE(back.loadFromPath(path.c_str(), CXIMAGE_FORMAT_TIF)) << back.lastError();
    // The kit's decoder loads three-sample pages as 24 bits and all others at their bits per
    // sample.
    EXPECT_EQ(back.bitsPerPixel(), c.samples == 3 ? 24u : c.bitsPerSample);
    EXPECT_EQ(back.xResolution(), 200);
    EXPECT_EQ(back.yResolution(), 150);
    // The two cases whose libtiff pixels were not compared exactly above, JPEG and Gray4, are also
    // left out of this comparison.
    if (c.compression != 7 && c.prep != Prep::Gray4) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          ASSERT_EQ(pixelAt(back, x, y), pixelAt(image, x, y)) << x << "," << y;
    }
  }
}

// One-bit pages are stored as WhiteIsZero. Whenever the image's index 0 is the darker colour, the
// writer must flip every bit so that white is stored as 0.
TEST(TiffWrite, OneBitPageHasWhiteZeroBits) {
  ScratchDir dir;
  struct Case {
    const char* name;
    CxRgbQuad pal[2];
    bool invertedInFile;  // the file's bits are the complement of the image's indices
  } cases[] = {
      {"black first", {{0, 0, 0, 0}, {255, 255, 255, 0}}, true},
      {"white first", {{255, 255, 255, 0}, {0, 0, 0, 0}}, false},
      {"dark red first", {{0, 0, 90, 0}, {200, 255, 200, 0}}, true},
      {"equal gray", {{0, 0, 255, 0}, {255, 0, 0, 0}}, false},  // both gray 76 vs 29: red lighter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CxImage image;
    loadBmp(image, rgbBmp(kW, kH, drawing));
    ASSERT_TRUE(image.DecreaseBpp(1, false, c.pal, 2));
    std::vector<std::vector<uint8_t>> before;
    for (int y = 0; y < kH; ++y) {
      // Storage is bottom-up, so file row y is image row kH-1-y. The rows are copied before saving
      // so that they can be compared with the file afterwards.
      const uint8_t* row = image.bottomUpRow(kH - 1 - y);
      before.emplace_back(row, row + (kW + 7) / 8);
    }
    image.setCodecOption(4, CXIMAGE_FORMAT_TIF);
    const std::string path = dir.path("bw.tif");
    ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_TIF)) << image.lastError();
    const std::vector<TiffPage> pages = readTiff(path);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].rows.size(), size_t(kH));
    EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISWHITE);
    // 37 % 8 = 5, so 0xFF << 3 = 0xF8 keeps the five used bits of the last byte. The padding bits
    // are ignored, since inverting them would set them.
    const uint8_t tailMask = uint8_t(0xFF << (8 - kW % 8));
    for (int y = 0; y < kH; ++y)
      for (size_t i = 0; i < before[y].size(); ++i) {
        const uint8_t mask = i + 1 == before[y].size() ? tailMask : 0xFF;
        const uint8_t expect = c.invertedInFile ? uint8_t(~before[y][i] & mask) : before[y][i];
        ASSERT_EQ(pages[0].rows[y][i] & mask, expect) << "row " << y << " byte " << i;
      }
  }
}

// Whichever index the default reduction gives to white, the Group 4 file must hold all-zero bits,
// and libtiff must still decode white.
TEST(TiffWrite, WhitePageInGroup4IsAllZeroBits) {
  ScratchDir dir;
  CxImage image;
  loadBmp(image, rgbBmp(100, 40, [](int, int) { return Rgb{255, 255, 255}; }));
  ASSERT_TRUE(image.DecreaseBpp(1, false));
  image.setCodecOption(4, CXIMAGE_FORMAT_TIF);
  const std::string path = dir.path("white.tif");
  ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_TIF));
  const std::vector<TiffPage> pages = readTiff(path);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].rows.size(), 40u);
  for (const auto& row : pages[0].rows)
    for (uint8_t b : row) ASSERT_EQ(b, 0);
  EXPECT_EQ(pages[0].at(50, 20), (Rgb{255, 255, 255}));
}

// The same path is reused for each call, and each save overwrites it. On this 64x64 pattern,
// quality 95 must take more than 1000 bytes more than quality 10.
TEST(TiffWrite, JpegQualityChangesTheCodedSize) {
  ScratchDir dir;
  auto sizeAt = [&](uint8_t quality) {
    CxImage image;
    loadBmp(image, rgbBmp(64, 64, [](int x, int y) {
              return Rgb{uint8_t(x * 4), uint8_t((x * y) & 255), uint8_t(y * 4)};
            }));
    image.setCodecOption(7, CXIMAGE_FORMAT_TIF);
    image.setJpegQuality(quality);
    const std::string path = dir.path("q.tif");
    EXPECT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_TIF));
    return readFile(path).size();
  };
  EXPECT_LT(sizeAt(10) + 1000, sizeAt(95));
}

// Each of these depth and compression pairs is refused: the save returns false, an error message
// is set, and readTiff finds no page at the path.
TEST(TiffWrite, RefusedPairsWriteNoPage) {
  ScratchDir dir;
  struct Case {
    const char* name;
    Prep prep;
    uint32_t compression;
  } cases[] = {
      {"jpeg on a colour palette", Prep::Palette8, 7},
      {"jpeg on 1 bit", Prep::Bw1, 7},
      {"group 4 on 24 bits", Prep::Rgb24, 4},
      {"unknown compression", Prep::Rgb24, 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CxImage image;
    prepare(image, c.prep);
    image.setCodecOption(c.compression, CXIMAGE_FORMAT_TIF);
    const std::string path = dir.path("refused.tif");
    EXPECT_FALSE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_TIF));
    EXPECT_STRNE(image.lastError(), "");
    EXPECT_TRUE(readTiff(path).empty());
  }
}

// The first call fails on the missing folder. The second uses an existing folder, so its failure
// comes from the empty image.
TEST(TiffWrite, SaveFailsForAFolderThatDoesNotExist) {
  CxImage image;
  loadBmp(image, rgbBmp(4, 4, drawing));
  EXPECT_FALSE(image.saveToPath("/nonexistent-folder-for-imagekit/x.tif", CXIMAGE_FORMAT_TIF));
  CxImage empty;
  ScratchDir dir;
  const std::string path = dir.path("empty.tif");
  EXPECT_FALSE(empty.saveToPath(path.c_str(), CXIMAGE_FORMAT_TIF));
}

// --- multi-page appending --------------------------------------------------------------

namespace {

// "w+b" truncates the file and opens it for both writing and reading. The destructor deletes the
// stream before closing the FILE it wraps.
struct PagesFile {
  std::FILE* file;
  StdioImageStream* stream;
  explicit PagesFile(const std::string& path)
      : file(std::fopen(path.c_str(), "w+b")), stream(new StdioImageStream(file)) {}
  ~PagesFile() {
    delete stream;
    std::fclose(file);
  }
};

// Colours repeat every four pages, so page 0 and page 4 share red.
Rgb pageColour(int page) {
  const Rgb colours[] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 150}, {90, 90, 0}};
  return colours[page % 4];
}

// The left 10 columns are the page colour and the rest is white, so (2,2) is the page colour and
// (15,3) is white for any width of 16 or more.
void loadPage(CxImageTIF& image, int page, int w = 20, int h = 12) {
  loadBmp(image, rgbBmp(w, h, [&](int x, int) {
            return x < 10 ? pageColour(page) : Rgb{255, 255, 255};
          }));
}

}  // namespace

// Three pages go into one stream, each with its own width, depth, compression and resolution. Each
// Encode with append set adds a complete page at once and increases pageCount.
TEST(TiffEncode, AppendsNumberedPagesEachCompleteAtOnce) {
  ScratchDir dir;
  const std::string path = dir.path("pages.tif");
  {
    PagesFile pf(path);
    CxImageTIF image(CXIMAGE_FORMAT_TIF);
    // Page 2's palette entry {150,0,0} is blue 150, which is exactly pageColour(2), so that page
    // reads back unchanged at 4 bits.
    const int depths[3] = {24, 4, 1};
    const uint16_t compressions[3] = {5, 1, 4};
    for (int n = 1; n <= 3; ++n) {
      loadPage(image, n, 20 + n, 12);
      if (depths[n - 1] == 4) {
        CxRgbQuad pal[16] = {};
        pal[0] = {255, 255, 255, 0};
        pal[1] = {150, 0, 0, 0};
        ASSERT_TRUE(image.DecreaseBpp(4, false, pal, 16));
      } else if (depths[n - 1] == 1) {
        ASSERT_TRUE(image.DecreaseBpp(1, false));
      }
      image.setXResolution(100 * n);
      image.setYResolution(100 * n);
      image.setCodecOption(compressions[n - 1], CXIMAGE_FORMAT_TIF);
      ASSERT_TRUE(image.Encode(pf.stream, true)) << image.lastError();
      EXPECT_EQ(image.pageCount(), n);
      // Every page so far is in the file while the writer is still open.
      EXPECT_EQ(readTiff(path).size(), size_t(n));
    }
  }
  const std::vector<TiffPage> pages = readTiff(path);
  ASSERT_EQ(pages.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const TiffPage& p = pages[n - 1];
    EXPECT_EQ(p.width, uint32_t(20 + n));
    // Appended pages store subfile type 2, a page number and a name "Page n".
    EXPECT_EQ(p.subfileType, 2u);
    EXPECT_TRUE(p.hasPageNumber);
    EXPECT_EQ(p.pageNumber, n);
    // The total equals n, not 3, because each page records the count at the time it was written.
    EXPECT_EQ(p.pageTotal, n);
    ASSERT_TRUE(p.pageName.has_value());
    EXPECT_EQ(*p.pageName, "Page " + std::to_string(n));
    EXPECT_FLOAT_EQ(p.xResolution, float(100 * n));
    EXPECT_EQ(p.at(15, 3), (Rgb{255, 255, 255}));
  }
  EXPECT_EQ(pages[0].compression, 5);
  EXPECT_EQ(pages[0].at(2, 2), pageColour(1));
  EXPECT_EQ(pages[1].bitsPerSample, 4);
  EXPECT_EQ(pages[1].at(2, 2), pageColour(2));
  EXPECT_EQ(pages[2].bitsPerSample, 1);
  EXPECT_EQ(pages[2].compression, 4);
  EXPECT_EQ(pages[2].at(2, 2), (Rgb{0, 0, 0}));  // dark blue is nearer to black
}

TEST(TiffEncode, RefusesWithoutStreamOrPixelsAndStartsAgainAfterAFailure) {
  ScratchDir dir;
  const std::string path = dir.path("pages.tif");
  PagesFile pf(path);
  CxImageTIF image;
  // Encode refuses when there are no pixels and sets an error. A null stream is refused as well,
  // and the counter stays at 0.
  EXPECT_FALSE(image.Encode(pf.stream, true));  // no pixels yet
  EXPECT_STRNE(image.lastError(), "");
  loadPage(image, 0);
  EXPECT_FALSE(image.Encode(nullptr, true));
  EXPECT_EQ(image.pageCount(), 0);

  ASSERT_TRUE(image.Encode(pf.stream, true));
  ASSERT_TRUE(image.Encode(pf.stream, true));
  EXPECT_EQ(image.pageCount(), 2);
  // A page that cannot be coded: the writer is given up and the counter starts again.
  image.setCodecOption(4, CXIMAGE_FORMAT_TIF);
  EXPECT_FALSE(image.Encode(pf.stream, true));
  EXPECT_EQ(image.pageCount(), 0);
  EXPECT_FALSE(image.hasWriter());
  EXPECT_EQ(readTiff(path).size(), 2u);
  // The next page opens a new writer on the same stream and goes after the others.
  image.setCodecOption(1, CXIMAGE_FORMAT_TIF);
  loadPage(image, 3);
  // Numbering restarts at 1, but the new page is added after the earlier two in the file.
  ASSERT_TRUE(image.Encode(pf.stream, true)) << image.lastError();
  EXPECT_EQ(image.pageCount(), 1);
  const std::vector<TiffPage> pages = readTiff(path);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].pageNumber, 1);
  EXPECT_EQ(pages[2].at(1, 1), pageColour(3));
}

TEST(TiffEncode, LoadingANewPictureKeepsWriterAndCounter) {
  ScratchDir dir;
  const std::string path = dir.path("pages.tif");
  PagesFile pf(path);
  CxImageTIF image;
  loadPage(image, 1);
  // The writer and the counter belong to the object, not to the picture. A successful load of a
  // new picture keeps both, so numbering continues at 2.
  ASSERT_TRUE(image.Encode(pf.stream, true));
  // A failed load leaves picture, writer and counter alone.
  const std::vector<uint8_t> junk = {'B', 'M', 1, 2, 3};
  EXPECT_FALSE(image.loadFromMemory(junk.data(), junk.size(), CXIMAGE_FORMAT_BMP));
  EXPECT_TRUE(image.isValid());
  EXPECT_TRUE(image.hasWriter());
  loadPage(image, 2);
  EXPECT_TRUE(image.hasWriter());
  EXPECT_EQ(image.pageCount(), 1);
  ASSERT_TRUE(image.Encode(pf.stream, true));
  EXPECT_EQ(image.pageCount(), 2);
}

TEST(TiffEncode, WithoutAppendWritesOneSinglePage) {
  ScratchDir dir;
  const std::string path = dir.path("single.tif");
  PagesFile pf(path);
  CxImageTIF image;
  loadPage(image, 2);
  // Without append, the page is written alone as a plain page (subfile type 0, no number) and the
  // counter stays at 0.
  ASSERT_TRUE(image.Encode(pf.stream, false));
  EXPECT_EQ(image.pageCount(), 0);
  // The file is still open, so buffered bytes are flushed before readTiff opens it by path.
  std::fflush(pf.file);
  const std::vector<TiffPage> pages = readTiff(path);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].subfileType, 0u);
  EXPECT_FALSE(pages[0].hasPageNumber);
}
