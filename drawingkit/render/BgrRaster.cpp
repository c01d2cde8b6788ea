/*
 * Allocates and reads the page raster: allocateLarge uses plain malloc below 2 MB and, from 2 MB
 * up, memory rounded to whole 2 MB units, aligned to 2 MB and marked for huge pages. BgrRaster
 * checks a size with sizeAllowed before allocate takes the rows, and pixelFromTop turns top-down
 * coordinates into the stored bottom-up rows.
 */
#include "drawingkit/render/BgrRaster.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace render {

void LargeBlockFree::operator()(uint8_t* p) const { std::free(p); }

LargeBlock allocateLarge(size_t bytes) {
  constexpr size_t kHuge = size_t{2} << 20;
  if (bytes == 0) bytes = 1;
  if (bytes < kHuge) return LargeBlock(static_cast<uint8_t*>(std::malloc(bytes)));
  // Rounds up to whole 2 MB units (3 MB becomes 4 MB); a sum that wraps comes out smaller than
  // bytes and is refused next.
  const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
  if (rounded < bytes) return LargeBlock();
  void* p = std::aligned_alloc(kHuge, rounded);
  if (!p) return LargeBlock();
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint; ignored where huge pages are off
  return LargeBlock(static_cast<uint8_t*>(p));
}

uint64_t BgrRaster::scanlineFor(int width) {
  if (width <= 0) return 0;
  // Three bytes per pixel, rounded up to a multiple of 4: width 5 gives 15, then (15 + 3) & ~3 =
  // 16.
  return (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
}

bool BgrRaster::sizeAllowed(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t bytes = scanlineFor(width) * static_cast<uint64_t>(height);
  // The 54 bytes of file headers must fit in the 32-bit size field too.
  return bytes + 54 <= kMaxBmpBytes;
}

void BgrRaster::allocate(int width, int height) {
  if (!sizeAllowed(width, height)) raiseRasterError("raster size refused");
  const uint64_t line = scanlineFor(width);
  const uint64_t bytes = line * static_cast<uint64_t>(height);
  if (bytes > SIZE_MAX) raiseRasterError("raster size refused");
  m_bits = allocateLarge(static_cast<size_t>(bytes));
  if (!m_bits) raiseRasterError("out of memory for the raster");
  m_width = width;
  m_height = height;
  m_scanline = static_cast<uint32_t>(line);
}

uint32_t BgrRaster::pixelFromTop(int x, int y) const {
  if (!m_bits || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  // Rows are stored bottom-up, so picture row 0 is stored row m_height - 1.
  const uint8_t* p = row(m_height - 1 - y) + static_cast<size_t>(x) * 3;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace render
