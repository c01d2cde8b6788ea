// PCX files, version 5 with run-length encoding: our own decoder and encoder.
// Layouts: 1 bit 1 plane, 1 bit 4 planes (16 colours), 8 bits 1 plane with the 256-colour
// table after the image, 8 bits 3 planes (24-bit colour).
#include "imagekit/codecs/Codecs.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace cximage {
namespace {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Writes the low 16 bits of v in little-endian order; higher bits are dropped.
inline void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool fail(std::string& err, const char* text) {
  err = text;
  return false;
}

// Run-length encodes one plane line: runs of up to 63 equal bytes as a count byte
// 0xC0 + n and the value; a single byte below 0xC0 stands for itself.
void encodeLine(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  // Five zeros become C5 00. A lone 0x41 stays 41, but a lone 0xD0 becomes C1 D0 so that it is not
  // read as a count byte.
  size_t i = 0;
  while (i < n) {
    const uint8_t v = p[i];
    size_t run = 1;
    while (i + run < n && run < 63 && p[i + run] == v) ++run;
    if (run > 1 || v >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(v);
    i += run;
  }
}

}  // namespace

bool encodePcx(const CxDib& dib, std::FILE* file, std::string& err) {
  if (!dib.valid()) return fail(err, "no image");
  if (dib.width > 65535 || dib.height > 65535)
    return fail(err, "PCX holds at most 65535 pixels a side");
  // Depths other than 24, 4 and 1 are written as one 8-bit plane.
  uint32_t bitsPerPlane = 8, planes = 1;
  if (dib.bpp == 24)
    planes = 3;
  else if (dib.bpp == 4)
    bitsPerPlane = 1, planes = 4;
  else if (dib.bpp == 1)
    bitsPerPlane = 1;
  // Width 9 at 8 bits gives 9 bytes, rounded up to 10; width 10 at 1 bit gives 2.
  uint32_t bytesPerLine = (dib.width * bitsPerPlane + 7) / 8;
  bytesPerLine += bytesPerLine & 1;  // even, as the format asks

  uint8_t hdr[128] = {};
  hdr[0] = 10;  // manufacturer
  hdr[1] = 5;   // version
  hdr[2] = 1;   // run-length encoding
  hdr[3] = static_cast<uint8_t>(bitsPerPlane);
  // The header stores the last column and the last row, with the window starting at 0.
  put16(hdr + 8, dib.width - 1);
  put16(hdr + 10, dib.height - 1);
  put16(hdr + 12, static_cast<uint32_t>(dib.xDpi > 65535 ? 65535 : dib.xDpi));
  put16(hdr + 14, static_cast<uint32_t>(dib.yDpi > 65535 ? 65535 : dib.yDpi));
  // 1- and 4-bit palettes go into the 16-entry header table at offset 16, three bytes each, in
  // red-green-blue order.
  if (dib.bpp == 1 || dib.bpp == 4) {
    const CxRgbQuad* pal = dib.palette();
    for (uint32_t i = 0; i < 16 && i < dib.paletteEntries; ++i) {
      hdr[16 + 3 * i] = pal[i].red;
      hdr[17 + 3 * i] = pal[i].green;
      hdr[18 + 3 * i] = pal[i].blue;
    }
  }
  hdr[65] = static_cast<uint8_t>(planes);
  put16(hdr + 66, bytesPerLine);
  // Palette info is 2 for an 8-bit gray palette and 1 otherwise.
  put16(hdr + 68, dib.bpp == 8 && dib.hasGrayPalette() ? 2 : 1);
  if (std::fwrite(hdr, 1, sizeof hdr, file) != sizeof hdr) return fail(err, "cannot write the PCX");

  std::vector<uint8_t> plane(size_t(bytesPerLine) * planes);
  std::vector<uint8_t> packed;
  packed.reserve(plane.size() * 2 + 16);
  for (uint32_t y = 0; y < dib.height; ++y) {
    // Lines are written top row first, so the bottom-up DIB is read from its last row.
    const uint8_t* row = dib.row(dib.height - 1 - y);
    // Clearing keeps the pad bytes past the width at zero, since the 4-bit path only ORs bits in.
    std::fill(plane.begin(), plane.end(), 0);
    if (dib.bpp == 24) {
      for (uint32_t x = 0; x < dib.width; ++x) {
        // The DIB holds blue-green-red, while PCX wants the red plane first.
        plane[x] = row[3 * x + 2];
        plane[bytesPerLine + x] = row[3 * x + 1];
        plane[2 * bytesPerLine + x] = row[3 * x];
      }
    } else if (dib.bpp == 4) {
      for (uint32_t x = 0; x < dib.width; ++x) {
        // The high nibble is the left pixel. Bit b of the index goes to plane b: x = 9 with index
        // 5 sets 0x40 in byte 1 of planes 0 and 2.
        const uint32_t idx = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
        for (uint32_t b = 0; b < 4; ++b)
          if (idx & (1u << b))
            plane[b * bytesPerLine + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    } else {
      std::memcpy(plane.data(), row, (dib.width * dib.bpp + 7) / 8);
    }
    packed.clear();
    for (uint32_t p = 0; p < planes; ++p)
      encodeLine(plane.data() + p * bytesPerLine, bytesPerLine, packed);
    if (std::fwrite(packed.data(), 1, packed.size(), file) != packed.size())
      return fail(err, "cannot write the PCX");
  }
  if (dib.bpp == 8) {
    // The trailer is 769 bytes: the marker 12, then 256 red-green-blue triples. Entries past
    // paletteEntries stay zero.
    uint8_t table[769] = {12};
    const CxRgbQuad* pal = dib.palette();
    for (uint32_t i = 0; i < 256 && i < dib.paletteEntries; ++i) {
      table[1 + 3 * i] = pal[i].red;
      table[2 + 3 * i] = pal[i].green;
      table[3 + 3 * i] = pal[i].blue;
    }
    if (std::fwrite(table, 1, sizeof table, file) != sizeof table)
      return fail(err, "cannot write the PCX");
  }
  return true;
}

bool decodePcx(CxByteSource& src, CxDib& out, std::string& err) {
  std::vector<uint8_t> holder;
  const uint8_t* bytes = wholeContent(src, holder, err);
  if (bytes == nullptr) return false;
  const size_t size = static_cast<size_t>(src.size());
  // Needs the full 128-byte header, manufacturer 10, and encoding 0 (raw) or 1 (run-length).
  if (size < 128 || bytes[0] != 10 || bytes[2] > 1) return fail(err, "not a PCX file");
  const uint8_t* hdr = bytes;
  const bool rle = hdr[2] == 1;
  const uint32_t bitsPerPlane = hdr[3];
  const uint32_t xmin = le16(hdr + 4), ymin = le16(hdr + 6), xmax = le16(hdr + 8),
                 ymax = le16(hdr + 10);
  const uint32_t planes = hdr[65];
  const uint32_t bytesPerLine = le16(hdr + 66);
  if (xmax < xmin || ymax < ymin) return fail(err, "bad PCX size");
  // The window is inclusive: xmin 0 and xmax 639 give width 640.
  const uint32_t width = xmax - xmin + 1, height = ymax - ymin + 1;
  uint32_t outBpp = 0;
  if (bitsPerPlane == 1 && planes == 1)
    outBpp = 1;
  else if (bitsPerPlane == 1 && planes == 4)
    outBpp = 4;
  else if (bitsPerPlane == 8 && planes == 1)
    outBpp = 8;
  else if (bitsPerPlane == 8 && planes == 3)
    outBpp = 24;
  else
    return fail(err, "unsupported PCX layout");
  // Each plane line must hold the whole width: width 100 at 1 bit needs at least 13 bytes.
  if (uint64_t(bytesPerLine) * 8 < uint64_t(width) * bitsPerPlane)
    return fail(err, "bad PCX line length");
  // A run-length byte pair gives at most 63 bytes.
  const uint64_t lineBytes = uint64_t(bytesPerLine) * planes;
  // Two packed bytes give at most 63, so each data byte past the header yields at most about 32
  // line bytes, plus 64 bytes of slack; raw data yields one each. The DIB size is also held to
  // maxDecodedBytes.
  if (lineBytes * height > (size - 128) * (rle ? 32 : 1) + 64 ||
      uint64_t(CxDib::strideFor(width, outBpp)) * height > maxDecodedBytes(size))
    return fail(err, "PCX data too short for its size");

  CxDib dib;
  // A zero resolution becomes 96.
  dib.xDpi = le16(hdr + 12) ? le16(hdr + 12) : 96;
  dib.yDpi = le16(hdr + 14) ? le16(hdr + 14) : 96;
  const uint32_t entries = outBpp == 24 ? 0 : (1u << outBpp);
  if (!dib.allocate(width, height, outBpp, entries)) return fail(err, "out of memory");
  if (entries) {
    CxRgbQuad* pal = dib.palette();
    std::memset(pal, 0, entries * sizeof(CxRgbQuad));
    if (outBpp == 8) {
      // The trailing table is used only when the byte 769 from the end is 12; otherwise a gray
      // ramp is built. Its red-green-blue triples are stored in the quad's blue-green-red order.
      if (size >= 128 + 769 && bytes[size - 769] == 12) {
        const uint8_t* t = bytes + size - 768;
        for (uint32_t i = 0; i < 256; ++i) pal[i] = {t[3 * i + 2], t[3 * i + 1], t[3 * i], 0};
      } else {
        for (uint32_t i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
      }
    } else if (outBpp == 1 && hdr[1] < 2) {
      pal[0] = {0, 0, 0, 0};
      pal[1] = {255, 255, 255, 0};
    } else {
      for (uint32_t i = 0; i < entries; ++i)
        pal[i] = {hdr[18 + 3 * i], hdr[17 + 3 * i], hdr[16 + 3 * i], 0};
      // Many files leave the 1-bit table empty: black and white then.
      if (outBpp == 1 && std::memcmp(&pal[0], &pal[1], sizeof(CxRgbQuad)) == 0)
        pal[1] = {255, 255, 255, 0};
    }
  }

  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t(lineBytes)]);
  if (!line) return fail(err, "out of memory");
  size_t pos = 128;
  for (uint32_t y = 0; y < height; ++y) {
    size_t filled = 0;
    while (filled < lineBytes) {
      if (pos >= size) return fail(err, "PCX data past the end");
      uint8_t v = bytes[pos++];
      size_t run = 1;
      // The low 6 bits give the run length; 0xC0 gives a run of 0, which writes nothing.
      if (rle && v >= 0xC0) {
        run = v & 0x3F;
        if (pos >= size) return fail(err, "PCX data past the end");
        v = bytes[pos++];
      }
      // A run may not cross into the next line; what passes the line's end is dropped.
      if (run > lineBytes - filled) run = lineBytes - filled;
      std::memset(line.get() + filled, v, run);
      filled += run;
    }
    // Lines arrive top first and go into bottom-up DIB rows.
    uint8_t* dst = dib.row(height - 1 - y);
    const uint8_t* s = line.get();
    if (outBpp == 24) {
      for (uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = s[2 * bytesPerLine + x];
        dst[3 * x + 1] = s[bytesPerLine + x];
        dst[3 * x + 2] = s[x];
      }
    } else if (outBpp == 4) {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t idx = 0;
        for (uint32_t b = 0; b < 4; ++b)
          idx |= ((s[b * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1u) << b;
        // The even pixel is written first and sets the whole byte, so the odd pixel can OR its low
        // nibble in.
        if (x & 1)
          dst[x >> 1] = static_cast<uint8_t>(dst[x >> 1] | idx);
        else
          dst[x >> 1] = static_cast<uint8_t>(idx << 4);
      }
    } else {
      // Only the bytes the width needs are copied; PCX padding past them is dropped.
      std::memcpy(dst, s, (size_t(width) * outBpp + 7) / 8);
    }
  }
  out = std::move(dib);
  return true;
}

}  // namespace cximage
