/*
 * Implements the row-size arithmetic and the in-memory raster. createObject checks depth, palette
 * and sizes before it allocates a zeroed row block, and the readers copy the palette or ranges of
 * rows out of that block. The row view only checks at creation that it has a source. Sizes are
 * computed in 64 bits and narrowed only after range checks.
 */
#include "drawingkit/core/OdGiRasterImage.h"

#include <cstring>
#include <limits>
#include <new>

ODRX_DEFINE_MEMBERS(OdGiRasterImage, OdRxObject, L"OdGiRasterImage")
ODRX_DEFINE_MEMBERS(OdGiRasterImageBuffer, OdGiRasterImage, L"OdGiRasterImageBuffer")
ODRX_DEFINE_MEMBERS(OdGiRasterImageRows, OdGiRasterImage, L"OdGiRasterImageRows")

std::uint64_t OdGiRasterImage::scanlineSizeFor(std::uint32_t width, std::uint32_t depth) {
  // Widened to 64 bits first, so width times depth cannot wrap.
  std::uint64_t bits = static_cast<std::uint64_t>(width) * depth;
  std::uint64_t bytes = (bits + 7) / 8;
  // The bit count is rounded up to whole bytes, then to a multiple of 4. For example, width 10 at
  // depth 24 gives 240 bits, 30 bytes, 32 bytes; width 3 at depth 1 gives 3 bits, 1 byte, 4 bytes.
  return (bytes + 3) / 4 * 4;
}

OdSmartPtr<OdGiRasterImageBuffer> OdGiRasterImageBuffer::createObject(
    std::uint32_t width, std::uint32_t height, std::uint32_t depth,
    std::vector<std::uint8_t> palette) {
  switch (depth) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: throw OdError(eInvalidInput, OdString(L"unsupported colour depth"));
  }
  // The palette size must fit in 32 bits because rasterPaletteSize narrows it to uint32.
  if (palette.size() % 4 != 0 || palette.size() > std::numeric_limits<std::uint32_t>::max())
    throw OdError(eInvalidInput, OdString(L"palette size is not a multiple of 4"));
  std::uint64_t scanline = scanlineSizeFor(width, depth);
  // m_scanline is stored as uint32, so a wider row is refused before the narrowing cast.
  if (scanline > std::numeric_limits<std::uint32_t>::max()) throw OdError(eRasterTooLarge);
  std::uint64_t total = scanline * height;  // both below 2^32: no wrap in 64 bits
  // The whole block is limited to half of the size_t range before it is allocated.
  if (total > std::numeric_limits<std::size_t>::max() / 2) throw OdError(eRasterTooLarge);
  // The object is owned by `r` from here on; any throw below releases it through `r`.
  OdSmartPtr<OdGiRasterImageBuffer> r(new OdRxObjectImpl<OdGiRasterImageBuffer>(), kOdRxObjAttach);
  r->m_width = width;
  r->m_height = height;
  r->m_depth = depth;
  r->m_scanline = static_cast<std::uint32_t>(scanline);
  r->m_palette = std::move(palette);
  // A failed allocation reaches the caller as the kit's OdError(eOutOfMemory) rather than
  // std::bad_alloc.
  try {
    r->m_bits.assign(static_cast<std::size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    throw OdError(eOutOfMemory, OdString(L"raster rows"));
  }
  return r;
}

void OdGiRasterImageBuffer::rasterDefaultResolution(double& x, double& y) const {
  x = m_xRes;
  y = m_yRes;
}

std::uint32_t OdGiRasterImageBuffer::rasterPaletteSize() const {
  return static_cast<std::uint32_t>(m_palette.size());
}

void OdGiRasterImageBuffer::rasterPaletteData(std::uint8_t* buffer) const {
  // `buffer` must hold rasterPaletteSize() bytes; nothing is written when there is no palette.
  if (!m_palette.empty()) std::memcpy(buffer, m_palette.data(), m_palette.size());
}

void OdGiRasterImageBuffer::rasterScanlines(std::uint8_t* buffer, std::uint32_t firstRow,
                                            std::uint32_t numRows) const {
  // Written as a subtraction so that firstRow + numRows cannot overflow. With height 10, firstRow
  // 10 and numRows 0 pass; firstRow 8 with numRows 3 throws, because 3 > 2.
  if (firstRow > m_height || numRows > m_height - firstRow) throw OdError(eInvalidIndex);
  if (numRows == 0) return;
  // Rows are contiguous, so one copy of numRows * m_scanline bytes covers the whole range;
  // `buffer` must hold that many bytes.
  std::memcpy(buffer, m_bits.data() + static_cast<std::size_t>(firstRow) * m_scanline,
              static_cast<std::size_t>(numRows) * m_scanline);
}

std::uint8_t* OdGiRasterImageBuffer::scanline(std::uint32_t row) {
  // Only existing rows are handed out; row == height throws.
  if (row >= m_height) throw OdError(eInvalidIndex);
  return m_bits.data() + static_cast<std::size_t>(row) * m_scanline;
}

OdSmartPtr<OdGiRasterImageRows> OdGiRasterImageRows::createObject(
    const OdGiRasterImagePtr& source) {
  // Every forwarding method dereferences m_src, so a null source is refused here.
  if (source.isNull()) throw OdError(eNullPtr, OdString(L"raster"));
  return OdSmartPtr<OdGiRasterImageRows>(new OdRxObjectImpl<OdGiRasterImageRows>(source),
                                         kOdRxObjAttach);
}
