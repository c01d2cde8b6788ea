/*
 * Writes one small drawing through ImageWriter's openSource and writeFile as BMP, PNG, PCX, GIF
 * and JPEG, then reads each file back with a reader independent of the writer. BMP and PCX headers
 * are parsed by hand, while PNG, JPEG and GIF go through libpng, libjpeg and giflib. Each reader
 * fills a Found record with the size, depth, palette, grayness, resolution and, where it decodes
 * them, pixels. A table-driven test compares these against the expected outcome for each extension
 * and setting. Further tests cover JPEG encoding options and quality, a forced depth that carries
 * over to the next file, and palette padding.
 */
#include "imageout/ImageWriter.h"

#include "WriterFixture.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace testimg;

namespace {

// A file that cannot be opened gives an empty vector, which each caller's size check rejects.
std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian read with no bounds check, so callers must keep at + 3 inside d.
uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
         uint32_t(d[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

// What each reader finds in a file: depth, palette size, resolution and a few pixels.
struct Found {
  bool ok = false;
  int width = 0, height = 0;
  int bitsPerPixel = 0;    // total bits of one pixel
  int paletteSize = 0;     // 0 without a palette
  int xDpi = 0, yDpi = 0;  // 0 where the format has no resolution
  bool gray = false;       // gray palette or one gray channel
  std::vector<Rgb> palette;
  std::vector<Rgb> pixels;  // top row first, where the reader decodes them
  bool progressive = false;
  int lumaSampling = 0;  // JPEG: horizontal x vertical of the first component (e.g. 22)
};

// An empty palette counts as not gray, so formats without a palette rely on other signals.
bool grayPalette(const std::vector<Rgb>& palette) {
  if (palette.empty()) return false;
  for (const Rgb& c : palette)
    if (c.r != c.g || c.g != c.b) return false;
  return true;
}

// There are 39.37 inches per metre, and adding 0.5 rounds: 11811 ppm gives 300 dpi and 5906 ppm
// gives 150.
int dpiFromPerMetre(uint32_t ppm) { return int(ppm / 39.37007874015748 + 0.5); }

Found readBmp(const std::string& path) {
  Found f;
  const auto d = slurp(path);
  // Needs the 14-byte file header plus a 40-byte info header, and accepts only that info header
  // size.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || le32(d, 14) != 40) return f;
  f.width = int(le32(d, 18));
  f.height = int(le32(d, 22));
  f.bitsPerPixel = le16(d, 28);
  // A nonzero compression field leaves ok false, because only raw rows are decoded below.
  if (le32(d, 30) != 0)  // uncompressed rows only
    return f;
  f.xDpi = dpiFromPerMetre(le32(d, 38));
  f.yDpi = dpiFromPerMetre(le32(d, 42));
  const uint32_t used = le32(d, 46);
  // A "colours used" count of 0 means a full table, so 4 bits with 0 gives 16 entries.
  f.paletteSize = f.bitsPerPixel <= 8 ? int(used ? used : 1u << f.bitsPerPixel) : 0;
  for (int i = 0; i < f.paletteSize; ++i)
    f.palette.push_back({d[54 + 4 * i + 2], d[54 + 4 * i + 1], d[54 + 4 * i]});
  const size_t offset = le32(d, 10);
  // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes.
  const size_t stride = size_t((f.bitsPerPixel * f.width + 31) / 32) * 4;
  // Data shorter than the rows promise leaves ok false.
  if (offset + stride * size_t(f.height) > d.size()) return f;
  for (int y = 0; y < f.height; ++y) {
    // BMP stores the bottom row first, and this flips it so pixels are top row first.
    const uint8_t* row = d.data() + offset + size_t(f.height - 1 - y) * stride;
    for (int x = 0; x < f.width; ++x) {
      if (f.bitsPerPixel == 24) {
        f.pixels.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
      } else {
        const int perByte = 8 / f.bitsPerPixel;
        // Indices are packed high bits first: at 4 bits pixel 1 uses shift 0, the low nibble, and
        // at 1 bit pixel 0 uses shift 7.
        const int shift = 8 - f.bitsPerPixel * (x % perByte + 1);
        const int index = (row[x / perByte] >> shift) & ((1 << f.bitsPerPixel) - 1);
        // at() throws if an index falls outside the palette that was read.
        f.pixels.push_back(f.palette.at(size_t(index)));
      }
    }
  }
  f.gray = grayPalette(f.palette);
  f.ok = true;
  return f;
}

Found readPcx(const std::string& path) {
  Found f;
  const auto d = slurp(path);
  // The fixed 128-byte header must start with manufacturer 10, version 5 and run-length encoding
  // 1.
  if (d.size() < 128 || d[0] != 10 || d[1] != 5 || d[2] != 1) return f;
  // Window bounds are inclusive, so Xmax - Xmin + 1 is the width.
  f.width = le16(d, 8) - le16(d, 4) + 1;
  f.height = le16(d, 10) - le16(d, 6) + 1;
  f.xDpi = le16(d, 12);
  f.yDpi = le16(d, 14);
  // Bits per plane times the number of planes, so 8 bits in 3 planes gives 24.
  f.bitsPerPixel = d[3] * d[65];
  // A 256-colour palette sits in the last 768 bytes, after a marker byte of 12.
  if (f.bitsPerPixel == 8 && d.size() >= 769 && d[d.size() - 769] == 12) {
    f.paletteSize = 256;
    for (int i = 0; i < 256; ++i) {
      const size_t at = d.size() - 768 + 3 * size_t(i);
      f.palette.push_back({d[at], d[at + 1], d[at + 2]});
    }
  } else if (f.bitsPerPixel <= 4) {
    f.paletteSize = 1 << f.bitsPerPixel;
    for (int i = 0; i < f.paletteSize; ++i)
      f.palette.push_back({d[16 + 3 * i], d[17 + 3 * i], d[18 + 3 * i]});
  }
  f.gray = grayPalette(f.palette);
  f.ok = true;
  return f;
}

Found readPng(const std::string& path) {
  Found f;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) return f;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with nonzero, which skips ok = true but still
  // reaches the cleanup below.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, fp);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    f.width = int(w);
    f.height = int(h);
    // Depth per channel times the channel count, so 8-bit RGB gives 24 and an 8-bit palette gives
    // 8.
    f.bitsPerPixel = depth * png_get_channels(png, info);
    f.progressive = interlace != PNG_INTERLACE_NONE;
    png_colorp pal = nullptr;
    int n = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &pal, &n)) {
      f.paletteSize = n;
      for (int i = 0; i < n; ++i) f.palette.push_back({pal[i].red, pal[i].green, pal[i].blue});
    }
    f.gray = colorType == PNG_COLOR_TYPE_GRAY || grayPalette(f.palette);
    png_uint_32 xr = 0, yr = 0;
    int unit = 0;
    // Only pHYs in pixels per metre is converted, and otherwise the dpi stays 0.
    if (png_get_pHYs(png, info, &xr, &yr, &unit) && unit == PNG_RESOLUTION_METER) {
      f.xDpi = dpiFromPerMetre(xr);
      f.yDpi = dpiFromPerMetre(yr);
    }
    // Decode to RGB for pixel probes.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    // Updating the info before asking for row bytes sizes the buffer for the transformed rows.
    png_read_update_info(png, info);
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (png_uint_32 x = 0; x < w; ++x)
        f.pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
    f.ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(fp);
  return f;
}

