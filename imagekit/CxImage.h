// The image kit's image: a picture held as a packed device-independent bitmap, with the
// loaders and encoders of the raster formats that the image output reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct GdiDeviceContext;  // a device context of platform/gdi/Gdi.h (HDC)

// Image type ids: 0 asks the loader to detect the format.
enum : uint32_t {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
  CXIMAGE_FORMAT_TIF = 6,
  CXIMAGE_FORMAT_PCX = 8,
};

// Option bits of the JPEG encoder (setCodecOption with CXIMAGE_FORMAT_JPG).
enum : uint32_t {
  CXIMAGE_JPEG_BASELINE = 1,      // quantisation tables limited to baseline values
  CXIMAGE_JPEG_ARITHMETIC = 2,    // arithmetic coding in place of Huffman
  CXIMAGE_JPEG_OPTIMIZE = 8,      // optimised Huffman tables
  CXIMAGE_JPEG_PROGRESSIVE = 16,  // progressive scan sequence
};

// One palette entry as stored in a DIB colour table: blue, green, red, reserved.
struct CxRgbQuad {
  uint8_t blue;
  uint8_t green;
  uint8_t red;
  uint8_t reserved;
};
static_assert(sizeof(CxRgbQuad) == 4);

// Frees a picture block: large blocks are mapped pages of their own, small ones come
// from new[].
struct CxBlockFree {
  size_t mappedSize = 0;  // 0: the block came from new[]
  size_t mapOffset = 0;   // the block starts this far into its mapping
  void operator()(uint8_t* block) const;
};
using CxBlock = std::unique_ptr<uint8_t[], CxBlockFree>;
// A block of `size` uninitialised bytes, null when memory cannot be had. Large blocks are
// mapped with transparent huge pages where the system offers them: a page-sized picture
// then costs a few hundred page faults instead of tens of thousands.
CxBlock cxAllocateBlock(size_t size);

// A picture as a packed DIB in one block: 40-byte BITMAPINFOHEADER, palette, then the
// rows bottom-up, each padded to a multiple of 4 bytes. Depths 1, 4, 8 and 24.
struct CxDib {
  CxBlock data;
  size_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;
  uint32_t paletteEntries = 0;
  size_t stride = 0;
  int32_t xDpi = 96;
  int32_t yDpi = 96;

  // Largest pixel block accepted: a BMP of it still fits the format's 32-bit sizes.
  static constexpr uint64_t kMaxPixelBytes = 0xFFFFFFFFull - 14 - 40 - 1024;

  static size_t strideFor(uint32_t width, uint32_t bpp) {
    return static_cast<size_t>((static_cast<uint64_t>(width) * bpp + 31) / 32 * 4);
  }
  // Makes a new block for the geometry (pixels and palette uninitialised, header
  // written); false, with the DIB unchanged, for a zero or oversized geometry or when
  // memory cannot be had.
  bool allocate(uint32_t width, uint32_t height, uint32_t bpp, uint32_t paletteEntries);
  // Writes the resolution into the fields and the header's pixels per metre.
  void setResolution(int32_t xDpi, int32_t yDpi);
  void clear();
  bool valid() const { return data != nullptr; }
  CxRgbQuad* palette() { return reinterpret_cast<CxRgbQuad*>(data.get() + 40); }
  const CxRgbQuad* palette() const { return reinterpret_cast<const CxRgbQuad*>(data.get() + 40); }
  uint8_t* bits() { return data.get() + 40 + paletteEntries * 4; }
  const uint8_t* bits() const { return data.get() + 40 + paletteEntries * 4; }
  // Row y counted from the bottom.
  uint8_t* row(uint32_t y) { return bits() + y * stride; }
  const uint8_t* row(uint32_t y) const { return bits() + y * stride; }
  // True when every palette entry i is the gray with red, green and blue i.
  bool hasGrayPalette() const;
};

class CxImage {
 public:
  // An image without pixels. The type id is the format that the image was made for;
  // it is only a default, every load and save names its own type.
  explicit CxImage(uint32_t imageType = CXIMAGE_FORMAT_UNKNOWN);
  virtual ~CxImage();
  CxImage(const CxImage&) = delete;
  CxImage& operator=(const CxImage&) = delete;

