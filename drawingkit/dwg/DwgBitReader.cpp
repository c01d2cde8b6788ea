#include "drawingkit/dwg/DwgBitReader.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dwg {

uint64_t HandleRef::absolute(uint64_t base) const {
  switch (code) {
    case 0x6: return base + 1;
    case 0x8: return base - 1;
    case 0xA: return base + value;
    case 0xC: return base - value;
    default: return value;
  }
}

void DwgBitReader::fail(const char* what) { throw DwgError(what); }

double DwgBitReader::slowBD() {
  switch (slowBB()) {
    case 0: return RD();
    case 1: return 1.0;
    case 2: return 0.0;
    default: fail("DWG bitdouble with an unused code");
  }
}

uint64_t DwgBitReader::slowRawLE(unsigned n) {
  uint64_t v = 0;
  for (unsigned k = 0; k < n; ++k) v |= uint64_t(RC()) << (8 * k);
  return v;
}

unsigned DwgBitReader::slowBB() {
  need(2);
  const unsigned off = m_pos & 7;
  const size_t i = m_pos >> 3;
  unsigned v;
  if (off <= 6) {
    v = (m_data[i] >> (6 - off)) & 3u;
  } else {
    v = ((m_data[i] & 1u) << 1) | (m_data[i + 1] >> 7);
  }
  m_pos += 2;
  return v;
}

unsigned DwgBitReader::B3() {
  unsigned v = 0;
  for (int i = 0; i < 3; ++i) {
    const bool bit = B();
    v = (v << 1) | (bit ? 1u : 0u);
    if (!bit) break;
  }
  return v;
}

uint64_t DwgBitReader::bits(unsigned n) {
  need(n);
  if (n == 0) return 0;
  uint64_t w;
  if (n <= 57 && peek64(w)) {
    m_pos += n;
    return w >> (64 - n);
  }
  uint64_t v = 0;
  while (n > 0) {
    const unsigned off = m_pos & 7;
    const unsigned avail = 8 - off;
    const unsigned take = n < avail ? n : avail;
    const unsigned byte = m_data[m_pos >> 3];
    const unsigned chunk = (byte >> (avail - take)) & ((1u << take) - 1u);
    v = (v << take) | chunk;
    m_pos += take;
    n -= take;
  }
  return v;
}

void DwgBitReader::bytes(uint8_t* out, size_t n) {
  if (n > (m_sizeBits - m_pos) / 8) throw DwgError("DWG bit stream ran out");
  if ((m_pos & 7) == 0) {
    if (n) std::memcpy(out, m_data + (m_pos >> 3), n);
    m_pos += n * 8;
    return;
  }
#if defined(__SSE2__)
  {
    // Sixteen bytes at a time while the buffer holds seventeen from the current byte: each
    // byte is its own bits shifted up and the next byte's shifted down, both masked to
    // their part of the byte (the shifts run on 64-bit lanes; the masks drop what crosses
    // from one byte into the next).
    const unsigned off = m_pos & 7;
    const size_t at = m_pos >> 3;
    const __m128i up = _mm_cvtsi32_si128(static_cast<int>(off));
    const __m128i down = _mm_cvtsi32_si128(static_cast<int>(8 - off));
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xFF << off));
    const __m128i low = _mm_set1_epi8(static_cast<char>((1u << off) - 1));
    size_t k = 0;
    for (; n - k >= 16 && at + k + 17 <= m_bufBytes; k += 16) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + at + k));
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_data + at + k + 1));
      const __m128i r = _mm_or_si128(_mm_and_si128(_mm_sll_epi64(u, up), high),
                                     _mm_and_si128(_mm_srl_epi64(v, down), low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), r);
    }
    out += k;
    n -= k;
    m_pos += k * 8;
  }
#endif
  // Eight bytes at a time while the buffer holds nine from the current byte.
  uint64_t w;
  while (n >= 8 && peek64(w)) {
    w = __builtin_bswap64(w);
    std::memcpy(out, &w, 8);
    out += 8;
    n -= 8;
    m_pos += 64;
  }
  // Each byte straddles two bytes of the buffer. The last one read, byte i + n, holds
  // the last bit taken, which the check above keeps inside the stream.
  const unsigned off = m_pos & 7;
  const uint8_t* in = m_data + (m_pos >> 3);
  for (size_t k = 0; k < n; ++k)
    out[k] = static_cast<uint8_t>((in[k] << off) | (in[k + 1] >> (8 - off)));
  m_pos += n * 8;
}

int16_t DwgBitReader::slowBS() {
  switch (slowBB()) {
    case 0: return RS();
    case 1: return static_cast<int16_t>(RC());
    case 2: return 0;
    default: return 256;
  }
}

