/*
 * Decodes a picture, either from a file or from memory, with the image kit, and turns it into
 * top-down 0x00RRGGBB pixels through pixelsOf. Both entry points return null when loading fails,
 * and pixelsOf also returns null for an empty or oversized picture, an unsupported depth, or a
 * missing palette.
 */
#include "driver/PictureDecoder.h"

#include "imagekit/CxImage.h"

namespace {

// The loaded image as 0x00RRGGBB pixels, rows from the top.
std::shared_ptr<const DbRasterPixels> pixelsOf(CxImage& image) {
  const uint32_t w = image.imageWidth(), h = image.imageHeight(), bpp = image.bitsPerPixel();
  // The product is computed in long long so that it cannot wrap. With a limit of 67,108,864
  // pixels, 8192×8192 passes and 8193×8192 is refused.
  if (w == 0 || h == 0 || static_cast<long long>(w) * h > kMaxPicturePixels) return nullptr;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return nullptr;
  const CxRgbQuad* palette = image.palette();
  const uint32_t entries = image.paletteSize();
  if (bpp != 24 && !palette) return nullptr;
  auto out = std::make_shared<DbRasterPixels>();
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  out->pixels.resize(static_cast<size_t>(w) * h);
  auto quad = [](const CxRgbQuad& q) {
    return (uint32_t{q.red} << 16) | (uint32_t{q.green} << 8) | q.blue;
  };
  for (uint32_t y = 0; y < h; ++y) {
    // The image kit's rows run bottom-up, so output row y reads source row h-1-y.
    const uint8_t* row = image.bottomUpRow(h - 1 - y);
    uint32_t* dst = out->pixels.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      if (bpp == 24) {
        const uint8_t* p = row + 3 * x;
        dst[x] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
        continue;
      }
      uint32_t index;
      // At 4 bits an even x takes the high nibble, so x=3 reads the low nibble of row[1]. At 1 bit
      // the highest bit comes first, so x=10 reads bit 5 of row[1].
      if (bpp == 8)
        index = row[x];
      else if (bpp == 4)
        index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
      else
        index = (row[x / 8] >> (7 - x % 8)) & 1;
      // An index past the palette becomes black.
      dst[x] = index < entries ? quad(palette[index]) : 0;
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<const DbRasterPixels> decodePictureFile(const std::string& path) {
  CxImage image;
  if (!image.loadFromPath(path.c_str(), CXIMAGE_FORMAT_UNKNOWN) || !image.isValid()) return nullptr;
  return pixelsOf(image);
}

std::shared_ptr<const DbRasterPixels> decodePictureBytes(const uint8_t* data, size_t size) {
  CxImage image;
  if (!data || size == 0 || !image.loadFromMemory(data, size, CXIMAGE_FORMAT_UNKNOWN) ||
      !image.isValid())
    return nullptr;
  return pixelsOf(image);
}
