/*
 * Builds BMP files byte by byte from a BmpSpec, loads such bytes into a CxImage, and reads the
 * colour of any pixel at 1, 4, 8 or 24 bits. It also provides a temporary folder and whole-file
 * reading and writing for the format tests. buildBmp assembles the info header and palette first,
 * because the file header's size and pixel-offset fields depend on their lengths. pixelAt converts
 * top-down coordinates to the bottom-up rows the image exposes and resolves indices through the
 * image's palette.
 */
#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kittest {
namespace {

// Little-endian, the byte order of every BMP field.
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> buildBmp(const BmpSpec& s) {
  std::vector<uint8_t> info;
  // The 12-byte header has 16-bit width and height and no compression, size, resolution or
  // colour-count fields; its palette entries below are 3 bytes each.
  if (s.headerSize == 12) {
    put32(info, 12);
    put16(info, uint16_t(s.width));
    put16(info, uint16_t(s.height));
    put16(info, s.planes);
    put16(info, s.bpp);
  } else {
    put32(info, s.headerSize);
    put32(info, uint32_t(s.width));
    put32(info, uint32_t(s.height));
    put16(info, s.planes);
    put16(info, s.bpp);
    put32(info, s.compression);
    // The image-size field is always the real length of the pixel data.
    put32(info, uint32_t(s.pixels.size()));
    put32(info, uint32_t(s.xPpm));
    put32(info, uint32_t(s.yPpm));
    put32(info, s.clrUsed);
    // Colours important is always 0.
    put32(info, 0);
    // Larger headers: masks first, then zeros.
    size_t m = 0;
    // Pads the header to headerSize. From 52 bytes on, masks fill the slots at 40, 44, 48 and so
    // on in order, then zeros follow. A headerSize below 40 other than 12 still gets all 40 bytes.
    while (info.size() < s.headerSize) {
      if (s.headerSize >= 52 && m < s.masks.size() && info.size() == 40 + 4 * m)
        put32(info, s.masks[m++]);
      else
        info.push_back(0);
    }
  }
  std::vector<uint8_t> extra;
  // Masks follow a 40-byte header before the palette. A 12-byte header drops them, and larger
  // headers already hold them inside.
  if (s.headerSize == 40)
    for (uint32_t mask : s.masks) put32(extra, mask);
  for (const CxRgbQuad& q : s.palette) {
    extra.push_back(q.blue);
    extra.push_back(q.green);
    extra.push_back(q.red);
    if (s.headerSize != 12) extra.push_back(q.reserved);
  }
  // An explicit offBits changes only the offset field, not where the pixels are placed.
  const uint32_t off = s.offBits.value_or(uint32_t(14 + info.size() + extra.size()));
  std::vector<uint8_t> out = {'B', 'M'};
  // The file size counts the 14-byte file header and everything after it.
  put32(out, uint32_t(14 + info.size() + extra.size() + s.pixels.size()));
  put32(out, 0);
  put32(out, off);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  return out;
}

void loadBmp(CxImage& image, const std::vector<uint8_t>& bytes) {
  // ASSERT in a void helper ends only this helper; the calling test continues unless it checks for
  // a fatal failure.
  ASSERT_TRUE(image.loadFromMemory(bytes.data(), bytes.size(), CXIMAGE_FORMAT_BMP))
      << image.lastError();
}

Rgb pixelAt(const CxImage& image, uint32_t x, uint32_t y) {
  // Top-down y maps to bottom-up row height - 1 - y. At 24 bits the bytes are blue, green, red.
  const uint8_t* row = image.bottomUpRow(image.imageHeight() - 1 - y);
  const uint32_t bpp = image.bitsPerPixel();
  if (bpp == 24) return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  uint32_t idx = 0;
  // 1-bit pixels are packed from the most significant bit and 4-bit pixels high nibble first; any
  // other depth is read as one index byte.
  if (bpp == 1)
    idx = (row[x / 8] >> (7 - x % 8)) & 1;
  else if (bpp == 4)
    idx = (x % 2) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
  else
    idx = row[x];
  const CxRgbQuad q = image.palette()[idx];
  return {q.red, q.green, q.blue};
}

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "imagekit-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in the buffer and creates the folder, so the string's
  // buffer must be writable.
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("cannot make a scratch folder");
  m_dir = made;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(m_dir, ec);
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector; the refused-JPEG test relies on this.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  // The stream opens in truncating mode, so any earlier content is replaced.
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace kittest
