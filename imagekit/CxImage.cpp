/*
 * Converts pictures between packed DIB blocks, colour depths and file formats. Every picture lives
 * in a CxDib: one block holding a BITMAPINFOHEADER, the palette and bottom-up rows, taken from
 * new[] or from mapped pages by cxAllocateBlock and handed back by CxBlockFree. DecreaseBpp and
 * convertToGray build a new CxDib and move it over the old one only once every row is written.
 * Colour reduction goes through NearestCache, then NearestColour, and RowPacker packs the indices
 * it returns. Loading decodes into a scratch DIB, retrying under the format read from the file's
 * signature, and the image's DIB is replaced only on success; saving hands the DIB to one encoder
 * per format.
 */
#include "imagekit/CxImage.h"

#include "imagekit/StdioImageStream.h"
#include "imagekit/codecs/Codecs.h"

#include <sys/mman.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Little-endian stores: the BMP header fields are little-endian whatever the host order is.
void putLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// One inch is 0.0254 metres, so dpi * 39.37007874... rounded to nearest gives pixels per metre; 96
// dpi gives 3779.53 + 0.5 = 4030.03, floored to 3780.
int32_t pixelsPerMetre(int32_t dpi) {
  return static_cast<int32_t>(std::floor(dpi * 39.37007874015748 + 0.5));
}

// Weights 306 + 601 + 117 sum to 1024, so the shift by 10 keeps gray within 0 to 255: white gives
// (1024 * 255) >> 10 = 255.
inline uint32_t grayOf(uint32_t red, uint32_t green, uint32_t blue) {
  return (306 * red + 601 * green + 117 * blue) >> 10;
}

