// Helpers of the image kit's tests: pictures made in memory, BMP files built field by
// field, a scratch folder; TIFF pages are read back with the shared reader.
#pragma once

#include "imagekit/CxImage.h"
#include "support/TiffRead.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kittest {

using testsupport::readTiff;
using testsupport::Rgb;
using testsupport::TiffPage;

// A BMP file described field by field, so that tests can break any of them.
struct BmpSpec {
  uint32_t headerSize = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  int32_t xPpm = 0, yPpm = 0;
  uint32_t clrUsed = 0;
  std::vector<CxRgbQuad> palette;   // written after the header (and masks)
  std::vector<uint32_t> masks;      // bit fields written after a 40-byte header
  std::vector<uint8_t> pixels;      // pixel data as stored in the file
  std::optional<uint32_t> offBits;  // default: right after the palette
};
std::vector<uint8_t> buildBmp(const BmpSpec& spec);

// A 24-bit BMP of w x h whose top-down pixel (x, y) is colour(x, y), rows bottom-up.
template <typename F>
std::vector<uint8_t> rgbBmp(int32_t w, int32_t h, F colour) {
  BmpSpec s;
  s.width = w;
  s.height = h;
  const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
  s.pixels.assign(stride * size_t(h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const Rgb c = colour(x, y);
      uint8_t* p = s.pixels.data() + size_t(h - 1 - y) * stride + size_t(x) * 3;
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
    }
  return buildBmp(s);
}

// Loads BMP bytes into an image; fails the test when they do not load.
void loadBmp(CxImage& image, const std::vector<uint8_t>& bytes);

// Colour of top-down pixel (x, y) of an image of any depth.
Rgb pixelAt(const CxImage& image, uint32_t x, uint32_t y);

// A fresh folder under the temporary folder, removed with its content at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string path(const std::string& name) const { return m_dir + "/" + name; }

 private:
  std::string m_dir;
};

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kittest