struct JpegErrors {
  // mgr must stay the first member so that cinfo->err, which points at it, can be cast back to the
  // whole struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo) {
  // Replaces libjpeg's default exit on error with a jump back into readJpeg.
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

Found readJpeg(const std::string& path) {
  Found f;
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) return f;
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpegFail;
  // Any libjpeg error lands here with 1 and goes straight to cleanup, leaving ok false.
  if (setjmp(errors.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, fp);
    jpeg_read_header(&cinfo, TRUE);
    f.width = int(cinfo.image_width);
    f.height = int(cinfo.image_height);
    f.bitsPerPixel = 8 * cinfo.num_components;
    f.gray = cinfo.num_components == 1;
    f.progressive = cinfo.progressive_mode;
    // Encodes horizontal times 10 plus vertical, so 2x2 sampling gives 22.
    f.lumaSampling = cinfo.comp_info[0].h_samp_factor * 10 + cinfo.comp_info[0].v_samp_factor;
    // A density unit of 1 means dots per inch, and other units leave dpi at 0.
    if (cinfo.saw_JFIF_marker && cinfo.density_unit == 1) {
      f.xDpi = cinfo.X_density;
      f.yDpi = cinfo.Y_density;
    }
    // Asking for RGB output, even for a gray file, keeps rows at 3 bytes per pixel.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::vector<uint8_t> row(size_t(cinfo.output_width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[1] = {row.data()};
      jpeg_read_scanlines(&cinfo, rows, 1);
      for (int x = 0; x < f.width; ++x)
        f.pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    }
    jpeg_finish_decompress(&cinfo);
    f.ok = true;
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(fp);
  return f;
}