// Palette index of pixel x in a row of 1, 4 or 8 bits.
inline uint32_t indexAt(const uint8_t* row, uint32_t x, uint32_t bpp) {
  switch (bpp) {
    // The leftmost pixel sits in the high bit: x = 5 reads byte 0, shifted right by 7 - 5 = 2. At
    // 4 bits even x takes the high nibble.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// The standard palettes offered when DecreaseBpp gets none: black and white for 1 bit,
// the 16 VGA colours for 4 bits, a 6x6x6 colour cube followed by 40 grays for 8 bits.
void standardPalette(uint32_t bits, CxRgbQuad* pal) {
  if (bits == 1) {
    pal[0] = {0, 0, 0, 0};
    pal[1] = {255, 255, 255, 0};
  } else if (bits == 4) {
    static const uint8_t vga[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    // The table is written red, green, blue and CxRgbQuad holds blue first, so the three values
    // are stored in reverse.
    for (int i = 0; i < 16; ++i) pal[i] = {vga[i][2], vga[i][1], vga[i][0], 0};
  } else {
    int n = 0;
    // Entry n = r * 36 + g * 6 + b, each step 51, so each channel runs 0, 51 through 255; the cube
    // takes entries 0 to 215.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          pal[n++] = {static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51),
                      static_cast<uint8_t>(r * 51), 0};
    for (int i = 0; i < 40; ++i) {
      // Grays 216 to 255 run from 0 to 255 in 39 steps, rounded: i = 39 gives (9945 + 19) / 39 =
      // 255.
      const auto v = static_cast<uint8_t>((i * 255 + 19) / 39);
      pal[n++] = {v, v, v, 0};
    }
  }
}

// Nearest palette entry by the sum of squared differences, lowest index among equals.
// Colour space is cut into 64 x 64 x 64 cells; on a cell's first use it gets the list of
// entries that can be nearest to some colour inside it (an entry whose nearest possible
// distance to the cell is beyond the least farthest distance of any entry cannot be), so
// a search looks at a handful of entries instead of the whole palette. The lists keep
// index order, so the lowest index still wins ties.
class NearestColour {
 public:
  NearestColour(const CxRgbQuad* pal, uint32_t entries)
      : m_pal(pal), m_entries(entries), m_useCells(entries > 8) {
    if (m_useCells) m_cells.assign(kCells, kUnbuilt);
  }

  uint32_t search(uint32_t red, uint32_t green, uint32_t blue) {
    if (!m_useCells) {
      uint32_t best = 0, bestDist = UINT32_MAX;
      for (uint32_t i = 0; i < m_entries; ++i) {
        const uint32_t d = distance(m_pal[i], red, green, blue);
        if (d < bestDist) {
          bestDist = d;
          best = i;
        }
      }
      return best;
    }
    // Each channel's top 5 bits select the cell, 32 per axis of 8 values each: red 200, green 100,
    // blue 7 give cell 25 * 1024 + 12 * 32 + 0 = 25984.
    const uint32_t cell =
        (red >> kShift) << (2 * kBits) | (green >> kShift) << kBits | (blue >> kShift);
    uint32_t code = m_cells[cell];
    if (code == kUnbuilt) code = build(cell);
    // Non-zero top bits mark a code that holds its indices; a list offset has them clear.
    if (code >> 30) {
      // Up to three candidates held in the cell itself, lowest index first.
      const uint32_t count = code >> 30;
      uint32_t best = (code >> 16) & 0xFF;
      uint32_t bestDist = distance(m_pal[best], red, green, blue);
      for (uint32_t k = 1; k < count; ++k) {
        const uint32_t i = (code >> (16 - 8 * k)) & 0xFF;
        const uint32_t d = distance(m_pal[i], red, green, blue);
        if (d < bestDist) {
          bestDist = d;
          best = i;
        }
      }
      return best;
    }
    // A longer list: its length in the first entry's reserved byte, then the candidates
    // with their palette index in the reserved byte.
    const CxRgbQuad* list = m_lists.data() + code;
    const uint32_t count = list[0].reserved + 1u;
    ++list;
    uint32_t best = list[0].reserved, bestDist = distance(list[0], red, green, blue);
    for (uint32_t k = 1; k < count; ++k) {
      const uint32_t d = distance(list[k], red, green, blue);
      if (d < bestDist) {
        bestDist = d;
        best = list[k].reserved;
      }
    }
    return best;
  }

 private:
  static constexpr uint32_t kBits = 5;
  static constexpr uint32_t kShift = 8 - kBits;
  static constexpr int kSide = 1 << kShift;
  static constexpr uint32_t kCells = 1u << (3 * kBits);
  static constexpr uint32_t kUnbuilt = UINT32_MAX;

  static inline uint32_t distance(const CxRgbQuad& q, uint32_t red, uint32_t green, uint32_t blue) {
    const int db = int(q.blue) - int(blue);
    const int dg = int(q.green) - int(green);
    const int dr = int(q.red) - int(red);
    return static_cast<uint32_t>(db * db + dg * dg + dr * dr);
  }

  // Squared distance from v to the nearest and the farthest value of [lo, hi] along one axis; the
  // sum over three axes bounds the distance from an entry to any colour of the cell.
  static uint32_t nearSq(int v, int lo, int hi) {
    const int d = v < lo ? lo - v : (v > hi ? v - hi : 0);
    return uint32_t(d * d);
  }

  static uint32_t farSq(int v, int lo, int hi) {
    const int a = v > lo ? v - lo : lo - v;
    const int b = v > hi ? v - hi : hi - v;
    const int d = a > b ? a : b;
    return uint32_t(d * d);
  }

  uint32_t build(uint32_t cell) {
    const int r0 = int(cell >> (2 * kBits)) * kSide;
    const int g0 = int((cell >> kBits) & ((1u << kBits) - 1)) * kSide;
    const int b0 = int(cell & ((1u << kBits) - 1)) * kSide;
    const int e = kSide - 1;
    // bound ends as the least worst-case distance: the entry that sets it is at most bound away
    // from every colour of the cell, so any entry whose closest approach exceeds bound can never
    // be nearest there.
    uint32_t bound = UINT32_MAX;
    for (uint32_t i = 0; i < m_entries; ++i) {
      const CxRgbQuad& q = m_pal[i];
      const uint32_t far =
          farSq(q.red, r0, r0 + e) + farSq(q.green, g0, g0 + e) + farSq(q.blue, b0, b0 + e);
      if (far < bound) bound = far;
    }
    uint8_t found[256];
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_entries; ++i) {
      const CxRgbQuad& q = m_pal[i];
      const uint32_t near =
          nearSq(q.red, r0, r0 + e) + nearSq(q.green, g0, g0 + e) + nearSq(q.blue, b0, b0 + e);
      // Entries at exactly bound are kept so that ties still reach the lowest-index entry in
      // search.
      if (near <= bound) found[count++] = static_cast<uint8_t>(i);
    }
    // The entry that set the bound is always listed, so count >= 1. Lists of up to three
    // are kept in the cell's code: the count in the top two bits, then the indices. The
    // three indices of such a code differ, so it never equals kUnbuilt.
    uint32_t code;
    if (count <= 3) {
      code = count << 30;
      for (uint32_t k = 0; k < count; ++k) code |= uint32_t(found[k]) << (16 - 8 * k);
    } else {
      // At most 32768 lists of at most 257 quads each, so an offset stays below 2^30 and its top
      // two bits read as zero in search.
      code = static_cast<uint32_t>(m_lists.size());
      m_lists.push_back({0, 0, 0, static_cast<uint8_t>(count - 1)});
      for (uint32_t k = 0; k < count; ++k) {
        const CxRgbQuad& q = m_pal[found[k]];
        m_lists.push_back({q.blue, q.green, q.red, found[k]});
      }
    }
    m_cells[cell] = code;
    return code;
  }

  const CxRgbQuad* m_pal;
  uint32_t m_entries;
  bool m_useCells;
  std::vector<uint32_t> m_cells;  // per cell: kUnbuilt, three candidates or a list offset
  std::vector<CxRgbQuad> m_lists;
};

// Colour-keyed cache in front of the nearest search: drawings hold few distinct colours,
// so almost every pixel is a hit. Direct-mapped; a miss replaces the slot.
class NearestCache {
 public:
  explicit NearestCache(NearestColour& search)
      : m_search(search), m_keys(new uint32_t[kSlots]()), m_values(new uint8_t[kSlots]) {}

  // key: blue << 16 | green << 8 | red, the byte order of a 24-bit DIB pixel reversed.
  uint32_t lookup(uint32_t key) {
    // Multiplicative hash: the top 12 bits of the 32-bit product select one of 4096 slots.
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    // Keys use only 24 bits; the extra tag bit keeps the zero-filled slots from matching key 0,
    // black, before they are written.
    const uint32_t tagged = key | 0x01000000u;
    if (m_keys[slot] == tagged) return m_values[slot];
    const uint32_t idx = m_search.search(key & 0xFF, (key >> 8) & 0xFF, key >> 16);
    m_keys[slot] = tagged;
    m_values[slot] = static_cast<uint8_t>(idx);
    return idx;
  }

 private:
  // Small enough to stay in the first cache levels: a miss must stay cheap on pictures
  // where almost every pixel is a new colour.
  static constexpr uint32_t kBits = 12;
  static constexpr uint32_t kSlots = 1u << kBits;
  NearestColour& m_search;
  std::unique_ptr<uint32_t[]> m_keys;
  std::unique_ptr<uint8_t[]> m_values;
};

// Packs palette indices of one row into 1, 4 or 8 bits per pixel.
class RowPacker {
 public:
  RowPacker(uint8_t* row, uint32_t bpp) : m_row(row), m_bpp(bpp) {}
  inline void put(uint32_t x, uint32_t idx) {
    if (m_bpp == 8) {
      // Pixels must be put in increasing x: at 4 bits an even x writes the whole byte, clearing
      // its low nibble, and the odd x then ORs into it.
      m_row[x] = static_cast<uint8_t>(idx);
    } else if (m_bpp == 4) {
      if (x & 1)
        m_row[x >> 1] = static_cast<uint8_t>(m_row[x >> 1] | idx);
      else
        m_row[x >> 1] = static_cast<uint8_t>(idx << 4);
    } else {
      // At 1 bit the byte is cleared at its first pixel, so a partly filled last byte keeps zero
      // bits beyond the row's end.
      if ((x & 7) == 0) m_row[x >> 3] = 0;
      m_row[x >> 3] = static_cast<uint8_t>(m_row[x >> 3] | (idx << (7 - (x & 7))));
    }
  }

 private:
  uint8_t* m_row;
  uint32_t m_bpp;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Blocks

namespace {
// Blocks of 4 MiB or more are mapped, rounded up to whole 2 MiB huge pages.
constexpr size_t kMappedFrom = size_t(4) << 20;
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

void CxBlockFree::operator()(uint8_t* block) const {
  if (block == nullptr) return;
  if (mappedSize != 0)
    munmap(block - mapOffset, mappedSize);
  else
    delete[] block;
}

CxBlock cxAllocateBlock(size_t size) {
  if (size < kMappedFrom) {
    // A zero size still gets one byte, so a successful allocation is never null.
    return CxBlock(new (std::nothrow) uint8_t[size == 0 ? 1 : size], CxBlockFree{});
  }
  // A 5 MiB request maps 6 MiB; the deleter unmaps that rounded size.
  const size_t mapped = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return CxBlock(nullptr, CxBlockFree{});
#ifdef MADV_HUGEPAGE
  // The advice is only a hint: its result is ignored and the block works the same without huge
  // pages.
  madvise(p, mapped, MADV_HUGEPAGE);
#endif
  return CxBlock(static_cast<uint8_t*>(p), CxBlockFree{mapped, 0});
}

// ---------------------------------------------------------------------------------------
// CxDib

bool CxDib::allocate(uint32_t w, uint32_t h, uint32_t depth, uint32_t entries) {
  if (w == 0 || h == 0 || (depth != 1 && depth != 4 && depth != 8 && depth != 24)) return false;
  // 24-bit pictures never carry a palette; palette depths need between 1 and 2^depth entries, so 8
  // bits allow up to 256.
  if (depth == 24)
    entries = 0;
  else if (entries == 0 || entries > (1u << depth))
    return false;
  // Width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes per row: 30 of pixels, 2 of pad.
  const size_t rowBytes = strideFor(w, depth);
  const uint64_t pixelBytes = static_cast<uint64_t>(rowBytes) * h;
  if (pixelBytes > kMaxPixelBytes) return false;
  // kMaxPixelBytes leaves room for the largest palette, so total cannot overflow and still fits a
  // 32-bit BMP size.
  const size_t total = 40 + entries * 4 + static_cast<size_t>(pixelBytes);
  CxBlock block = cxAllocateBlock(total);
  if (!block) return false;
  uint8_t* hdr = block.get();
  // Zeroing sets compression (offset 16) to uncompressed and colours important (offset 36) to 0;
  // the positive height at offset 8 marks rows bottom-up.
  std::memset(hdr, 0, 40);
  putLe32(hdr + 0, 40);
  putLe32(hdr + 4, w);
  putLe32(hdr + 8, h);
  putLe16(hdr + 12, 1);
  putLe16(hdr + 14, static_cast<uint16_t>(depth));
  putLe32(hdr + 20, static_cast<uint32_t>(pixelBytes));
  putLe32(hdr + 32, entries);
  // The fields change only after the block is had, so a failed call leaves the DIB as it was.
  data = std::move(block);
  size = total;
  width = w;
  height = h;
  bpp = depth;
  paletteEntries = entries;
  stride = rowBytes;
  // Writes the resolution already in xDpi and yDpi into the new header; callers set those fields
  // before allocate to carry a picture's resolution over.
  setResolution(xDpi, yDpi);
  // The pad bytes at the end of each row are zero (a row is at least 4 bytes and its
  // pad shorter), so that equal pictures are equal blocks; decoders overwrite the rest.
  for (uint32_t y = 0; y < h; ++y) std::memset(row(y) + rowBytes - 4, 0, 4);
  return true;
}

void CxDib::setResolution(int32_t x, int32_t y) {
  xDpi = x;
  yDpi = y;
  if (data) {
    putLe32(data.get() + 24, static_cast<uint32_t>(pixelsPerMetre(x)));
    putLe32(data.get() + 28, static_cast<uint32_t>(pixelsPerMetre(y)));
  }
}

void CxDib::clear() {
  data.reset();
  size = 0;
  width = height = bpp = paletteEntries = 0;
  stride = 0;
}

bool CxDib::hasGrayPalette() const {
  if (!data || paletteEntries == 0) return false;
  const CxRgbQuad* pal = palette();
  for (uint32_t i = 0; i < paletteEntries; ++i)
    if (pal[i].red != i || pal[i].green != i || pal[i].blue != i) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// CxImage

CxImage::CxImage(uint32_t imageType) : m_type(imageType) {}

CxImage::~CxImage() = default;

// Each setter keeps the other axis and writes both into the header through setResolution.
void CxImage::setXResolution(int32_t dpi) { m_dib.setResolution(dpi < 1 ? 96 : dpi, m_dib.yDpi); }

void CxImage::setYResolution(int32_t dpi) { m_dib.setResolution(m_dib.xDpi, dpi < 1 ? 96 : dpi); }

void CxImage::setCodecOption(uint32_t option, uint32_t imageType) {
  if (imageType == CXIMAGE_FORMAT_TIF)
    m_tiffCompression = option;
  else if (imageType == CXIMAGE_FORMAT_JPG)
    m_jpegOptions = option;
}

uint32_t CxImage::codecOption(uint32_t imageType) const {
  if (imageType == CXIMAGE_FORMAT_TIF) return m_tiffCompression;
  if (imageType == CXIMAGE_FORMAT_JPG) return m_jpegOptions;
  return 0;
}

void CxImage::setJpegQuality(uint8_t quality) {
  // The parameter is 8 bits, so values up to 255 arrive and are clamped to 100.
  m_jpegQuality = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
}

bool CxImage::DecreaseBpp(uint32_t bits, bool /*errorDiffusion*/, const CxRgbQuad* pal,
                          uint32_t entries) {
  if (!m_dib.valid()) {
    m_lastError = "no image";
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8) {
    m_lastError = "DecreaseBpp: bits must be 1, 4 or 8";
    return false;
  }
  // A reduction may keep the depth (8 to 8 with a new palette) but never raises it; 24 bits may go
  // to any of 1, 4 and 8.
  if (bits > m_dib.bpp) {
    m_lastError = "DecreaseBpp: the image has fewer bits per pixel";
    return false;
  }
  const uint32_t maxEntries = 1u << bits;
  CxRgbQuad newPal[256];
  uint32_t count;
  if (pal != nullptr && entries > 0) {
    // A longer palette than the depth holds is cut to its first 2^bits entries.
    count = entries > maxEntries ? maxEntries : entries;
    std::memcpy(newPal, pal, count * sizeof(CxRgbQuad));
  } else {
    count = maxEntries;
    standardPalette(bits, newPal);
  }

  // Work goes into a separate DIB so that a failed allocation leaves the image untouched; its
  // resolution is set first so allocate writes it into the header.
  CxDib out;
  out.xDpi = m_dib.xDpi;
  out.yDpi = m_dib.yDpi;
  if (!out.allocate(m_dib.width, m_dib.height, bits, count)) {
    m_lastError = "DecreaseBpp: out of memory";
    return false;
  }
  std::memcpy(out.palette(), newPal, count * sizeof(CxRgbQuad));
  // nearest keeps a pointer to newPal, which lives until the function returns.
  NearestColour nearest(newPal, count);
  const uint32_t w = m_dib.width;

  if (m_dib.bpp == 24) {
    NearestCache cache(nearest);
    for (uint32_t y = 0; y < m_dib.height; ++y) {
      const uint8_t* src = m_dib.row(y);
      RowPacker packer(out.row(y), bits);
      // Consecutive equal pixels, common in drawings, reuse the last index without any lookup.
      uint32_t lastKey = UINT32_MAX;
      uint32_t lastIdx = 0;
      for (uint32_t x = 0; x < w; ++x, src += 3) {
        const uint32_t key = (uint32_t(src[0]) << 16) | (uint32_t(src[1]) << 8) | src[2];
        if (key != lastKey) {
          lastKey = key;
          // A few entries are searched faster than the cache is looked up.
          lastIdx = count <= 8 ? nearest.search(src[2], src[1], src[0]) : cache.lookup(key);
        }
        packer.put(x, lastIdx);
      }
    }
  } else {
    // A palette image: each old entry maps to one new entry.
    uint8_t map[256] = {};
    const CxRgbQuad* oldPal = m_dib.palette();
    // Each old entry is searched once; the pixels are then translated through the table, whatever
    // the picture's size.
    for (uint32_t i = 0; i < m_dib.paletteEntries; ++i)
      map[i] = static_cast<uint8_t>(nearest.search(oldPal[i].red, oldPal[i].green, oldPal[i].blue));
    // Indices beyond the old palette (possible in loaded files) read as entry 0.
    for (uint32_t i = m_dib.paletteEntries; i < 256; ++i) map[i] = map[0];
    for (uint32_t y = 0; y < m_dib.height; ++y) {
      const uint8_t* src = m_dib.row(y);
      RowPacker packer(out.row(y), bits);
      for (uint32_t x = 0; x < w; ++x) packer.put(x, map[indexAt(src, x, m_dib.bpp)]);
    }
  }
  // The old block is freed by its deleter as the new DIB moves in.
  m_dib = std::move(out);
  return true;
}

bool CxImage::convertToGray() {
  if (!m_dib.valid()) {
    m_lastError = "no image";
    return false;
  }
  CxDib out;
  out.xDpi = m_dib.xDpi;
  out.yDpi = m_dib.yDpi;
  if (!out.allocate(m_dib.width, m_dib.height, 8, 256)) {
    m_lastError = "convertToGray: out of memory";
    return false;
  }
  CxRgbQuad* pal = out.palette();
  for (uint32_t i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  const uint32_t w = m_dib.width;
  if (m_dib.bpp == 24) {
    // Per-channel products are looked up instead of multiplied; src[0] is blue and src[2] red, the
    // byte order of a 24-bit DIB pixel.
    uint32_t lr[256], lg[256], lb[256];
    for (uint32_t i = 0; i < 256; ++i) {
      lr[i] = 306 * i;
      lg[i] = 601 * i;
      lb[i] = 117 * i;
    }
    for (uint32_t y = 0; y < m_dib.height; ++y) {
      const uint8_t* src = m_dib.row(y);
      uint8_t* dst = out.row(y);
      for (uint32_t x = 0; x < w; ++x, src += 3)
        dst[x] = static_cast<uint8_t>((lb[src[0]] + lg[src[1]] + lr[src[2]]) >> 10);
    }
  } else {
    // Palette pictures of any depth come out at 8 bits: each old entry's gray goes through a table
    // as in DecreaseBpp.
    uint8_t map[256] = {};
    const CxRgbQuad* oldPal = m_dib.palette();
    for (uint32_t i = 0; i < m_dib.paletteEntries; ++i)
      map[i] = static_cast<uint8_t>(grayOf(oldPal[i].red, oldPal[i].green, oldPal[i].blue));
    for (uint32_t i = m_dib.paletteEntries; i < 256; ++i) map[i] = map[0];
    for (uint32_t y = 0; y < m_dib.height; ++y) {
      const uint8_t* src = m_dib.row(y);
      uint8_t* dst = out.row(y);
      for (uint32_t x = 0; x < w; ++x) dst[x] = map[indexAt(src, x, m_dib.bpp)];
    }
  }
  m_dib = std::move(out);
  return true;
}

// ---------------------------------------------------------------------------------------
// Loading and saving

bool CxImage::decodeAny(CxByteSource& source, uint32_t imageType) {
  auto decodeAs = [&](uint32_t type, CxDib& dib, std::string& err) -> bool {
    switch (type) {
      case CXIMAGE_FORMAT_BMP: return cximage::decodeBmp(source, dib, err);
      case CXIMAGE_FORMAT_GIF: return cximage::decodeGif(source, dib, err);
      case CXIMAGE_FORMAT_JPG: return cximage::decodeJpeg(source, dib, err);
      case CXIMAGE_FORMAT_PNG: return cximage::decodePng(source, dib, err);
      case CXIMAGE_FORMAT_TIF: return cximage::decodeTiff(source, dib, err);
      case CXIMAGE_FORMAT_PCX: return cximage::decodePcx(source, dib, err);
      default: err = "unknown image type"; return false;
    }
  };

  std::string err;
  CxDib dib;
  // The requested type is tried first; a failure falls through to detection instead of returning.
  if (imageType != CXIMAGE_FORMAT_UNKNOWN && decodeAs(imageType, dib, err)) {
    m_dib = std::move(dib);
    m_lastError.clear();
    return true;
  }
  // Format detection by the file's signature.
  uint8_t head[16] = {};
  // Up to 16 leading bytes feed detection; a shorter source gives only what it has, an empty one
  // none.
  const size_t n = source.size() < sizeof head ? static_cast<size_t>(source.size()) : sizeof head;
  uint32_t detected = 0;
  if (n > 0 && source.readAt(0, head, n)) detected = cximage::detectFormat(head, n);
  // Detection is retried only for a type other than the one that already failed.
  if (detected != CXIMAGE_FORMAT_UNKNOWN && detected != imageType) {
    // The first decoder may have left a block in dib, so it is emptied before the second try.
    dib.clear();
    std::string err2;
    if (decodeAs(detected, dib, err2)) {
      m_dib = std::move(dib);
      m_lastError.clear();
      return true;
    }
    err = err2;
  } else if (detected == CXIMAGE_FORMAT_UNKNOWN && err.empty()) {
    err = "unknown image format";
  }
  m_lastError = err.empty() ? "unknown image format" : err;
  return false;
}

bool CxImage::loadFromPath(const char* path, uint32_t imageType) {
  if (path == nullptr || path[0] == '\0') {
    m_lastError = "no path";
    return false;
  }
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    m_lastError = "cannot open the file";
    return false;
  }
  CxFileSource source(f);
  const bool ok = decodeAny(source, imageType);
  // The file is closed whatever the decoder returned.
  std::fclose(f);
  return ok;
}

bool CxImage::loadFromMemory(const uint8_t* data, size_t size, uint32_t imageType) {
  // A null pointer is accepted only with size 0, which decodes as an empty source and fails as an
  // unknown format.
  if (data == nullptr && size != 0) {
    m_lastError = "no data";
    return false;
  }
  CxMemorySource source(data, size);
  return decodeAny(source, imageType);
}

bool CxImage::saveToPath(const char* path, uint32_t imageType) {
  if (path == nullptr || path[0] == '\0') {
    m_lastError = "no path";
    return false;
  }
  // The type and the picture are checked before fopen, so a refused save never truncates an
  // existing file.
  switch (imageType) {
    case CXIMAGE_FORMAT_BMP:
    case CXIMAGE_FORMAT_GIF:
    case CXIMAGE_FORMAT_JPG:
    case CXIMAGE_FORMAT_PNG:
    case CXIMAGE_FORMAT_TIF:
    case CXIMAGE_FORMAT_PCX: break;
    default: m_lastError = "no encoder for this image type"; return false;
  }
  if (!m_dib.valid()) {
    m_lastError = "no image";
    return false;
  }
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    m_lastError = "cannot create the file";
    return false;
  }
  std::string err;
  bool ok = false;
  switch (imageType) {
    case CXIMAGE_FORMAT_BMP: ok = cximage::encodeBmp(m_dib, f, err); break;
    case CXIMAGE_FORMAT_GIF: ok = cximage::encodeGif(m_dib, f, err); break;
    case CXIMAGE_FORMAT_JPG:
      ok = cximage::encodeJpeg(m_dib, f, m_jpegQuality, m_jpegOptions, err);
      break;
    case CXIMAGE_FORMAT_PNG: ok = cximage::encodePng(m_dib, f, err); break;
    case CXIMAGE_FORMAT_PCX: ok = cximage::encodePcx(m_dib, f, err); break;
    // The TIFF writer works through a stream over the same FILE: a failed page is discarded before
    // TIFFClose, and the stream's flush must succeed too.
    case CXIMAGE_FORMAT_TIF: {
      StdioImageStream stream(f);
      TIFF* tif = cximage::openTiffStream(&stream, "w", err);
      if (tif != nullptr) {
        cximage::TiffPage page;
        page.compression = static_cast<uint16_t>(m_tiffCompression);
        page.quality = m_jpegQuality;
        ok = cximage::writeTiffPage(tif, m_dib, page, err);
        if (!ok) cximage::discardTiffPage(tif);
        TIFFClose(tif);
        ok = ok && stream.flush();
      }
      break;
    }
    default: break;
  }
  // Buffered bytes reach the file only at fclose, so its failure turns a success into failure; an
  // earlier failure keeps its own text.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = "cannot write the file";
  }
  // A success clears any earlier error text; a failure without text from its encoder reads
  // "encoding failed".
  m_lastError = ok ? std::string() : (err.empty() ? std::string("encoding failed") : err);
  return ok;
}
