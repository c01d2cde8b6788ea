// BMP, PNG, JPEG, GIF and PCX files written by saveToPath, read back with each format's
// own library (our reader for BMP and PCX, plus their raw bytes).
#include "KitTestSupport.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

using namespace kittest;

namespace {

// Odd sizes: 29 pixels do not fill whole bytes at 1 or 4 bits, and 87 bytes at 24 bits are not a
// multiple of 4.
constexpr int kW = 29, kH = 17;

// Only four colours: a red band left of x = 8, a blue band over the top 6 rows, black on every
// seventh diagonal, and near-white elsewhere. Palettes of 16 or 256 entries therefore hold them
// exactly.
Rgb picture(int x, int y) {
  if (x < 8) return {230, 30, 30};
  if (y < 6) return {20, 120, 250};
  if ((x + y) % 7 == 0) return {0, 0, 0};
  return {250, 250, 250};
}

enum class Depth { Rgb24, Palette8, Gray8, Palette4, Bw1 };

void prepare(CxImage& image, Depth depth, int32_t xDpi = 300, int32_t yDpi = 150) {
  loadBmp(image, rgbBmp(kW, kH, picture));
  // The four picture colours in blue, green, red order: red, blue, black, near-white.
  const CxRgbQuad colours[4] = {
      {30, 30, 230, 0}, {250, 120, 20, 0}, {0, 0, 0, 0}, {250, 250, 250, 0}};
  if (depth == Depth::Palette8 || depth == Depth::Palette4) {
    // The remaining entries are black copies of entry 2. Since ties go to the lowest index, black
    // pixels take index 2.
    CxRgbQuad pal[256] = {};
    std::copy(colours, colours + 4, pal);
    // Full palettes are offered, 256 entries at 8 bits and 16 at 4 bits, so the saved files carry
    // all of them.
    ASSERT_TRUE(image.DecreaseBpp(depth == Depth::Palette8 ? 8 : 4, false, pal,
                                  depth == Depth::Palette8 ? 256 : 16));
  } else if (depth == Depth::Gray8) {
    ASSERT_TRUE(image.convertToGray());
  } else if (depth == Depth::Bw1) {
    // No palette is given, so the 1-bit image gets the reduction's own black and white.
    ASSERT_TRUE(image.DecreaseBpp(1, false));
  }
  // The defaults of 300 by 150 dpi differ so that each format test can tell X from Y.
  image.setXResolution(xDpi);
  image.setYResolution(yDpi);
}

const Depth kAllDepths[] = {Depth::Rgb24, Depth::Palette8, Depth::Gray8, Depth::Palette4,
                            Depth::Bw1};

uint32_t bitsOf(Depth d) {
  switch (d) {
    case Depth::Rgb24: return 24;
    case Depth::Palette8:
    case Depth::Gray8: return 8;
    case Depth::Palette4: return 4;
    case Depth::Bw1: return 1;
  }
  // Reached only for a value outside the enum.
  return 0;
}

// Compares colours through pixelAt, so images with different depths or palette orders pass as long
// as every pixel shows the same colour.
void expectSamePicture(const CxImage& got, const CxImage& want) {
  ASSERT_EQ(got.imageWidth(), want.imageWidth());
  ASSERT_EQ(got.imageHeight(), want.imageHeight());
  for (uint32_t y = 0; y < want.imageHeight(); ++y)
    for (uint32_t x = 0; x < want.imageWidth(); ++x)
      ASSERT_EQ(pixelAt(got, x, y), pixelAt(want, x, y)) << x << "," << y;
}

// --- PNG read back with libpng ---------------------------------------------------------

struct PngInfo {
  // Filled from IHDR before any transform, so these describe the file as stored.
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_uint_32 xPpm = 0, yPpm = 0;
  // Starts at -1, which is not PNG_RESOLUTION_METER.
  int unit = -1;
  std::vector<Rgb> pixels;
};

bool readPngFile(const std::string& path, PngInfo& info) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pi = png_create_info_struct(png);
  std::vector<uint8_t> rows;
  // libpng reports errors by longjmp back here. The structures and the file are released and false
  // is returned; rows is constructed before the jump point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &pi, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, pi);
  png_get_IHDR(png, pi, &info.width, &info.height, &info.bitDepth, &info.colorType, &info.interlace,
               nullptr, nullptr);
  png_get_pHYs(png, pi, &info.xPpm, &info.yPpm, &info.unit);
  // These transforms make every output pixel 8-bit RGB: palettes and low-bit gray are expanded,
  // gray is copied to three channels, 16-bit samples are reduced and alpha is dropped. Hence the 3
  // bytes per pixel read below.
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_read_update_info(png, pi);
  // Taken after png_read_update_info, so the row size reflects the transforms.
  const size_t rowBytes = png_get_rowbytes(png, pi);
  rows.resize(rowBytes * info.height);
  std::vector<png_bytep> ptrs(info.height);
  for (png_uint_32 y = 0; y < info.height; ++y) ptrs[y] = rows.data() + y * rowBytes;
  png_read_image(png, ptrs.data());
  png_destroy_read_struct(&png, &pi, nullptr);
  std::fclose(f);
  // Pixels are stored top-down, so the tests index them as y * width + x.
  for (png_uint_32 y = 0; y < info.height; ++y)
    for (png_uint_32 x = 0; x < info.width; ++x) {
      const uint8_t* p = ptrs[y] + 3 * x;
      info.pixels.push_back({p[0], p[1], p[2]});
    }
  return true;
}