Found readGif(const std::string& path) {
  Found f;
  const auto d = slurp(path);
  // Only the GIF89a signature is accepted.
  if (d.size() < 6 || std::string(d.begin(), d.begin() + 6) != "GIF89a") return f;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return f;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
    const SavedImage& image = gif->SavedImages[0];
    // The first image's local colour map wins over the global one.
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    f.width = image.ImageDesc.Width;
    f.height = image.ImageDesc.Height;
    if (map != nullptr) {
      f.paletteSize = map->ColorCount;
      // For GIF the depth reported is that of the colour table.
      f.bitsPerPixel = map->BitsPerPixel;
      for (int i = 0; i < map->ColorCount; ++i)
        f.palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
      for (int i = 0; i < f.width * f.height; ++i)
        f.pixels.push_back(f.palette.at(image.RasterBits[i]));
    }
    f.gray = grayPalette(f.palette);
    f.ok = true;
  }
  // Closing also frees the decoded images.
  DGifCloseFile(gif, &error);
  return f;
}

using Reader = Found (*)(const std::string&);

struct RasterCase {
  const char* name;
  const char* ext;
  Reader read;
  // bits and gray are the settings passed to the writer.
  int32_t bits, gray;
  // The depth the writer reports after writing the file.
  int bitsAfter;
  int fileBits;     // bits per pixel in the file
  int paletteSize;  // 0: no palette (or not checked for PCX at 24 bits)
  bool m_gray;      // gray file
  bool hasDpi;
  bool exactPixels;  // lossless and few enough colours for exact pixels
};

// Lets gtest name a failing case by its name instead of dumping bytes.
void PrintTo(const RasterCase& c, std::ostream* os) { *os << c.name; }

class RasterOutput : public WriterTest, public ::testing::WithParamInterface<RasterCase> {};