int32_t DwgBitReader::slowBL() {
  switch (slowBB()) {
    case 0: return RL();
    case 1: return static_cast<int32_t>(RC());
    case 2: return 0;
    default: throw DwgError("DWG bitlong with an unused code");
  }
}

uint64_t DwgBitReader::BLL() {
  // The byte count is three bits as they stand (files of 2013 and later store it so,
  // not as the 1-to-3-bit 3B form).
  const unsigned len = static_cast<unsigned>(bits(3));
  uint64_t v = 0;
  for (unsigned k = 0; k < len; ++k) v |= uint64_t(RC()) << (8 * k);
  return v;
}

double DwgBitReader::DD(double defaultValue) {
  uint64_t w;
  if (word(w)) {
    // The replaced bytes from one load: four for the low half of the default, or two for
    // its bytes 5 and 6 and then four for the low half.
    uint64_t u;
    __builtin_memcpy(&u, &defaultValue, 8);
    switch (w >> 62) {
      case 0:
        need(2);
        m_pos += 2;
        return defaultValue;
      case 1: {
        need(34);
        m_pos += 34;
        const uint64_t low = __builtin_bswap32(static_cast<uint32_t>(w >> 30));
        return toDouble((u & 0xFFFFFFFF00000000u) | low);
      }
      case 2: {
        need(50);
        m_pos += 50;
        // The six bytes, the first one lowest.
        const uint64_t b = __builtin_bswap64((w << 2) & 0xFFFFFFFFFFFF0000u);
        return toDouble((u & 0xFFFF000000000000u) | ((b & 0xFFFF) << 32) | (b >> 16));
      }
      default:
        need(2);
        m_pos += 2;
        return RD();
    }
  }
  uint8_t d[8];
  std::memcpy(d, &defaultValue, 8);
  switch (slowBB()) {
    case 0: return defaultValue;
    case 1: bytes(d, 4); break;
    case 2: {
      uint8_t b[6];
      bytes(b, 6);
      d[4] = b[0];
      d[5] = b[1];
      std::memcpy(d, b + 2, 4);
      break;
    }
    default: return RD();
  }
  double v;
  std::memcpy(&v, d, 8);
  return v;
}

double DwgBitReader::BT() {
  if (atLeast(DwgVersion::R2000) && B()) return 0.0;
  return BD();
}

Point3 DwgBitReader::BE() {
  if (atLeast(DwgVersion::R2000) && B()) return Point3{0, 0, 1};
  return BD3();
}

// Modular chars: up to seven bytes from one load, the longer ones byte by byte.
uint64_t DwgBitReader::MCu() {
  uint64_t w;
  if (word(w)) {
    uint64_t v = 0;
    for (unsigned k = 0; k < 7; ++k) {
      const unsigned b = static_cast<unsigned>(w >> (56 - 8 * k)) & 0xFF;
      v |= uint64_t(b & 0x7F) << (7 * k);
      if (!(b & 0x80)) {
        need(8 * (k + 1));
        m_pos += 8 * (k + 1);
        return v;
      }
    }
  }
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (shift > 56) fail("DWG modular char too long");
    const uint8_t b = RC();
    v |= uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

int64_t DwgBitReader::MC() {
  uint64_t w;
  if (word(w)) {
    uint64_t v = 0;
    for (unsigned k = 0; k < 7; ++k) {
      const unsigned b = static_cast<unsigned>(w >> (56 - 8 * k)) & 0xFF;
      if (!(b & 0x80)) {
        need(8 * (k + 1));
        m_pos += 8 * (k + 1);
        v |= uint64_t(b & 0x3F) << (7 * k);
        return (b & 0x40) ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
      }
      v |= uint64_t(b & 0x7F) << (7 * k);
    }
  }
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (shift > 56) fail("DWG modular char too long");
    uint8_t b = RC();
    if (!(b & 0x80)) {
      const bool negative = b & 0x40;
      v |= uint64_t(b & 0x3F) << shift;
      return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    }
    v |= uint64_t(b & 0x7F) << shift;
  }
}

uint32_t DwgBitReader::slowMS() {
  uint32_t v = 0;
  for (unsigned shift = 0;; shift += 15) {
    if (shift > 30) throw DwgError("DWG modular short too long");
    const uint16_t w = static_cast<uint16_t>(RS());
    v |= uint32_t(w & 0x7FFF) << shift;
    if (!(w & 0x8000)) return v;
  }
}