// --- JPEG read back with libjpeg -------------------------------------------------------

struct JpegInfo {
  int components = 0;
  bool progressive = false;
  int hSamp[3] = {}, vSamp[3] = {};
  int densityUnit = -1, xDensity = 0, yDensity = 0;
  bool jfif = false;
  std::vector<Rgb> pixels;
  uint32_t width = 0, height = 0;
};

// mgr must stay first: cinfo.err points at it, and jpegErrorExit casts that pointer back to the
// whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default exit with a jump back into readJpegFile.
void jpegErrorExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

bool readJpegFile(const std::string& path, JpegInfo& info) {
  // The whole file is read for jpeg_mem_src; a missing or empty file fails before libjpeg is set
  // up.
  const std::vector<uint8_t> bytes = readFile(path);
  if (bytes.empty()) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  std::vector<uint8_t> row;
  // Error path taken through jpegErrorExit: the decompressor is destroyed and false returned.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  // Components, progression, sampling and density come from the header, before RGB output is
  // requested, so a gray file reports 1 component.
  info.components = cinfo.num_components;
  info.progressive = cinfo.progressive_mode;
  for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
    info.hSamp[c] = cinfo.comp_info[c].h_samp_factor;
    info.vSamp[c] = cinfo.comp_info[c].v_samp_factor;
  }
  info.jfif = cinfo.saw_JFIF_marker;
  info.densityUnit = cinfo.density_unit;
  info.xDensity = cinfo.X_density;
  info.yDensity = cinfo.Y_density;
  // RGB output makes gray files decode to three bytes per pixel as well.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  info.width = cinfo.output_width;
  info.height = cinfo.output_height;
  row.resize(size_t(cinfo.output_width) * 3);
  // One scanline per call, appended top-down.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    for (uint32_t x = 0; x < cinfo.output_width; ++x)
      info.pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

TEST(RasterFormats, BmpKeepsDepthPaletteResolutionAndPixels) {
  ScratchDir dir;
  for (Depth d : kAllDepths) {
    SCOPED_TRACE(bitsOf(d));
    CxImage image;
    prepare(image, d);
    const std::string path = dir.path("out.bmp");
    // Every depth writes to the same path, replacing the previous file.
    ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_BMP)) << image.lastError();
    const std::vector<uint8_t> bytes = readFile(path);
    // File header, then exactly the packed DIB.
    ASSERT_EQ(bytes.size(), 14 + image.packedDibSize());
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Three size bytes suffice for a file this small.
    EXPECT_EQ(bytes[2] | bytes[3] << 8 | bytes[4] << 16, int(bytes.size()));
    // The pixel offset is the file header, the 40-byte info header and 4 bytes per palette entry
    // (none at 24 bits).
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 14 + 40 + 4 * int(image.paletteSize()));
    EXPECT_EQ(std::memcmp(bytes.data() + 14, image.packedDib(), image.packedDibSize()), 0);
    // 300 / 0.0254 is 11811.02. Two bytes suffice since the value is below 65536.
    EXPECT_EQ(bytes[14 + 24] | bytes[14 + 25] << 8, 11811);  // 300 dpi in pixels per metre

    CxImage back;
    ASSERT_TRUE(back.loadFromPath(path.c_str(), CXIMAGE_FORMAT_BMP)) << back.lastError();
    EXPECT_EQ(back.bitsPerPixel(), bitsOf(d));
    EXPECT_EQ(back.xResolution(), 300);
    EXPECT_EQ(back.yResolution(), 150);
    expectSamePicture(back, image);
  }
}