TEST_P(RasterOutput, DepthPaletteAndResolution) {
  const RasterCase& c = GetParam();
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp("src.bmp").c_str()), 1);
  w.setBitsPerPixel(c.bits);
  w.setGrayscale(c.gray);
  w.setXDpi(300);
  w.setYDpi(150);
  w.setQuality(95);
  // Group 4 is a TIFF compression, and these formats must ignore it.
  w.setCompression(kCompressionGroup4);  // plays no part outside TIFF
  const std::string out = path(std::string("out") + c.ext);
  ASSERT_EQ(w.writeFile(out.c_str()), 1);
  EXPECT_EQ(w.getBitsPerPixel(), c.bitsAfter);

  const Found f = c.read(out);
  ASSERT_TRUE(f.ok) << out;
  EXPECT_EQ(f.width, kDrawingWidth);
  EXPECT_EQ(f.height, kDrawingHeight);
  EXPECT_EQ(f.bitsPerPixel, c.fileBits);
  if (c.paletteSize != 0) {
    EXPECT_EQ(f.paletteSize, c.paletteSize);
  }
  // A 1-bit file cannot show whether gray was asked for.
  if (c.fileBits != 1) {  // black and white is gray and colour alike
    EXPECT_EQ(f.gray, c.m_gray);
  }
  if (c.hasDpi) {
    EXPECT_EQ(f.xDpi, 300);
    EXPECT_EQ(f.yDpi, 150);
  }
  // Readers that decode no pixels, such as PCX, skip this check.
  if (c.exactPixels && !f.pixels.empty()) {
    ASSERT_EQ(f.pixels.size(), size_t(kDrawingWidth) * kDrawingHeight);
    for (int y = 0; y < kDrawingHeight; ++y)
      for (int x = 0; x < kDrawingWidth; ++x) {
        Rgb want = drawingPixel(x, y);
        // At 1 bit, only pure white stays white, and every other colour is expected black.
        if (c.fileBits == 1)
          want = want == kWhite ? kWhite : kBlack;
        else if (c.m_gray)
          want = {grayOf(want), grayOf(want), grayOf(want)};
        ASSERT_EQ(f.pixels[size_t(y) * kDrawingWidth + x], want) << x << "," << y;
      }
  }
  if (c.paletteSize == 16 && !c.m_gray) {
    // Five colours found; the other eleven entries are black.
    for (size_t i = 5; i < f.palette.size(); ++i) EXPECT_EQ(f.palette[i], kBlack) << i;
  }
}