HandleRef DwgBitReader::slowH() {
  HandleRef h;
  const uint8_t first = RC();
  h.code = first >> 4;
  h.size = first & 0x0F;
  if (h.size > 8) throw DwgError("DWG handle longer than 8 bytes");
  for (unsigned k = 0; k < h.size; ++k) h.value = (h.value << 8) | RC();
  return h;
}

size_t DwgBitReader::textLength(unsigned bitsPerUnit) {
  const size_t len = static_cast<uint16_t>(BS());
  if (len * bitsPerUnit > m_sizeBits - m_pos) throw DwgError("DWG text longer than its data");
  return len;
}

void DwgBitReader::skipT() {
  const unsigned per = atLeast(DwgVersion::R2007) ? 16 : 8;
  m_pos += textLength(per) * per;
}

size_t DwgBitReader::textBytes(char* out, size_t len) {
  bytes(reinterpret_cast<uint8_t*>(out), len);
  // Stored texts often carry their terminating zero: it is not part of the text.
  while (len > 0 && out[len - 1] == '\0') --len;
  return len;
}

size_t DwgBitReader::textUnits(char* out, size_t len) {
  char* const start = out;
  for (size_t k = 0; k < len; ++k) {
    // Four characters at once while they are ASCII and not zero (most texts are).
    uint64_t w;
    while (k + 4 <= len && peek64(w)) {
      w = __builtin_bswap64(w);  // the first character in the low 16 bits
      const uint64_t high = 0x8000800080008000ull;
      if ((w & 0xFF80FF80FF80FF80ull) != 0 || ((w - 0x0001000100010001ull) & ~w & high) != 0) break;
      out[0] = static_cast<char>(w);
      out[1] = static_cast<char>(w >> 16);
      out[2] = static_cast<char>(w >> 32);
      out[3] = static_cast<char>(w >> 48);
      out += 4;
      k += 4;
      m_pos += 64;
    }
    if (k == len) break;
    uint32_t c = static_cast<uint16_t>(RS());
    if (c >= 0xD800 && c < 0xDC00 && k + 1 < len) {
      const uint32_t lo = static_cast<uint16_t>(RS());
      ++k;
      if (lo >= 0xDC00 && lo < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      else
        c = 0xFFFD;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    // UTF-8 of a code point that is no surrogate and at most U+10FFFF.
    if (c == 0) continue;
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<size_t>(out - start);
}

std::string DwgBitReader::T() {
  const size_t len = textLength(8);
  std::string s(len, '\0');
  s.resize(textBytes(s.data(), len));
  return s;
}

std::string DwgBitReader::TU() {
  const size_t len = textLength(16);
  std::string s(len * kUtf8PerUnit, '\0');
  s.resize(textUnits(s.data(), len));
  return s;
}

DwgColor DwgBitReader::CMC() {
  DwgColor c;
  c.index = BS();
  if (atLeast(DwgVersion::R2004)) {
    const uint32_t rgb = static_cast<uint32_t>(BL());
    const uint8_t flags = RC();
    // The high byte says how the colour is given: 0xC0 by layer, 0xC1 by block, 0xC2 as
    // a true colour, 0xC3 as a colour number in the low byte, 0xC5 the foreground.
    switch (rgb >> 24) {
      case 0xC0: c.index = 256; break;
      case 0xC1: c.index = 0; break;
      case 0xC5: c.index = 7; break;
      case 0xC2:
        c.hasRgb = true;
        c.rgb = rgb & 0xFFFFFF;
        break;
      case 0xC3: c.index = static_cast<int>(rgb & 0xFF); break;
      default: break;
    }
    if (flags & 1) TV();  // colour name
    if (flags & 2) TV();  // book name
  }
  return c;
}

DwgColor DwgBitReader::ENC() {
  if (before(DwgVersion::R2004)) return CMC();
  DwgColor c;
  const uint16_t raw = static_cast<uint16_t>(BS());
  c.index = raw & 0x1FF;
  // A colour of a colour book (0x4000, with 0x8000) is a reference to its colour object
  // in the handle stream: its true colour is not repeated here, the colour number is.
  if (raw & 0x4000) {
    c.hasColorHandle = true;
  } else if (raw & 0x8000) {
    c.hasRgb = true;
    c.rgb = static_cast<uint32_t>(BL()) & 0xFFFFFF;
  }
  if (raw & 0x2000) {
    c.hasTransparency = true;
    c.transparency = static_cast<uint32_t>(BL());
  }
  return c;
}

int DwgBitReader::slowOT() {
  switch (BB()) {
    case 0: return RC();
    case 1: return 0x1F0 + RC();
    default: return static_cast<uint16_t>(RS());
  }
}

}  // namespace dwg
