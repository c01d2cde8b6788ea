#include "driver/TempBmp.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "drawingkit/core/OdRxModule.h"

namespace {

constexpr std::uint32_t kGenericWrite = 0x40000000u;
constexpr std::uint32_t kShareDenyNone = 0x40;
constexpr std::uint32_t kCreateNew = 1;
constexpr std::uint32_t kHeadersSize = 54;

void put16(OdStreamBuf& s, std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  s.writeBytes(b, 2);
}

void put32(OdStreamBuf& s, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 24)};
  s.writeBytes(b, 4);
}

// Pixels per unit truncated toward zero to 32 bits; values that do not fit are clamped
// and a value that is not a number gives 0.
std::int32_t truncatedResolution(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

void writeRasterAsBmp(const OdGiRasterImagePtr& raster, const OdString& path) {
  if (raster.isNull()) throw OdError(eNullPtr, OdString(L"raster"));

  const std::uint32_t width = raster->rasterWidth();
  const std::uint32_t height = raster->rasterHeight();
  double xRes = 0.0, yRes = 0.0;
  raster->rasterDefaultResolution(xRes, yRes);
  const std::uint32_t depth = raster->rasterColorDepth();
  const std::uint32_t paletteSize = raster->rasterPaletteSize();
  const std::uint32_t scanline = raster->rasterScanlineSize();

  // The header holds the file size and the pixel offset in 32 bits and the width and
  // height as signed 32-bit values: a raster that they cannot describe is refused before
  // anything is written, never stored with a wrapped size.
  const std::uint64_t rowsSize = static_cast<std::uint64_t>(scanline) * height;
  const std::uint64_t fileSize = rowsSize + paletteSize + kHeadersSize;
  if (fileSize > std::numeric_limits<std::uint32_t>::max() ||
      width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw OdError(eRasterTooLarge, path);

  OdStreamBufPtr stream =
      kitSystemServices()->openFileStream(path, kGenericWrite, kShareDenyNone, kCreateNew);
  OdStreamBuf& out = *stream;

  out.writeBytes("BM", 2);
  put32(out, static_cast<std::uint32_t>(fileSize));
  put32(out, 0);  // the two reserved words
  put32(out, paletteSize + kHeadersSize);
  put32(out, 40);
  put32(out, width);
  put32(out, height);  // positive: rows stored bottom row first
  put16(out, 1);
  put16(out, static_cast<std::uint16_t>(depth));
  put32(out, 0);  // no compression
  put32(out, 0);  // image size, implied by the uncompressed rows
  put32(out, static_cast<std::uint32_t>(truncatedResolution(xRes)));
  put32(out, static_cast<std::uint32_t>(truncatedResolution(yRes)));
  put32(out, 0);
  put32(out, 0);

  try {
    std::vector<std::uint8_t> palette(paletteSize);
    if (paletteSize) raster->rasterPaletteData(palette.data());
    out.writeBytes(palette.data(), paletteSize);

    if (const std::uint8_t* bits = raster->rasterBits()) {
      out.writeBytes(bits, rowsSize);
    } else {
      std::vector<std::uint8_t> row(scanline);
      for (std::uint32_t y = 0; y < height; ++y) {
        raster->rasterScanlines(row.data(), y, 1);
        out.writeBytes(row.data(), scanline);
      }
    }
  } catch (const std::bad_alloc&) {
    throw OdError(eOutOfMemory, path);
  }
  // Written out here so that a failure is reported; the release then only closes.
  out.flush();
}
