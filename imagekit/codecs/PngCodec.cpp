// PNG files through libpng.
#include "imagekit/codecs/Codecs.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace cximage {
namespace {

// The error pointer is the caller's err string. libpng's text is stored there, then png_longjmp
// returns to the setjmp in writePng or readPng.
void onPngError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text != nullptr) *text = message;
  png_longjmp(png, 1);
}

// Warnings are dropped.
void onPngWarning(png_structp, png_const_charp) {}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Asking for more than remains raises png_error, which leaves through longjmp, so no partial copy
// happens and pos never passes size.
void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (n > r->size - r->pos) png_error(png, "PNG data past the end");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

// There are 39.37 inches per metre: 96 dpi gives 3779.5, rounded to 3780.
uint32_t ppmOf(int32_t dpi) {
  return static_cast<uint32_t>(std::floor(dpi * 39.37007874015748 + 0.5));
}

bool writePng(const CxDib& dib, std::FILE* file, png_bytep* rows, std::string& err) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, onPngError, onPngWarning);
  if (png == nullptr) {
    err = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // When info is null, setjmp is skipped. Otherwise this is where every later libpng error lands,
  // keeping libpng's message if it set one.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (err.empty()) err = "PNG encoding failed";
    return false;
  }
  png_init_io(png, file);
  // 1-, 4- and 8-bit pictures are written as palette PNGs of the same depth, except an 8-bit gray
  // palette, which is written as gray.
  const bool gray = dib.bpp == 8 && dib.hasGrayPalette();
  int colorType = PNG_COLOR_TYPE_PALETTE;
  int depth = static_cast<int>(dib.bpp);
  if (dib.bpp == 24) {
    colorType = PNG_COLOR_TYPE_RGB;
    depth = 8;
  } else if (gray) {
    colorType = PNG_COLOR_TYPE_GRAY;
  }
  png_set_IHDR(png, info, dib.width, dib.height, depth, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    const CxRgbQuad* pal = dib.palette();
    for (uint32_t i = 0; i < dib.paletteEntries; ++i)
      palette[i] = {pal[i].red, pal[i].green, pal[i].blue};
    png_set_PLTE(png, info, palette, static_cast<int>(dib.paletteEntries));
  }
  png_set_pHYs(png, info, ppmOf(dib.xDpi), ppmOf(dib.yDpi), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // png_set_bgr makes libpng read the DIB's blue-green-red triples as RGB.
  if (dib.bpp == 24) png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool encodePng(const CxDib& dib, std::FILE* file, std::string& err) {
  if (!dib.valid()) {
    err = "no image";
    return false;
  }
  std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[dib.height]);
  if (!rows) {
    err = "out of memory";
    return false;
  }
  for (uint32_t y = 0; y < dib.height; ++y)
    rows[y] = const_cast<png_bytep>(dib.row(dib.height - 1 - y));
  return writePng(dib, file, rows.get(), err);
}

namespace {

bool readPng(const uint8_t* data, size_t size, uint64_t limit, CxDib& dib,
             std::unique_ptr<png_bytep[]>& rows, std::string& err) {
  MemoryReader reader{data, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, onPngError, onPngWarning);
  if (png == nullptr) {
    err = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (err.empty()) err = "PNG decoding failed";
    return false;
  }
  png_set_read_fn(png, &reader, readFromMemory);
  // The width and height limits are raised to 2^31-1; size is held instead by the limit check
  // below.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

  uint32_t outBpp = 24;
  uint32_t entries = 0;
  // Depths 1, 4 and 8 are kept as they are. 2-bit data is unpacked to one byte per pixel and
  // stored as 8 bits with 256 entries.
  if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && depth <= 8)) {
    outBpp = depth == 2 ? 8 : static_cast<uint32_t>(depth);
    entries = 1u << outBpp;
    if (depth == 2) png_set_packing(png);
  } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    outBpp = 8;
    entries = 256;
    png_set_strip_16(png);
    png_set_strip_alpha(png);
  } else {
    // RGB and RGBA become 8-bit blue-green-red, with alpha dropped.
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
  }
  // Lets png_read_image assemble the interlaced passes into whole rows.
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Must follow the transforms, so that the row size reported below reflects them.
  png_read_update_info(png, info);

  if (uint64_t(CxDib::strideFor(width, outBpp)) * height > limit) {
    png_destroy_read_struct(&png, &info, nullptr);
    err = "PNG picture too large for its file";
    return false;
  }
  // libpng writes whole rows straight into DIB rows, so a row may not exceed the stride.
  if (png_get_rowbytes(png, info) > CxDib::strideFor(width, outBpp)) {
    png_destroy_read_struct(&png, &info, nullptr);
    err = "unexpected PNG row size";
    return false;
  }
  png_uint_32 xPpm = 0, yPpm = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xPpm, &yPpm, &unit) && unit == PNG_RESOLUTION_METER) {
    // 3780 pixels per metre gives 96.01, rounded to 96; zero or results below one become 96.
    dib.xDpi = xPpm ? static_cast<int32_t>(std::floor(xPpm * 0.0254 + 0.5)) : 96;
    dib.yDpi = yPpm ? static_cast<int32_t>(std::floor(yPpm * 0.0254 + 0.5)) : 96;
    if (dib.xDpi < 1) dib.xDpi = 96;
    if (dib.yDpi < 1) dib.yDpi = 96;
  }
  // The row array is held by the caller's unique_ptr, so it is freed after readPng returns,
  // however it ends.
  rows.reset(new (std::nothrow) png_bytep[height]);
  if (!rows || !dib.allocate(width, height, outBpp, entries)) {
    png_destroy_read_struct(&png, &info, nullptr);
    err = "out of memory";
    return false;
  }
  if (entries != 0) {
    CxRgbQuad* pal = dib.palette();
    // Zeroed first, so entries past the PLTE count stay black.
    std::memset(pal, 0, entries * sizeof(CxRgbQuad));
    png_colorp plte = nullptr;
    int count = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
      if (png_get_PLTE(png, info, &plte, &count))
        for (int i = 0; i < count && uint32_t(i) < entries; ++i)
          pal[i] = {plte[i].blue, plte[i].green, plte[i].red, 0};
    } else {
      // A gray ramp of 2^depth levels, capped at 256: 2 bits gives 0, 85, 170, 255, and 1 bit
      // gives 0, 255.
      const uint32_t levels = 1u << (depth < 8 ? depth : 8);
      for (uint32_t i = 0; i < levels; ++i) {
        const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
        pal[i] = {v, v, v, 0};
      }
    }
  }
  for (uint32_t y = 0; y < height; ++y) rows[y] = dib.row(height - 1 - y);
  png_read_image(png, rows.get());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool decodePng(CxByteSource& src, CxDib& out, std::string& err) {
  std::vector<uint8_t> holder;
  const uint8_t* bytes = wholeContent(src, holder, err);
  if (bytes == nullptr) return false;
  CxDib dib;
  std::unique_ptr<png_bytep[]> rows;
  if (!readPng(bytes, static_cast<size_t>(src.size()), maxDecodedBytes(src.size()), dib, rows, err))
    return false;
  out = std::move(dib);
  return true;
}

}  // namespace cximage