TEST(RasterFormats, PngByDepthWithPhysicalResolution) {
  ScratchDir dir;
  struct Case {
    Depth depth;
    // The expected bit depth and colour type per depth: 4- and 1-bit palettes keep their own bit
    // depth, and the gray image is written as gray rather than as a palette.
    int bitDepth, colorType;
  } cases[] = {{Depth::Rgb24, 8, PNG_COLOR_TYPE_RGB},
               {Depth::Palette8, 8, PNG_COLOR_TYPE_PALETTE},
               {Depth::Gray8, 8, PNG_COLOR_TYPE_GRAY},
               {Depth::Palette4, 4, PNG_COLOR_TYPE_PALETTE},
               {Depth::Bw1, 1, PNG_COLOR_TYPE_PALETTE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(bitsOf(c.depth));
    CxImage image;
    prepare(image, c.depth);
    const std::string path = dir.path("out.png");
    ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_PNG)) << image.lastError();
    PngInfo info;
    ASSERT_TRUE(readPngFile(path, info));
    EXPECT_EQ(info.width, png_uint_32(kW));
    EXPECT_EQ(info.height, png_uint_32(kH));
    EXPECT_EQ(info.bitDepth, c.bitDepth);
    EXPECT_EQ(info.colorType, c.colorType);
    EXPECT_EQ(info.interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(info.unit, PNG_RESOLUTION_METER);
    // 300 and 150 dpi become 11811 and 5906 pixels per metre.
    EXPECT_EQ(info.xPpm, 11811u);
    EXPECT_EQ(info.yPpm, 5906u);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(info.pixels[size_t(y) * kW + x], pixelAt(image, x, y)) << x << "," << y;
    // Our own decoder gives the same picture and depth back.
    CxImage back;
    ASSERT_TRUE(back.loadFromPath(path.c_str(), CXIMAGE_FORMAT_PNG)) << back.lastError();
    // The depth is restored as well, with the gray image back at 8 bits.
    EXPECT_EQ(back.bitsPerPixel(), bitsOf(c.depth));
    EXPECT_EQ(back.xResolution(), 300);
    expectSamePicture(back, image);
  }
}