  // Decodes the file as `imageType`; when that fails, decodes it again with format
  // detection (BMP, TIFF, JPEG, PNG, GIF, PCX). On success the picture, size, depth,
  // palette and resolution are replaced; on failure the image keeps what it held.
  bool loadFromPath(const char* path, uint32_t imageType);
  // The same from bytes in memory.
  bool loadFromMemory(const uint8_t* data, size_t size, uint32_t imageType);

  // Creates or truncates the file and encodes the whole image as `imageType`
  // (BMP, GIF, JPEG, PNG, TIFF as one page, PCX). False when the file cannot be opened or
  // the encoding fails; a file that was opened stays as far as it was written.
  bool saveToPath(const char* path, uint32_t imageType);

  // Turns the image into a palette image of `bits` (1, 4 or 8). With a palette its first
  // `entries` entries become the image's palette, without one the standard palette of the
  // depth (1 bit: black, white). Each pixel takes the nearest entry by the sum of squared
  // differences of blue, green and red, the lowest index among equals. Refuses (false,
  // image unchanged) when asked for more bits than the image has. Error diffusion is not
  // offered: the flag is accepted and ignored.
  bool DecreaseBpp(uint32_t bits, bool errorDiffusion, const CxRgbQuad* palette = nullptr,
                   uint32_t entries = 0);

  // Turns the image into an 8-bit image with the gray palette (entry i = gray i), each
  // pixel (306 red + 601 green + 117 blue) >> 10.
  bool convertToGray();

  // The image as a packed DIB: 40-byte BITMAPINFOHEADER, the palette, then the rows
  // bottom-up, each padded to a multiple of 4 bytes. Null without pixels. Valid until the
  // image changes.
  const uint8_t* packedDib() const { return m_dib.data.get(); }
  size_t packedDibSize() const { return m_dib.size; }

  // Resolution in dots per inch; a value below 1 becomes 96. The header's pixels per
  // metre become floor(dpi * 39.37007874015748 + 0.5).
  void setXResolution(int32_t dpi);
  void setYResolution(int32_t dpi);
  int32_t xResolution() const { return m_dib.xDpi; }
  int32_t yResolution() const { return m_dib.yDpi; }

  // Encoder option for one format: for TIFF the Compression value to write, for JPEG the
  // CXIMAGE_JPEG_* bits. Other formats have none.
  void setCodecOption(uint32_t option, uint32_t imageType);
  uint32_t codecOption(uint32_t imageType) const;

  // JPEG quality (1 to 100; 0 is taken as 1, above 100 as 100), for JPEG files and JPEG
  // inside TIFF.
  void setJpegQuality(uint8_t quality);
  uint8_t jpegQuality() const { return m_jpegQuality; }

  bool isValid() const { return m_dib.valid(); }
  uint32_t imageWidth() const { return m_dib.width; }
  uint32_t imageHeight() const { return m_dib.height; }
  uint32_t bitsPerPixel() const { return m_dib.bpp; }
  uint32_t imageType() const { return m_type; }
  // Palette entries (0 at 24 bits) and the palette itself (null without one).
  uint32_t paletteSize() const { return m_dib.paletteEntries; }
  const CxRgbQuad* palette() const { return m_dib.paletteEntries ? m_dib.palette() : nullptr; }
  // Bytes per row, a multiple of 4; row 0 is the bottom row.
  size_t rowStride() const { return m_dib.stride; }
  const uint8_t* bottomUpRow(uint32_t y) const { return m_dib.row(y); }
  const CxDib& dib() const { return m_dib; }
  // Text of the last failure, empty when none was recorded.
  const char* lastError() const { return m_lastError.c_str(); }

  // Drawing into a device context (defined in imagekit/StretchToDC.cpp). With pixels and
  // a context: sets the context's stretch mode to COLORONCOLOR and draws the whole image
  // into the rectangle (x, y, width, height) with StretchDIBits, passing the rows and the
  // bitmap header with its palette, and returns true. Otherwise draws nothing: false.
  bool stretchToDC(GdiDeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t rasterOperation) const;

 protected:
  CxDib& mutableDib() { return m_dib; }
  void setLastError(const std::string& text) { m_lastError = text; }

 private:
  bool decodeAny(class CxByteSource& source, uint32_t imageType);

  uint32_t m_type;
  CxDib m_dib;
  uint8_t m_jpegQuality = 90;
  uint32_t m_tiffCompression = 1;
  uint32_t m_jpegOptions = 0;
  std::string m_lastError;
};