// Some settings are changed by the writer: gray raises 1 bit to 8, GIF caps 24 bits at 8, and gray
// PNG becomes 8 bits. JPEG leaves a 4-bit setting alone but still writes 24 bits, and gray JPEG
// keeps a 1-bit setting but writes 8-bit gray. GIF carries no resolution.
INSTANTIATE_TEST_SUITE_P(
    Table, RasterOutput,
    ::testing::Values(
        //         name             ext     reader   bits gray after fbits pal gray  dpi   exact
        RasterCase{"Bmp24", ".bmp", readBmp, 24, 0, 24, 24, 0, false, true, true},
        RasterCase{"Bmp8", ".bmp", readBmp, 8, 0, 8, 8, 256, false, true, true},
        RasterCase{"Bmp4", ".bmp", readBmp, 4, 0, 4, 4, 16, false, true, true},
        RasterCase{"Bmp1", ".bmp", readBmp, 1, 0, 1, 1, 2, false, true, true},
        RasterCase{"Bmp1GrayGives8", ".BMP", readBmp, 1, 1, 8, 8, 256, true, true, true},
        RasterCase{"Bmp4Gray", ".bmp", readBmp, 4, 1, 4, 4, 16, true, true, true},
        RasterCase{"Png24", ".png", readPng, 24, 0, 24, 24, 0, false, true, true},
        RasterCase{"Png8", ".png", readPng, 8, 0, 8, 8, 0, false, true, true},
        RasterCase{"Png1", ".png", readPng, 1, 0, 1, 1, 0, false, true, true},
        RasterCase{"Png24Gray", ".png", readPng, 24, 1, 8, 8, 0, true, true, true},
        RasterCase{"Pcx24", ".pcx", readPcx, 24, 0, 24, 24, 0, false, true, false},
        RasterCase{"Pcx8", ".pcx", readPcx, 8, 0, 8, 8, 256, false, true, false},
        RasterCase{"Pcx1", ".pcx", readPcx, 1, 0, 1, 1, 2, false, true, false},
        RasterCase{"Gif24Gives8", ".gif", readGif, 24, 0, 8, 8, 256, false, false, true},
        RasterCase{"Gif4", ".gif", readGif, 4, 0, 4, 4, 16, false, false, true},
        RasterCase{"Gif1", ".gif", readGif, 1, 0, 1, 1, 2, false, false, true},
        RasterCase{"Gif1GrayGives8", ".gif", readGif, 1, 1, 8, 8, 256, true, false, true},
        RasterCase{"Jpeg24", ".jpg", readJpeg, 24, 0, 24, 24, 0, false, true, false},
        RasterCase{"JpegIgnoresBits", ".jpeg", readJpeg, 4, 0, 4, 24, 0, false, true, false},
        RasterCase{"Jpeg1Gray", ".JPG", readJpeg, 1, 1, 1, 8, 0, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

using RasterDetails = WriterTest;

// Default settings must give a progressive JPEG with 2x2 luma sampling.
TEST_F(RasterDetails, JpegFileIsProgressiveWithSubsampledLuma) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  w.writeFile(path("out.jpg").c_str());
  const Found f = readJpeg(path("out.jpg"));
  ASSERT_TRUE(f.ok);
  EXPECT_TRUE(f.progressive);
  EXPECT_EQ(f.lumaSampling, 22);
  // Far from the lines the page is white, inside the block black.
  const Rgb white = f.pixels.at(size_t(20) * kDrawingWidth + 35);
  const Rgb black = f.pixels.at(size_t(11) * kDrawingWidth + 27);
  // JPEG is lossy, so the probes allow 40 levels around white and black.
  for (int v : {white.r, white.g, white.b}) EXPECT_NEAR(v, 255, 40);
  for (int v : {black.r, black.g, black.b}) EXPECT_NEAR(v, 0, 40);
}

TEST_F(RasterDetails, JpegQualityChangesTheFile) {
  // A busy picture: a lower quality gives a visibly smaller file.
  auto busy = [](int x, int y) {
    return Rgb{uint8_t(x * 37 + y * 11), uint8_t(x * y), uint8_t(y * 29)};
  };
  std::vector<uintmax_t> sizes;
  for (int q : {10, 95}) {
    ImageWriter w;
    ASSERT_EQ(w.openSource(bmp("busy.bmp", 64, 64, busy).c_str()), 1);
    w.setQuality(q);
    const std::string out = path("q" + std::to_string(q) + ".jpg");
    w.writeFile(out.c_str());
    sizes.push_back(std::filesystem::file_size(out));
  }
  // The file at quality 10 must be less than half the size of the one at 95.
  EXPECT_LT(sizes[0] * 2, sizes[1]);
}

TEST_F(RasterDetails, ForcedDepthCarriesOverToTheNextFile) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  w.writeFile(path("first.gif").c_str());
  // Writing the GIF raised the depth setting to 8.
  EXPECT_EQ(w.getBitsPerPixel(), 8);
  ASSERT_EQ(w.openSource(drawingBmp().c_str()), 1);
  // The raised depth still applies after a new openSource, so the BMP comes out at 8 bits.
  w.writeFile(path("second.bmp").c_str());
  const Found f = readBmp(path("second.bmp"));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.bitsPerPixel, 8);
}

TEST_F(RasterDetails, FewColoursStillGiveFullPalette) {
  ImageWriter w;
  ASSERT_EQ(w.openSource(bmp("two.bmp", 4, 4,
                             [](int x, int) {
                               return x < 2 ? Rgb{10, 200, 30} : kWhite;
                             })
                             .c_str()),
            1);
  w.setBitsPerPixel(4);
  w.writeFile(path("two.bmp").c_str());
  const Found f = readBmp(path("two.bmp"));
  ASSERT_TRUE(f.ok);
  // Two colours still fill a 16-entry table. Entries are in octree order, so green comes before
  // white, and the unused ones are black.
  ASSERT_EQ(f.paletteSize, 16);
  EXPECT_EQ(f.palette[0], (Rgb{10, 200, 30}));
  EXPECT_EQ(f.palette[1], kWhite);
  for (size_t i = 2; i < 16; ++i) EXPECT_EQ(f.palette[i], kBlack) << i;
}

}  // namespace