TEST(RasterFormats, JpegOptionsSamplingAndDensity) {
  ScratchDir dir;
  struct Case {
    const char* name;
    Depth depth;
    // Option value 24 is expected to give a progressive file and 0 a baseline one; a gray image
    // stays at one component.
    uint32_t options;
    int components;
    bool progressive;
  } cases[] = {{"colour 24", Depth::Rgb24, 24, 3, true},
               {"colour plain", Depth::Rgb24, 0, 3, false},
               {"gray 24", Depth::Gray8, 24, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CxImage image;
    // 200 by 100 dpi, different from the defaults, so the density fields are shown to follow the
    // image.
    prepare(image, c.depth, 200, 100);
    image.setCodecOption(c.options, CXIMAGE_FORMAT_JPG);
    image.setJpegQuality(95);
    const std::string path = dir.path("out.jpg");
    ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_JPG)) << image.lastError();
    JpegInfo info;
    ASSERT_TRUE(readJpegFile(path, info));
    EXPECT_EQ(info.components, c.components);
    EXPECT_EQ(info.progressive, c.progressive);
    // Colour files use 2 x 2 sampling for luminance; only Cb's horizontal and Cr's vertical
    // factors are checked to be 1.
    if (c.components == 3) {
      EXPECT_EQ(info.hSamp[0], 2);
      EXPECT_EQ(info.vSamp[0], 2);
      EXPECT_EQ(info.hSamp[1], 1);
      EXPECT_EQ(info.vSamp[2], 1);
    }
    EXPECT_TRUE(info.jfif);
    // Density unit 1 means dots per inch, so the dpi values are written as they are.
    EXPECT_EQ(info.densityUnit, 1);
    EXPECT_EQ(info.xDensity, 200);
    EXPECT_EQ(info.yDensity, 100);
    ASSERT_EQ(info.width, uint32_t(kW));
    // Away from colour edges the picture survives within JPEG's error.
    for (auto [x, y] : {std::pair{3, 10}, std::pair{20, 2}, std::pair{22, 12}}) {
      const Rgb want = pixelAt(image, x, y), got = info.pixels[size_t(y) * kW + x];
      EXPECT_NEAR(got.r, want.r, 40) << x << "," << y;
      EXPECT_NEAR(got.g, want.g, 40) << x << "," << y;
      EXPECT_NEAR(got.b, want.b, 40) << x << "," << y;
    }
    CxImage back;
    ASSERT_TRUE(back.loadFromPath(path.c_str(), CXIMAGE_FORMAT_JPG)) << back.lastError();
    // A one-component file loads as 8 bits and a colour file as 24.
    EXPECT_EQ(back.bitsPerPixel(), c.components == 1 ? 8u : 24u);
    EXPECT_EQ(back.xResolution(), 200);
    EXPECT_EQ(back.yResolution(), 100);
  }
}

TEST(RasterFormats, JpegOptimisedTablesAreSmaller) {
  ScratchDir dir;
  // Builds the same 96 x 96 picture on each call, saves it with the given options and returns the
  // file size.
  auto sizeWith = [&](uint32_t options) {
    CxImage image;
    loadBmp(image, rgbBmp(96, 96, [](int x, int y) {
              return Rgb{uint8_t(x * 2), uint8_t(y * 2), uint8_t((x ^ y) * 2)};
            }));
    image.setCodecOption(options, CXIMAGE_FORMAT_JPG);
    const std::string path = dir.path("opt.jpg");
    EXPECT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_JPG));
    return readFile(path).size();
  };
  // Optimised Huffman tables must make the file strictly smaller.
  EXPECT_LT(sizeWith(CXIMAGE_JPEG_OPTIMIZE), sizeWith(0));
}

TEST(RasterFormats, JpegRefusesColourPalettesBeforeWritingAByte) {
  ScratchDir dir;
  // Gray8 is absent here because the earlier test saves it. Colour palettes and the 1-bit image
  // must be refused.
  for (Depth d : {Depth::Palette8, Depth::Palette4, Depth::Bw1}) {
    CxImage image;
    prepare(image, d);
    const std::string path = dir.path("refused.jpg");
    EXPECT_FALSE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_JPG));
    EXPECT_STRNE(image.lastError(), "");
    // Nothing may be written: a missing or empty file both read as empty.
    EXPECT_TRUE(readFile(path).empty());
  }
}

TEST(RasterFormats, GifIsGif89aWithItsPaletteAndPixels) {
  ScratchDir dir;
  // Rgb24 is left out of the loop and checked after it.
  for (Depth d : {Depth::Palette8, Depth::Gray8, Depth::Palette4, Depth::Bw1}) {
    SCOPED_TRACE(bitsOf(d));
    CxImage image;
    prepare(image, d);
    const std::string path = dir.path("out.gif");
    ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_GIF)) << image.lastError();
    const std::vector<uint8_t> bytes = readFile(path);
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 1);
    ASSERT_NE(gif->SColorMap, nullptr);
    // The global colour table has exactly 2^bits entries: 256 for both 8-bit kinds, 16 at 4 bits
    // and 2 at 1 bit.
    EXPECT_EQ(gif->SColorMap->ColorCount, 1 << bitsOf(d));
    EXPECT_EQ(gif->SWidth, kW);
    const SavedImage& si = gif->SavedImages[0];
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // RasterBits holds one index per pixel, rows top-down, read through the global table.
        const GifColorType c = gif->SColorMap->Colors[si.RasterBits[y * kW + x]];
        ASSERT_EQ((Rgb{c.Red, c.Green, c.Blue}), pixelAt(image, x, y)) << x << "," << y;
      }
    DGifCloseFile(gif, &code);
    CxImage back;
    ASSERT_TRUE(back.loadFromPath(path.c_str(), CXIMAGE_FORMAT_GIF)) << back.lastError();
    expectSamePicture(back, image);
  }
  CxImage rgb;
  prepare(rgb, Depth::Rgb24);
  // A 24-bit image has no palette, and saving it as GIF must fail.
  EXPECT_FALSE(rgb.saveToPath(dir.path("rgb.gif").c_str(), CXIMAGE_FORMAT_GIF));
}

