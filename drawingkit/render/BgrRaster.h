#pragma once
// The page raster: 24 bits per pixel in blue, green, red order, rows padded to a multiple
// of 4 bytes and numbered from the bottom row up, all rows in one block (a bottom-up
// device-independent bitmap's pixel array).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace render {

// Large zero-initialised-on-touch blocks for rasters and band surfaces: aligned to 2 MB
// and marked for huge pages, so that touching them for the first time costs few page
// faults. Null when the memory cannot be had.
struct LargeBlockFree {
  void operator()(uint8_t* p) const;
};
using LargeBlock = std::unique_ptr<uint8_t[], LargeBlockFree>;
LargeBlock allocateLarge(size_t bytes);

class BgrRaster {
 public:
  // Largest pixel block whose BMP file (54-byte headers) a 32-bit size field describes.
  static constexpr uint64_t kMaxBmpBytes = 0xFFFFFFFFull;

  // Bytes per stored row for a width, or 0 when the width is not positive.
  static uint64_t scanlineFor(int width);
  // Whether a raster of that size can be described by a BMP file (and is not empty).
  static bool sizeAllowed(int width, int height);

  BgrRaster() = default;
  // Allocates the rows; throws through raiseRasterError when the size is refused or
  // the memory cannot be had.
  void allocate(int width, int height);

  int width() const { return m_width; }
  int height() const { return m_height; }
  uint32_t scanline() const { return m_scanline; }
  uint8_t* bits() { return m_bits.get(); }
  const uint8_t* bits() const { return m_bits.get(); }
  uint8_t* row(int r) { return m_bits.get() + static_cast<size_t>(r) * m_scanline; }
  const uint8_t* row(int r) const { return m_bits.get() + static_cast<size_t>(r) * m_scanline; }
  // The pixel at column x of the picture row y counted from the top, as 0x00RRGGBB.
  uint32_t pixelFromTop(int x, int y) const;

 private:
  int m_width = 0, m_height = 0;
  uint32_t m_scanline = 0;
  LargeBlock m_bits;
};

// Raises the kit's error for a bitmap that cannot be created at the size asked.
[[noreturn]] void raiseRasterError(const char* why);

}  // namespace render
