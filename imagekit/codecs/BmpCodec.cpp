// Windows bitmaps: our own decoder and encoder. The decoder treats the file as hostile:
// every size and offset is checked against the file before anything is allocated or read.
#include "imagekit/codecs/Codecs.h"

#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace cximage {
namespace {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool fail(std::string& err, const char* text) {
  err = text;
  return false;
}

int32_t dpiFromPpm(int32_t ppm) {
  if (ppm <= 0) return 96;
  const auto dpi = static_cast<int32_t>(std::floor(ppm * 0.0254 + 0.5));
  return dpi < 1 ? 96 : dpi;
}

// One colour channel of a 16- or 32-bit pixel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  inline uint8_t get(uint32_t px) const {
    if (max == 0) return 0;
    const uint64_t v = (px & mask) >> shift;
    return static_cast<uint8_t>(v * 255 / max);
  }
};

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// Run-length decoding of RLE8 and RLE4 data into a DIB that starts all index 0.
bool decodeRle(const uint8_t* p, size_t n, CxDib& dib, bool four, std::string& err) {
  uint32_t x = 0, y = 0;  // y counts from the bottom row, as the file does
  const uint32_t w = dib.width, h = dib.height;
  auto put = [&](uint32_t idx) {
    if (x < w && y < h) {
      uint8_t* row = dib.row(y);
      if (four) {
        if (x & 1)
          row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (idx & 0x0F));
        else
          row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (idx << 4));
      } else {
        row[x] = static_cast<uint8_t>(idx);
      }
    }
    ++x;
  };
  size_t i = 0;
  while (y < h) {
    if (i + 2 > n) return true;  // data ends without an end mark: the rest stays index 0
    const uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      for (uint32_t k = 0; k < count && x < w; ++k)
        put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (i + 2 > n) return fail(err, "BMP run-length delta past the end");
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (value + 1u) / 2 : value;
      if (i + bytes > n) return fail(err, "BMP run-length data past the end");
      for (uint32_t k = 0; k < value && x < w; ++k)
        put(four ? ((k & 1) ? (p[i + k / 2] & 0x0F) : (p[i + k / 2] >> 4)) : p[i + k]);
      i += bytes + (bytes & 1);
    }
  }
  return true;
}

// A large uncompressed bottom-up file whose header, full colour table and rows follow each
// other as in a packed DIB is mapped copy-on-write instead of read: its pages come
// straight from the page cache, with no copy and no zeroing of fresh memory. Only the
// header's page is written to, to state the fields as the kit keeps them.
bool mapDirectly(CxByteSource& src, uint32_t hdrSize, uint32_t compression, uint32_t bpp,
                 bool topDown, uint32_t clrUsed, uint32_t offBits, uint32_t width, uint32_t rows,
                 CxDib& dib) {
  const int fd = src.fileDescriptor();
  if (fd < 0 || hdrSize != 40 || compression != kRgb || topDown ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24))
    return false;
  const uint32_t entries = bpp == 24 ? 0 : (1u << bpp);
  if (bpp != 24 && clrUsed != 0 && clrUsed != entries) return false;
  if (offBits != 14 + 40 + entries * 4) return false;
  const size_t stride = CxDib::strideFor(width, bpp);
  const uint64_t pixelBytes = uint64_t(stride) * rows;
  const uint64_t dibSize = 40 + uint64_t(entries) * 4 + pixelBytes;
  // Small pictures are read: a mapping only pays for itself on large ones.
  if (dibSize < (uint64_t(4) << 20) || dibSize > CxDib::kMaxPixelBytes || 14 + dibSize > src.size())
    return false;
  const size_t mapped = static_cast<size_t>(14 + dibSize);
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return false;
    // Every page is mapped now, in one call, but read-only: populating a writable private
    // mapping would copy each page. A page is copied only when it is written to.
#ifdef MADV_POPULATE_READ
  madvise(p, mapped, MADV_POPULATE_READ);
#endif
  uint8_t* block = static_cast<uint8_t*>(p) + 14;
  put32(block + 4, width);
  put32(block + 8, rows);
  put16(block + 12, 1);
  put32(block + 16, 0);
  put32(block + 20, static_cast<uint32_t>(pixelBytes));
  put32(block + 32, entries);
  put32(block + 36, 0);
  for (uint32_t i = 0; i < entries; ++i) block[40 + 4 * i + 3] = 0;
  dib.data = CxBlock(block, CxBlockFree{mapped, 14});
  dib.size = static_cast<size_t>(dibSize);
  dib.width = width;
  dib.height = rows;
  dib.bpp = bpp;
  dib.paletteEntries = entries;
  dib.stride = stride;
  dib.setResolution(dib.xDpi, dib.yDpi);
  return true;
}

}  // namespace

