/*
 * Tests the ImageWriter front end in three parts: its setters clamp or reset settings that are out
 * of range, formatFromExtension maps file extensions to format numbers, and writeFile turns an
 * opened source into a file. TIFF output is read back through libtiff by readTiff, field by field
 * and pixel by pixel. A table pairs the writer's compression numbers (0 none, 1 LZW, 2 JPEG, 3
 * PackBits, 4 Group 4, 5 Group 3, 6 RLE), the requested bits and the grayscale flag with the depth
 * the writer settles on and the TIFF fields expected. The required order is openSource, then
 * writeFile; a write uses up the source, so a second write needs a fresh openSource.
 */
#include "imageout/ImageWriter.h"

#include "imagekit/CxImage.h"

#include "WriterFixture.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace testimg;

namespace {

// A fresh writer is 24 bits, 96 by 96 dpi, quality 75, no compression, no grayscale, white
// background 0xFFFFFF, and it has no source until openSource succeeds.
TEST(ImageWriterSettings, DefaultsAndSetterRules) {
  ImageWriter w;
  EXPECT_EQ(w.getBitsPerPixel(), 24);
  EXPECT_EQ(w.getXDpi(), 96);
  EXPECT_EQ(w.getYDpi(), 96);
  EXPECT_EQ(w.getQuality(), 75);
  EXPECT_EQ(w.getCompression(), 0);
  EXPECT_EQ(w.getGrayscale(), 0);
  EXPECT_EQ(w.getBackground(), 0xFFFFFFu);
  EXPECT_STREQ(w.getPagesPath(), "");
  EXPECT_FALSE(w.hasSourceImage());

  struct Case {
    int32_t in, out;
  };
  // Resolution is clamped to 72..9600 on both axes: 50 and -5 become 72, 20000 becomes 9600, and
  // the bounds themselves are kept.
  for (Case c : {Case{50, 72}, Case{20000, 9600}, Case{72, 72}, Case{9600, 9600}, Case{300, 300},
                 Case{-5, 72}}) {
    w.setXDpi(c.in);
    EXPECT_EQ(w.getXDpi(), c.out) << c.in;
    w.setYDpi(c.in);
    EXPECT_EQ(w.getYDpi(), c.out) << c.in;
  }
  // Quality is clamped to 1..100, so 0 and -3 become 1 and 150 becomes 100.
  for (Case c :
       {Case{0, 1}, Case{-3, 1}, Case{150, 100}, Case{1, 1}, Case{100, 100}, Case{42, 42}}) {
    w.setQuality(c.in);
    EXPECT_EQ(w.getQuality(), c.out) << c.in;
  }
  // Only 1, 4, 8 and 24 are accepted; any other value becomes 24. It does not keep the earlier
  // value, which is why each case first sets 1.
  for (Case c : {Case{1, 1}, Case{4, 4}, Case{8, 8}, Case{24, 24}, Case{16, 24}, Case{0, 24},
                 Case{32, 24}, Case{-8, 24}}) {
    w.setBitsPerPixel(1);  // a value that each case must overwrite
    w.setBitsPerPixel(c.in);
    EXPECT_EQ(w.getBitsPerPixel(), c.out) << c.in;
  }
  // Values 0..6 are kept and anything else becomes 1 (LZW); -1 arrives as 4294967295 after the
  // cast to uint32_t.
  for (Case c : {Case{0, 0}, Case{3, 3}, Case{6, 6}, Case{7, 1}, Case{-1, 1}, Case{1000, 1}}) {
    w.setCompression(uint32_t(c.in));
    EXPECT_EQ(w.getCompression(), c.out) << c.in;
  }
  // Any non-zero grayscale value, negative ones included, is stored as 1.
  for (Case c : {Case{5, 1}, Case{-1, 1}, Case{0, 0}, Case{1, 1}}) {
    w.setGrayscale(c.in);
    EXPECT_EQ(w.getGrayscale(), c.out) << c.in;
  }
  w.setBackground(0x00123456);
  EXPECT_EQ(w.getBackground(), 0x00123456u);
}

TEST(ImageWriterSettings, FormatFromExtension) {
  struct Case {
    const char* ext;
    int32_t format;
  };
  // Matching ignores letter case but needs the leading dot and the exact extension: 1 bmp, 2
  // jpeg/jpg, 3 tif/tiff, 4 png, 5 gif, 6 pcx, 7 emf, 8 wmf. Surrounding spaces, a missing dot,
  // null, an unknown extension, a lone dot or a longer tail all give 0.
  for (Case c : {Case{".tif", 3},  Case{".Tif", 3},
                 Case{".TIFF", 3}, Case{".tiff", 3},
                 Case{".jpeg", 2}, Case{".JPG", 2},
                 Case{".bmp", 1},  Case{".png", 4},
                 Case{".Gif", 5},  Case{".pcx", 6},
                 Case{".emf", 7},  Case{".WMF", 8},
                 Case{".tif ", 0}, Case{" .tif", 0},
                 Case{"tif", 0},   Case{"", 0},
                 Case{nullptr, 0}, Case{".dat", 0},
                 Case{".", 0},     Case{".tifxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0}}) {
    EXPECT_EQ(formatFromExtension(c.ext), c.format) << (c.ext ? c.ext : "(none)");
  }
}

// One row of the TIFF table: settings in, fields and pixels out.
enum class Pixels { Exact, Bilevel, LossyColour, LossyGray };

// One table row. compression, bits and gray are the writer settings; bitsAfter is what
// getBitsPerPixel reports after the write; the remaining fields are the expected TIFF values.
struct TiffCase {
  const char* name;
  int32_t compression, bits, gray;
  int32_t bitsAfter;
  uint16_t bitsPerSample, samples, photometric, tiffCompression;
  uint16_t predictor;  // 0: none stored
  size_t colorMap;     // ColorMap entries, 0: none
  Pixels pixels;
};

// Lets gtest print a failing parameter by its case name instead of as raw bytes.
void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

class TiffOutput : public WriterTest, public ::testing::WithParamInterface<TiffCase> {};

TEST_P(TiffOutput, FieldsAndPixels) {
  const TiffCase& c = GetParam();
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  w.setXDpi(300);
  w.setYDpi(150);
  w.setQuality(90);
  w.setCompression(uint32_t(c.compression));
  w.setBitsPerPixel(c.bits);
  w.setGrayscale(c.gray);
  ASSERT_EQ(w.writeFile(path("out.tif").c_str()), 1);
  // The writer reports the depth it actually wrote. For example, Group 4 from 24 bits reports 1,
  // and JPEG asked for at 4 bits reports 24.
  EXPECT_EQ(w.getBitsPerPixel(), c.bitsAfter);
  // A successful write releases the source image.
  EXPECT_FALSE(w.hasSourceImage());

  const auto pages = readTiff(path("out.tif"));
  ASSERT_EQ(pages.size(), 1u);
  const TiffPage& p = pages[0];
  EXPECT_EQ(p.width, uint32_t(kDrawingWidth));
  EXPECT_EQ(p.height, uint32_t(kDrawingHeight));
  EXPECT_EQ(p.bitsPerSample, c.bitsPerSample);
  EXPECT_EQ(p.samplesPerPixel, c.samples);
  EXPECT_EQ(p.photometric, c.photometric);
  EXPECT_EQ(p.compression, c.tiffCompression);
  EXPECT_EQ(p.planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(p.orientation, ORIENTATION_TOPLEFT);
  EXPECT_EQ(p.resolutionUnit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(p.xResolution, 300.0f);
  EXPECT_FLOAT_EQ(p.yResolution, 150.0f);
  EXPECT_EQ(p.subfileType, 0u);
  EXPECT_FALSE(p.hasPageNumber);
  EXPECT_FALSE(p.pageName.has_value());
  // Only LZW on 8-bit samples (24-bit RGB and the 8-bit palette) carries Predictor 2, horizontal
  // differencing. In every other case the field is either absent or 1.
  if (c.predictor != 0) {
    ASSERT_TRUE(p.predictor.has_value());
    EXPECT_EQ(*p.predictor, c.predictor);
  } else {
    EXPECT_TRUE(!p.predictor.has_value() || *p.predictor == 1) << *p.predictor;
  }
  EXPECT_EQ(p.red.size(), c.colorMap);

  ASSERT_EQ(p.pixels.size(), size_t(kDrawingWidth) * kDrawingHeight);
  for (int y = 0; y < kDrawingHeight; ++y) {
    for (int x = 0; x < kDrawingWidth; ++x) {
      const Rgb src = drawingPixel(x, y);
      const Rgb got = p.at(uint32_t(x), uint32_t(y));
      switch (c.pixels) {
        case Pixels::Exact: ASSERT_EQ(got, src) << x << "," << y; break;
        case Pixels::Bilevel:
          // On bilevel pages only pure white stays white; every other colour of the drawing comes
          // back black.
          ASSERT_EQ(got, src == kWhite ? kWhite : kBlack) << x << "," << y;
          break;
        case Pixels::LossyGray:
          ASSERT_TRUE(got.r == got.g && got.g == got.b) << x << "," << y;
          break;
        case Pixels::LossyColour: break;
      }
    }
  }
  // JPEG pixels are not compared exactly. Two probes instead check a point far from any line
  // (35,20) for white and a point inside the dark block (27,11) for black, each within 40 per
  // channel.
  if (c.pixels == Pixels::LossyColour || c.pixels == Pixels::LossyGray) {
    // Far from any line the page stays white, inside the block black.
    for (auto [x, y, want] : {std::tuple{35, 20, 255}, std::tuple{27, 11, 0}}) {
      const Rgb got = p.at(uint32_t(x), uint32_t(y));
      for (int v : {got.r, got.g, got.b}) EXPECT_NEAR(v, want, 40) << x << "," << y;
    }
  }
}

// Read across the rows: Group 4, Group 3 and RLE always give 1-bit WhiteIsZero (photometric 0).
// JPEG gives 24-bit RGB at 1 and 4 bits, and 8-bit gray (photometric 1) at 8 bits or with the
// grayscale flag. PackBits at 1 bit is widened to 24. The grayscale flag has no effect at 4 bits
// or with LZW at 24. Palette pages have a ColorMap of 2^bits entries.
INSTANTIATE_TEST_SUITE_P(
    Table, TiffOutput,
    ::testing::Values(
        //       name              comp bits gray after bps spp photo  tiffcomp pred map pixels
        TiffCase{"None24", 0, 24, 0, 24, 8, 3, 2, 1, 0, 0, Pixels::Exact},
        TiffCase{"None8Palette", 0, 8, 0, 8, 8, 1, 3, 1, 0, 256, Pixels::Exact},
        TiffCase{"None4GrayIgnored", 0, 4, 1, 4, 4, 1, 3, 1, 0, 16, Pixels::Exact},
        TiffCase{"None1", 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, Pixels::Bilevel},
        TiffCase{"Lzw24GrayIgnored", 1, 24, 1, 24, 8, 3, 2, 5, 2, 0, Pixels::Exact},
        TiffCase{"Lzw8", 1, 8, 0, 8, 8, 1, 3, 5, 2, 256, Pixels::Exact},
        TiffCase{"Lzw4", 1, 4, 0, 4, 4, 1, 3, 5, 0, 16, Pixels::Exact},
        TiffCase{"Lzw1", 1, 1, 0, 1, 1, 1, 0, 5, 0, 0, Pixels::Bilevel},
        TiffCase{"Jpeg24", 2, 24, 0, 24, 8, 3, 2, 7, 0, 0, Pixels::LossyColour},
        TiffCase{"Jpeg4GivesRgb", 2, 4, 0, 24, 8, 3, 2, 7, 0, 0, Pixels::LossyColour},
        TiffCase{"Jpeg1GivesRgb", 2, 1, 0, 24, 8, 3, 2, 7, 0, 0, Pixels::LossyColour},
        TiffCase{"Jpeg8GivesGray", 2, 8, 0, 8, 8, 1, 1, 7, 0, 0, Pixels::LossyGray},
        TiffCase{"Jpeg24Gray", 2, 24, 1, 8, 8, 1, 1, 7, 0, 0, Pixels::LossyGray},
        TiffCase{"PackBits24", 3, 24, 0, 24, 8, 3, 2, 32773, 0, 0, Pixels::Exact},
        TiffCase{"PackBits1Gives24", 3, 1, 0, 24, 8, 3, 2, 32773, 0, 0, Pixels::Exact},
        TiffCase{"PackBits8", 3, 8, 0, 8, 8, 1, 3, 32773, 0, 256, Pixels::Exact},
        TiffCase{"PackBits4", 3, 4, 0, 4, 4, 1, 3, 32773, 0, 16, Pixels::Exact},
        TiffCase{"Group4From24", 4, 24, 0, 1, 1, 1, 0, 4, 0, 0, Pixels::Bilevel},
        TiffCase{"Group4From8Gray", 4, 8, 1, 1, 1, 1, 0, 4, 0, 0, Pixels::Bilevel},
        TiffCase{"Group3From4", 5, 4, 0, 1, 1, 1, 0, 3, 0, 0, Pixels::Bilevel},
        TiffCase{"RleFrom24", 6, 24, 0, 1, 1, 1, 0, 2, 0, 0, Pixels::Bilevel}),
    [](const auto& info) { return std::string(info.param.name); });

using TiffDetails = WriterTest;

// With no settings changed, the page is uncompressed 8-bit RGB at 96 dpi, with at least one row
// per strip.
TEST_F(TiffDetails, DefaultWriterGivesPlainRgbPage) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  ASSERT_EQ(w.writeFile(path("plain.tif").c_str()), 1);
  const auto pages = readTiff(path("plain.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].samplesPerPixel, 3);
  EXPECT_EQ(pages[0].bitsPerSample, 8);
  EXPECT_EQ(pages[0].compression, COMPRESSION_NONE);
  EXPECT_FLOAT_EQ(pages[0].xResolution, 96.0f);
  EXPECT_FLOAT_EQ(pages[0].yResolution, 96.0f);
  EXPECT_EQ(pages[0].subfileType, 0u);
  EXPECT_GT(pages[0].rowsPerStrip, 0u);
}

// A 70-pixel row fills (70+7)/8 = 9 bytes. Because the page is WhiteIsZero, an all-white picture
// must be stored as all-zero bits and still read back as white.
TEST_F(TiffDetails, Group4WhitePageHasZeroBits) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(bmp("white.bmp", 70, 9, [](int, int) { return kWhite; }).c_str()), 1);
  w.setCompression(kCompressionGroup4);
  w.writeFile(path("white.tif").c_str());
  const auto pages = readTiff(path("white.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(pages[0].bitsPerSample, 1);
  ASSERT_FALSE(pages[0].rows.empty());
  ASSERT_EQ(pages[0].rows[0].size(), 9u);  // 70 pixels in 9 bytes
  for (uint8_t byte : pages[0].rows[0]) EXPECT_EQ(byte, 0) << "a white pixel is a 0 bit";
  for (const Rgb& px : pages[0].pixels) ASSERT_EQ(px, kWhite);
}

TEST_F(TiffDetails, PalettePageCarriesOctreeColoursThenBlack) {
  // Three colours at 4 bits: ColorMap of 16 entries, the three in octree order (blue
  // child before green before red), the rest black; values are 8-bit values x 257.
  ImageWriter w;
  const auto src = bmp("three.bmp", 6, 2, [](int x, int) {
    return x < 2 ? Rgb{255, 0, 0} : x < 4 ? Rgb{0, 255, 0} : Rgb{0, 0, 255};
  });
  ASSERT_EQ(w.openSource(src.c_str()), 1);
  w.setBitsPerPixel(4);
  w.writeFile(path("three.tif").c_str());
  const auto pages = readTiff(path("three.tif"));
  ASSERT_EQ(pages.size(), 1u);
  const TiffPage& p = pages[0];
  ASSERT_EQ(p.red.size(), 16u);
  const uint16_t full = 255 * 257;
  EXPECT_EQ((std::array{p.red[0], p.green[0], p.blue[0]}), (std::array<uint16_t, 3>{0, 0, full}));
  EXPECT_EQ((std::array{p.red[1], p.green[1], p.blue[1]}), (std::array<uint16_t, 3>{0, full, 0}));
  EXPECT_EQ((std::array{p.red[2], p.green[2], p.blue[2]}), (std::array<uint16_t, 3>{full, 0, 0}));
  for (size_t i = 3; i < 16; ++i) EXPECT_EQ(p.red[i] + p.green[i] + p.blue[i], 0) << i;
  // Raw 4-bit indices of the top row: red red green green blue blue.
  ASSERT_FALSE(p.rows.empty());
  ASSERT_GE(p.rows[0].size(), 3u);
  // Two pixels share a byte, high nibble first. Red is index 2, so red red gives 0x22; green is
  // index 1, giving 0x11; blue is index 0, giving 0x00.
  EXPECT_EQ(p.rows[0][0], 0x22);
  EXPECT_EQ(p.rows[0][1], 0x11);
  EXPECT_EQ(p.rows[0][2], 0x00);
}

using WriteFile = WriterTest;

// An unknown, missing or space-padded extension is replaced by .bmp, or .bmp is appended when
// there is no extension. The name as given is never created, and what gets written is a bitmap
// beginning with "BM".
TEST_F(WriteFile, UnknownOrMissingExtensionWritesBmp) {
  struct Case {
    const char* name;
    const char* written;
  };
  for (Case c : {Case{"page.dat", "page.bmp"}, Case{"noext", "noext.bmp"},
                 Case{"blank.tif ", "blank.bmp"}, Case{"two.dots.xyz", "two.dots.bmp"},
                 Case{"long.abcdefghijklmnopqrstuvwxyz", "long.bmp"}}) {
    ImageWriter w;
    ASSERT_EQ(w.openSource(drawingBmp("src.bmp").c_str()), 1);
    EXPECT_EQ(w.writeFile(path(c.name).c_str()), 1) << c.name;
    EXPECT_FALSE(exists(c.name)) << c.name;
    ASSERT_TRUE(exists(c.written)) << c.name;
    // A Windows bitmap of the whole picture.
    std::ifstream in(path(c.written), std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "BM");
    std::filesystem::remove(dir / c.written);
  }
}

// Writing with no source returns 0 and creates nothing. After one successful write the source is
// gone, so the second write also returns 0.
TEST_F(WriteFile, SourceIsGoneAfterOneWrite) {
  ImageWriter w;
  EXPECT_EQ(w.writeFile(path("none.tif").c_str()), 0);
  EXPECT_FALSE(exists("none.tif"));
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  EXPECT_EQ(w.writeFile(path("first.tif").c_str()), 1);
  EXPECT_EQ(w.writeFile(path("second.tif").c_str()), 0);
  EXPECT_TRUE(exists("first.tif"));
  EXPECT_FALSE(exists("second.tif"));
}

TEST_F(WriteFile, ExtensionCaseAndRelativePath) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  const auto cwd = std::filesystem::current_path();
  // The relative name resolves against the current directory. The directory is restored right
  // after the call, before any check, so later tests still see the original one.
  std::filesystem::current_path(dir);
  const int32_t result = w.writeFile("Upper.TIFF");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(result, 1);
  const auto pages = readTiff(path("Upper.TIFF"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, uint32_t(kDrawingWidth));
}

// A file name of over 300 characters makes the write return 0 and leaves no new file. Even so, the
// source is released.
TEST_F(WriteFile, TooLongPathWritesNothing) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  const std::string name = path(std::string(300, 'a') + ".tif");
  EXPECT_EQ(w.writeFile(name.c_str()), 0);
  EXPECT_FALSE(w.hasSourceImage());
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);  // the source BMP only
}

TEST_F(WriteFile, MetafileExtensionsAreDispatchedWithoutFallback) {
  // .emf and .wmf belong to the metafile writers, never to the .bmp fallback.
  for (const char* name : {"m.emf", "m.WMF"}) {
    ImageWriter w;
    ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
    EXPECT_EQ(w.writeFile(path(name).c_str()), 1);
    EXPECT_FALSE(w.hasSourceImage());
    EXPECT_FALSE(exists("m.bmp"));
  }
}

using OpenSource = WriterTest;

// A missing file, a folder or a null path each return 0 and leave the earlier source in place,
// which can still be written at full width.
TEST_F(OpenSource, MissingFileKeepsEarlierSource) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  EXPECT_EQ(w.openSource(path("missing.bmp").c_str()), 0);
  EXPECT_EQ(w.openSource(dir.string().c_str()), 0);  // a folder is no file
  EXPECT_EQ(w.openSource(nullptr), 0);
  ASSERT_TRUE(w.hasSourceImage());
  w.writeFile(path("kept.tif").c_str());
  const auto pages = readTiff(path("kept.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, uint32_t(kDrawingWidth));
}

// Unlike a missing file, a file that exists but cannot be decoded replaces the source with an
// empty, invalid image, while hasSourceImage still reports a source.
TEST_F(OpenSource, UndecodableFileLeavesEmptySource) {
  {
    std::ofstream out(path("junk.bmp"), std::ios::binary);
    out << "this is not a picture of any kind";
  }
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  EXPECT_EQ(w.openSource(path("junk.bmp").c_str()), 0);
  ASSERT_TRUE(w.hasSourceImage());
  EXPECT_FALSE(w.getSourceImage()->isValid());
}

// A loaded BMP keeps its size and its 24-bit depth in the source image.
TEST_F(OpenSource, LoadsPictureAndResolution) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  const CxImage* img = w.getSourceImage();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->imageWidth(), uint32_t(kDrawingWidth));
  EXPECT_EQ(img->imageHeight(), uint32_t(kDrawingHeight));
  EXPECT_EQ(img->bitsPerPixel(), 24u);
}

}  // namespace