TEST(RasterFormats, PcxVersion5RunLengthRoundTrip) {
  ScratchDir dir;
  struct Case {
    Depth depth;
    // 24-bit images are stored as three 8-bit planes and 4-bit images as four 1-bit planes.
    uint8_t bitsPerPlane, planes;
  } cases[] = {{Depth::Rgb24, 8, 3},
               {Depth::Palette8, 8, 1},
               {Depth::Gray8, 8, 1},
               {Depth::Palette4, 1, 4},
               {Depth::Bw1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(bitsOf(c.depth));
    CxImage image;
    prepare(image, c.depth);
    const std::string path = dir.path("out.pcx");
    ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_PCX)) << image.lastError();
    const std::vector<uint8_t> b = readFile(path);
    ASSERT_GT(b.size(), 128u);
    // Manufacturer byte 10, version 5, encoding 1 (run length), then bits per plane at byte 3.
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], c.bitsPerPlane);
    // The window ends at 8 and 10 are inclusive, hence width - 1 and height - 1. The dpi values
    // follow at 12 and 14.
    EXPECT_EQ(b[8] | b[9] << 8, kW - 1);
    EXPECT_EQ(b[10] | b[11] << 8, kH - 1);
    EXPECT_EQ(b[12] | b[13] << 8, 300);
    EXPECT_EQ(b[14] | b[15] << 8, 150);
    // Plane count at 65. The bytes per plane line at 66 must be even.
    EXPECT_EQ(b[65], c.planes);
    EXPECT_EQ((b[66] | b[67] << 8) % 2, 0);
    if (c.bitsPerPlane == 8 && c.planes == 1) {
      // A single 8-bit plane is followed by a 768-byte palette at the end of the file, preceded by
      // the marker byte 12.
      EXPECT_EQ(b[b.size() - 769], 12);
    }
    CxImage back;
    ASSERT_TRUE(back.loadFromPath(path.c_str(), CXIMAGE_FORMAT_PCX)) << back.lastError();
    EXPECT_EQ(back.bitsPerPixel(), bitsOf(c.depth));
    EXPECT_EQ(back.xResolution(), 300);
    EXPECT_EQ(back.yResolution(), 150);
    expectSamePicture(back, image);
  }
}

TEST(RasterFormats, PcxRunLengthBytesOfASmallPicture) {
  // 4 x 1, 24 bits: each plane line is 4 equal bytes, one run each; the blue value 0xC5
  // needs a run byte even alone.
  CxImage image;
  loadBmp(image, rgbBmp(4, 1, [](int x, int) {
            return x < 3 ? Rgb{7, 200, 0xC5} : Rgb{7, 200, 1};
          }));
  ScratchDir dir;
  const std::string path = dir.path("small.pcx");
  ASSERT_TRUE(image.saveToPath(path.c_str(), CXIMAGE_FORMAT_PCX));
  const std::vector<uint8_t> b = readFile(path);
  // Pixel data starts after the 128-byte header.
  const std::vector<uint8_t> data(b.begin() + 128, b.end());
  // Planes come red, green, blue within the line: 0xC4 7 is four 7s and 0xC4 200 is four 200s.
  // Blue is three 0xC5 as 0xC3 0xC5, then a lone 1 written as itself. Four bytes per plane line is
  // even, so no pad byte follows, and no palette comes after 24-bit data.
  const std::vector<uint8_t> expect = {0xC4, 7, 0xC4, 200, 0xC3, 0xC5, 1};
  EXPECT_EQ(data, expect);
}