bool decodeBmp(CxByteSource& src, CxDib& out, std::string& err) {
  const uint64_t fileSize = src.size();
  uint8_t fh[18];
  if (!src.readAt(0, fh, sizeof fh) || fh[0] != 'B' || fh[1] != 'M')
    return fail(err, "not a BMP file");
  const uint32_t offBits = le32(fh + 10);
  const uint32_t hdrSize = le32(fh + 14);

  uint8_t ih[124] = {};
  int64_t width = 0, height = 0;
  uint32_t bpp = 0, compression = kRgb, clrUsed = 0;
  int32_t xPpm = 0, yPpm = 0;
  uint32_t paletteEntrySize = 4;
  if (hdrSize == 12) {  // OS/2 core header
    if (!src.readAt(14, ih, 12)) return fail(err, "BMP header past the end");
    width = le16(ih + 4);
    height = le16(ih + 6);
    bpp = le16(ih + 10);
    paletteEntrySize = 3;
  } else if (hdrSize >= 40 && hdrSize <= fileSize - 14) {
    if (!src.readAt(14, ih, hdrSize < sizeof ih ? hdrSize : sizeof ih))
      return fail(err, "BMP header past the end");
    width = static_cast<int32_t>(le32(ih + 4));
    height = static_cast<int32_t>(le32(ih + 8));
    bpp = le16(ih + 14);
    compression = le32(ih + 16);
    xPpm = static_cast<int32_t>(le32(ih + 24));
    yPpm = static_cast<int32_t>(le32(ih + 28));
    clrUsed = le32(ih + 32);
  } else {
    return fail(err, "unsupported BMP header");
  }
  if (width <= 0 || height == 0) return fail(err, "bad BMP size");
  const bool topDown = height < 0;
  const uint64_t rows = static_cast<uint64_t>(topDown ? -height : height);
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return fail(err, "bad BMP depth");
  switch (compression) {
    case kRgb: break;
    case kRle8:
      if (bpp != 8 || topDown) return fail(err, "bad BMP run-length depth");
      break;
    case kRle4:
      if (bpp != 4 || topDown) return fail(err, "bad BMP run-length depth");
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (bpp != 16 && bpp != 32) return fail(err, "bad BMP bit fields depth");
      break;
    default: return fail(err, "unsupported BMP compression");
  }

  // Colour masks of 16- and 32-bit pixels.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  uint64_t tablePos = 14 + uint64_t(hdrSize);
  if (compression == kBitfields || compression == kAlphaBitfields) {
    if (hdrSize >= 52) {
      masks[0] = le32(ih + 40);
      masks[1] = le32(ih + 44);
      masks[2] = le32(ih + 48);
    } else {
      uint8_t m[12];
      if (!src.readAt(tablePos, m, sizeof m)) return fail(err, "BMP colour masks past the end");
      masks[0] = le32(m);
      masks[1] = le32(m + 4);
      masks[2] = le32(m + 8);
      tablePos += compression == kAlphaBitfields ? 16 : 12;
    }
  }

  // Colour table: at most 2^bpp entries are used; all of them must lie in the file.
  const uint32_t outBpp = bpp == 2 ? 8 : (bpp >= 16 ? 24 : bpp);
  uint32_t entries = 0;
  CxRgbQuad table[256] = {};
  if (bpp <= 8) {
    entries = clrUsed == 0 || clrUsed > (1u << bpp) ? (1u << bpp) : clrUsed;
    const size_t bytes = size_t(entries) * paletteEntrySize;
    uint8_t raw[256 * 4];
    if (!src.readAt(tablePos, raw, bytes)) return fail(err, "BMP colour table past the end");
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* q = raw + i * paletteEntrySize;
      table[i] = {q[0], q[1], q[2], 0};
    }
  }

  if (offBits < 14 + 12 || offBits >= fileSize)
    return fail(err, "BMP pixel offset outside the file");
  const uint64_t available = fileSize - offBits;
  const uint64_t inStride = (uint64_t(width) * bpp + 31) / 32 * 4;
  const uint64_t outStride = (uint64_t(width) * outBpp + 31) / 32 * 4;
  if (width > 0x7FFFFFFF || rows > 0x7FFFFFFF || outStride * rows > CxDib::kMaxPixelBytes)
    return fail(err, "BMP too large");
  if (compression == kRle8 || compression == kRle4) {
    // Runs expand at most 255 pixels per 2 bytes; deltas can skip more, but a picture far
    // beyond what the data could describe is refused before it is allocated.
    if (outStride * rows > available * 256 + (uint64_t(1) << 20))
      return fail(err, "BMP run-length data too short for its size");
  } else if (rows > available / inStride) {
    return fail(err, "BMP pixel data past the end");
  }

  CxDib dib;
  dib.xDpi = dpiFromPpm(xPpm);
  dib.yDpi = dpiFromPpm(yPpm);
  if (mapDirectly(src, hdrSize, compression, bpp, topDown, clrUsed, offBits, uint32_t(width),
                  uint32_t(rows), dib)) {
    out = std::move(dib);
    return true;
  }
  const uint32_t outEntries = outBpp == 24 ? 0 : (1u << outBpp);
  if (!dib.allocate(static_cast<uint32_t>(width), static_cast<uint32_t>(rows), outBpp, outEntries))
    return fail(err, "out of memory");
  if (outEntries) {
    std::memset(dib.palette(), 0, outEntries * sizeof(CxRgbQuad));
    std::memcpy(dib.palette(), table, entries * sizeof(CxRgbQuad));
  }

  const uint32_t w = dib.width, h = dib.height;
  if (compression == kRle8 || compression == kRle4) {
    std::memset(dib.bits(), 0, dib.stride * h);
    std::vector<uint8_t> data;
    try {
      data.resize(static_cast<size_t>(available));
    } catch (const std::exception&) {
      return fail(err, "out of memory");
    }
    if (!src.readAt(offBits, data.data(), data.size())) return fail(err, "cannot read the BMP");
    if (!decodeRle(data.data(), data.size(), dib, compression == kRle4, err)) return false;
  } else if (outBpp == bpp) {
    // Same layout as the file: rows straight into place.
    if (!topDown) {
      if (!src.readAt(offBits, dib.bits(), size_t(inStride) * h))
        return fail(err, "cannot read the BMP");
    } else {
      for (uint32_t r = 0; r < h; ++r)
        if (!src.readAt(offBits + r * inStride, dib.row(h - 1 - r), size_t(inStride)))
          return fail(err, "cannot read the BMP");
    }
  } else {
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(inStride)]);
    if (!line) return fail(err, "out of memory");
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (uint32_t r = 0; r < h; ++r) {
      if (!src.readAt(offBits + r * inStride, line.get(), size_t(inStride)))
        return fail(err, "cannot read the BMP");
      uint8_t* dst = dib.row(topDown ? h - 1 - r : r);
      const uint8_t* s = line.get();
      if (bpp == 2) {
        for (uint32_t x = 0; x < w; ++x)
          dst[x] = static_cast<uint8_t>((s[x >> 2] >> (6 - 2 * (x & 3))) & 3);
      } else if (bpp == 16) {
        for (uint32_t x = 0; x < w; ++x, dst += 3) {
          const uint32_t px = le16(s + 2 * x);
          dst[0] = blue.get(px);
          dst[1] = green.get(px);
          dst[2] = red.get(px);
        }
      } else {  // 32
        for (uint32_t x = 0; x < w; ++x, dst += 3) {
          const uint32_t px = le32(s + 4 * x);
          dst[0] = blue.get(px);
          dst[1] = green.get(px);
          dst[2] = red.get(px);
        }
      }
    }
  }
  out = std::move(dib);
  return true;
}

bool encodeBmp(const CxDib& dib, std::FILE* file, std::string& err) {
  if (!dib.valid()) return fail(err, "no image");
  uint8_t fh[14] = {'B', 'M'};
  put32(fh + 2, static_cast<uint32_t>(14 + dib.size));
  put16(fh + 6, 0);
  put16(fh + 8, 0);
  put32(fh + 10, 14 + 40 + dib.paletteEntries * 4);
  if (std::fwrite(fh, 1, sizeof fh, file) != sizeof fh ||
      std::fwrite(dib.data.get(), 1, dib.size, file) != dib.size)
    return fail(err, "cannot write the BMP");
  return true;
}

}  // namespace cximage
