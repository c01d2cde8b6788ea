// Raster images of the kit: the interface through which a rendered page (or a raster
// loaded from a drawing) is read, and two implementations.
#pragma once

#include <cstdint>
#include <vector>

#include "drawingkit/core/OdRxObject.h"

// Rows are numbered from the bottom of the picture upward (row 0 is the bottom row), as in
// a bottom-up device-independent bitmap; each stored row holds rasterScanlineSize() bytes.
class OdGiRasterImage : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdGiRasterImage);

 public:
  virtual std::uint32_t rasterWidth() const = 0;
  virtual std::uint32_t rasterHeight() const = 0;
  // Pixels per unit, horizontal then vertical; 0.0 when unknown.
  virtual void rasterDefaultResolution(double& xPerUnit, double& yPerUnit) const = 0;
  virtual std::uint32_t rasterColorDepth() const = 0;
  // Bytes of the colour table (4 per entry: blue, green, red, 0), 0 when there is none.
  virtual std::uint32_t rasterPaletteSize() const = 0;
  virtual void rasterPaletteData(std::uint8_t* buffer) const = 0;
  // Bytes per stored row: width * depth / 8 rounded up to bytes, then to a multiple of 4.
  virtual std::uint32_t rasterScanlineSize() const = 0;
  // All rows in one block, row 0 first; null when the raster keeps no such block.
  virtual const std::uint8_t* rasterBits() const = 0;
  // Copies rows [firstRow, firstRow + numRows) into `buffer`; rows outside the raster
  // throw OdError(eInvalidIndex).
  virtual void rasterScanlines(std::uint8_t* buffer, std::uint32_t firstRow,
                               std::uint32_t numRows) const = 0;

  // Row size for a width and depth, in 64 bits so that no size wraps.
  static std::uint64_t scanlineSizeFor(std::uint32_t width, std::uint32_t depth);
};
using OdGiRasterImagePtr = OdSmartPtr<OdGiRasterImage>;

// A raster that keeps all its rows in one block of memory.
class OdGiRasterImageBuffer : public OdGiRasterImage {
  ODRX_DECLARE_MEMBERS(OdGiRasterImageBuffer);

 public:
  // A raster with zeroed rows. Depth 1, 4, 8, 16, 24 or 32; the palette (4 bytes per
  // entry) is copied. Throws OdError(eInvalidInput) for another depth or a palette whose
  // size is not a multiple of 4, OdError(eRasterTooLarge) when the rows do not fit in
  // 32-bit sizes, OdError(eOutOfMemory) when they cannot be allocated.
  static OdSmartPtr<OdGiRasterImageBuffer> createObject(std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t depth,
                                                        std::vector<std::uint8_t> palette = {});

  std::uint32_t rasterWidth() const override { return m_width; }
  std::uint32_t rasterHeight() const override { return m_height; }
  void rasterDefaultResolution(double& x, double& y) const override;
  std::uint32_t rasterColorDepth() const override { return m_depth; }
  std::uint32_t rasterPaletteSize() const override;
  void rasterPaletteData(std::uint8_t* buffer) const override;
  std::uint32_t rasterScanlineSize() const override { return m_scanline; }
  const std::uint8_t* rasterBits() const override { return m_bits.data(); }
  void rasterScanlines(std::uint8_t* buffer, std::uint32_t firstRow,
                       std::uint32_t numRows) const override;

  void setDefaultResolution(double x, double y) {
    m_xRes = x;
    m_yRes = y;
  }
  // Writable rows; row `row` starts at bits() + row * rasterScanlineSize().
  std::uint8_t* bits() { return m_bits.data(); }
  std::uint8_t* scanline(std::uint32_t row);

 protected:
  OdGiRasterImageBuffer() = default;

 private:
  std::uint32_t m_width = 0, m_height = 0, m_depth = 0, m_scanline = 0;
  double m_xRes = 0.0, m_yRes = 0.0;
  std::vector<std::uint8_t> m_palette;
  std::vector<std::uint8_t> m_bits;
};
using OdGiRasterImageBufferPtr = OdSmartPtr<OdGiRasterImageBuffer>;

// A view of another raster that offers its rows one by one only (no row block): for
// rasters whose rows are made or fetched on demand.
class OdGiRasterImageRows : public OdGiRasterImage {
  ODRX_DECLARE_MEMBERS(OdGiRasterImageRows);

 public:
  static OdSmartPtr<OdGiRasterImageRows> createObject(const OdGiRasterImagePtr& source);

  std::uint32_t rasterWidth() const override { return m_src->rasterWidth(); }
  std::uint32_t rasterHeight() const override { return m_src->rasterHeight(); }
  void rasterDefaultResolution(double& x, double& y) const override {
    m_src->rasterDefaultResolution(x, y);
  }
  std::uint32_t rasterColorDepth() const override { return m_src->rasterColorDepth(); }
  std::uint32_t rasterPaletteSize() const override { return m_src->rasterPaletteSize(); }
  void rasterPaletteData(std::uint8_t* b) const override { m_src->rasterPaletteData(b); }
  std::uint32_t rasterScanlineSize() const override { return m_src->rasterScanlineSize(); }
  const std::uint8_t* rasterBits() const override { return nullptr; }
  void rasterScanlines(std::uint8_t* buffer, std::uint32_t firstRow,
                       std::uint32_t numRows) const override {
    m_src->rasterScanlines(buffer, firstRow, numRows);
  }

 protected:
  explicit OdGiRasterImageRows(const OdGiRasterImagePtr& source) : m_src(source) {}

 private:
  OdGiRasterImagePtr m_src;
};
