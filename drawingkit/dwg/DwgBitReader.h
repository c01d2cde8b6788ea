#pragma once
// Bit-level reader for the bit-coded data of DWG files (R13 and later).
// Every read checks the remaining bits first and throws DwgError when the
// stream runs out, so no input can make it read past the end of its buffer.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace dwg {

// Raised by every part of the DWG reader on data that cannot be decoded.
class DwgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// File format versions by their magic number (AC1012 -> 1012 ...).
enum class DwgVersion : int {
  R13 = 1012,
  R14 = 1014,
  R2000 = 1015,
  R2004 = 1018,
  R2007 = 1021,
  R2010 = 1024,
  R2013 = 1027,
  R2018 = 1032,
};

struct Point2 {
  double x = 0, y = 0;
};
struct Point3 {
  double x = 0, y = 0, z = 0;
};

// A handle reference as stored: code, byte count and the handle or offset.
struct HandleRef {
  unsigned code = 0;
  unsigned size = 0;
  uint64_t value = 0;
  // The absolute handle this reference designates; `base` is the handle of
  // the object holding the reference (used by the relative codes 6, 8, A, C).
  uint64_t absolute(uint64_t base) const;
};

// An entity or table colour. `index` is the colour number (0 ByBlock,
// 256 ByLayer); `rgb` is meaningful when `hasRgb` is set.
// Colour names and book names (R2004 and later) are read past: the model keeps the
// colour itself.
struct DwgColor {
  int index = 256;
  bool hasRgb = false;
  uint32_t rgb = 0;
  uint32_t transparency = 0;
  bool hasTransparency = false;
  bool hasColorHandle = false;
};

class DwgBitReader {
 public:
  DwgBitReader() = default;
  DwgBitReader(const uint8_t* data, size_t sizeBytes, DwgVersion version = DwgVersion::R2000)
      : m_data(data),
        m_sizeBits(sizeBytes * 8),
        m_bufBytes(sizeBytes),
        m_wordEnd(sizeBytes >= 8 ? (sizeBytes - 7) * 8 : 0),
        m_longEnd(sizeBytes >= 9 ? (sizeBytes - 8) * 8 : 0),
        m_wideEnd(sizeBytes >= 16 ? (sizeBytes - 15) * 8 : 0),
        m_version(version) {}

  DwgVersion version() const { return m_version; }
  void setVersion(DwgVersion v) { m_version = v; }
  bool atLeast(DwgVersion v) const { return static_cast<int>(m_version) >= static_cast<int>(v); }
  bool before(DwgVersion v) const { return !atLeast(v); }

  size_t position() const { return m_pos; }  // in bits
  size_t sizeBits() const { return m_sizeBits; }
  size_t remainingBits() const { return m_sizeBits - m_pos; }
  void seek(size_t bitPos) {
    if (bitPos > m_sizeBits) [[unlikely]]
      fail("DWG bit stream seek past its end");
    m_pos = bitPos;
  }
  // Limits the stream to its first `bits` bits (the data part of an object).
  void limit(size_t bits) {
    if (bits > m_sizeBits) [[unlikely]]
      fail("DWG bit stream limit past its end");
    m_sizeBits = bits;
    if (m_pos > m_sizeBits) m_pos = m_sizeBits;
  }
  void alignToByte() {
    m_pos = (m_pos + 7) & ~size_t(7);
    if (m_pos > m_sizeBits) m_pos = m_sizeBits;
  }

  // Raw bit groups.
  bool B() {
    need(1);
    const bool bit = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
    ++m_pos;
    return bit;
  }
  unsigned BB() {
    uint64_t w;
    if (!word(w)) return slowBB();
    need(2);
    m_pos += 2;
    return static_cast<unsigned>(w >> 62);
  }
  unsigned B3();              // 3B: one to three bits
  uint64_t bits(unsigned n);  // up to 64 bits, most significant first

  // Raw (uncompressed) little-endian values, at any bit position.
  uint8_t RC() {
    need(8);
    uint64_t w;
    if (word(w)) {
      m_pos += 8;
      return static_cast<uint8_t>(w >> 56);
    }
    const unsigned off = m_pos & 7;
    const size_t i = m_pos >> 3;
    m_pos += 8;
    if (off == 0) return m_data[i];
    return static_cast<uint8_t>((m_data[i] << off) | (m_data[i + 1] >> (8 - off)));
  }
  int16_t RS() {
    need(16);
    uint64_t w;
    if (word(w)) {
      m_pos += 16;
      return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(w >> 48)));
    }
    return static_cast<int16_t>(rawLE(2));
  }
  int32_t RL() {
    need(32);
    uint64_t w;
    if (word(w)) {
      m_pos += 32;
      return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(w >> 32)));
    }
    return static_cast<int32_t>(rawLE(4));
  }
  double RD() {
    need(64);
    return toDouble(rawLE(8));
  }
  Point2 RD2() {
    Point2 p;
    p.x = RD();
    p.y = RD();
    return p;
  }
  Point3 RD3() {
    Point3 p;
    p.x = RD();
    p.y = RD();
    p.z = RD();
    return p;
  }
  void bytes(uint8_t* out, size_t n);

  // Bit-compressed values: the code and a short value are taken from one load.
  int16_t BS() {
    uint64_t w;
    if (!word(w)) return slowBS();
    switch (w >> 62) {
      case 0:
        need(18);
        m_pos += 18;
        return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(w >> 46)));
      case 1:
        need(10);
        m_pos += 10;
        return static_cast<uint8_t>(w >> 54);
      case 2:
        need(2);
        m_pos += 2;
        return 0;
      default:
        need(2);
        m_pos += 2;
        return 256;
    }
  }
  int32_t BL() {
    uint64_t w;
    if (!word(w)) return slowBL();
    switch (w >> 62) {
      case 0:
        need(34);
        m_pos += 34;
        return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(w >> 30)));
      case 1:
        need(10);
        m_pos += 10;
        return static_cast<uint8_t>(w >> 54);
      case 2:
        need(2);
        m_pos += 2;
        return 0;
      default: fail("DWG bitlong with an unused code");
    }
  }
  uint64_t BLL();
  double BD() {
    // The code and a full double after it from one sixteen-byte window.
    if (m_pos < m_wideEnd) {
      uint64_t a, b;
      __builtin_memcpy(&a, m_data + (m_pos >> 3), 8);
      __builtin_memcpy(&b, m_data + (m_pos >> 3) + 8, 8);
      const unsigned __int128 x =
          ((static_cast<unsigned __int128>(__builtin_bswap64(a)) << 64) | __builtin_bswap64(b))
          << (m_pos & 7);
      const unsigned code = static_cast<unsigned>(x >> 126);
      if (code == 0) {
        need(66);
        m_pos += 66;
        return toDouble(__builtin_bswap64(static_cast<uint64_t>(x >> 62)));
      }
      if (code == 3) [[unlikely]]
        fail("DWG bitdouble with an unused code");
      need(2);
      m_pos += 2;
      return code == 1 ? 1.0 : 0.0;
    }
    return slowBD();
  }
  Point2 BD2() {
    Point2 p;
    p.x = BD();
    p.y = BD();
    return p;
  }
  Point3 BD3() {
    Point3 p;
    p.x = BD();
    p.y = BD();
    p.z = BD();
    return p;
  }
  double DD(double defaultValue);
  Point2 DD2(const Point2& d) {
    Point2 p;
    p.x = DD(d.x);
    p.y = DD(d.y);
    return p;
  }
  double BT();  // thickness: a bit for 0.0 from R2000 on
  Point3 BE();  // extrusion: a bit for (0,0,1) from R2000 on

  // Modular values.
  int64_t MC();    // signed modular char
  uint64_t MCu();  // unsigned modular char (object map offsets)
  uint32_t MS() {  // modular short
    uint64_t w;
    if (word(w) && !(w & (uint64_t(0x80) << 48))) {
      // One short without the continuation bit (its high byte is the stream's second).
      need(16);
      m_pos += 16;
      return __builtin_bswap16(static_cast<uint16_t>(w >> 48));
    }
    return slowMS();
  }

  HandleRef H() {
    uint64_t w;
    if (word(w)) {
      // The code, the byte count and up to six bytes of the handle from one load.
      HandleRef h;
      const unsigned first = static_cast<unsigned>(w >> 56);
      h.code = first >> 4;
      h.size = first & 0x0F;
      if (h.size <= 6) {
        const unsigned n = 8 + 8 * h.size;
        need(n);
        m_pos += n;
        if (h.size) h.value = (w << 8) >> (64 - 8 * h.size);
        return h;
      }
    }
    return slowH();
  }
  // Text: T is a BS length and that many bytes (code page text); TU is a BS
  // length and that many 16-bit characters, returned as UTF-8.
  std::string T();
  std::string TU();
  std::string TV() { return atLeast(DwgVersion::R2007) ? TU() : T(); }
  // Reads past a TV text, checked as TV reads it, without keeping it.
  void skipT();
  // The parts of a text read into the caller's storage: the length (in characters of
  // `bitsPerUnit` bits, checked against the data left), then the characters. textBytes
  // reads 8-bit characters, dropping trailing zeros; textUnits reads 16-bit ones as UTF-8,
  // at most kUtf8PerUnit bytes each. Both give the bytes they wrote.
  size_t textLength(unsigned bitsPerUnit);
  size_t textBytes(char* out, size_t len);
  size_t textUnits(char* out, size_t len);
  static constexpr size_t kUtf8PerUnit = 3;

  DwgColor CMC();
  DwgColor ENC();
  int OT() {
    if (before(DwgVersion::R2010)) return static_cast<uint16_t>(BS());
    return slowOT();
  }

 private:
  void need(size_t n) const {
    if (n > m_sizeBits - m_pos) [[unlikely]]
      fail("DWG bit stream ran out");
  }
  // The buffer's next bits from the current position, most significant first, at least
  // 57 of them valid, when the buffer holds eight bytes from the current byte (the fast
  // paths; the callers still check the stream's own limit with need()). False near the
  // end of the buffer.
  bool word(uint64_t& out) const {
    if (m_pos >= m_wordEnd) return false;
    uint64_t w;
    __builtin_memcpy(&w, m_data + (m_pos >> 3), 8);
    out = __builtin_bswap64(w) << (m_pos & 7);
    return true;
  }
  // The next 64 bits of the buffer from the current position, most significant
  // first, when the buffer holds nine bytes from here (fast paths; the callers
  // still check the stream's own limit with need()). False near the end.
  bool peek64(uint64_t& out) const {
    if (m_pos >= m_longEnd) return false;
    const size_t i = m_pos >> 3;
    uint64_t w;
    __builtin_memcpy(&w, m_data + i, 8);
    w = __builtin_bswap64(w);
    const unsigned off = m_pos & 7;
    if (off) w = (w << off) | (m_data[i + 8] >> (8 - off));
    out = w;
    return true;
  }
  // Reads `n` bytes (n <= 8) as a little-endian value; the caller has checked
  // that 8 * n bits remain.
  uint64_t rawLE(unsigned n) {
    uint64_t w;
    if (peek64(w)) {
      // w holds the stream's next bytes first; the value's first byte is its lowest.
      w = __builtin_bswap64(w);
      m_pos += size_t(n) * 8;
      return n == 8 ? w : w & ((uint64_t(1) << (8 * n)) - 1);
    }
    return slowRawLE(n);
  }
  static double toDouble(uint64_t u) {
    double d;
    __builtin_memcpy(&d, &u, sizeof d);
    return d;
  }
  // The same reads bit by bit, near the end of the buffer.
  uint64_t slowRawLE(unsigned n);
  // Throws DwgError with that message (kept out of the readers' fast paths).
  [[noreturn, gnu::cold, gnu::noinline]] static void fail(const char* what);
  unsigned slowBB();
  double slowBD();
  uint32_t slowMS();
  HandleRef slowH();
  int slowOT();
  int16_t slowBS();
  int32_t slowBL();

  const uint8_t* m_data = nullptr;
  size_t m_sizeBits = 0;
  size_t m_bufBytes = 0;  // the whole buffer, unaffected by limit()
  size_t m_pos = 0;
  // Bit positions before which the buffer holds eight (word) and nine (peek64) bytes
  // from the current byte on.
  size_t m_wordEnd = 0;
  size_t m_longEnd = 0;
  size_t m_wideEnd = 0;  // ... and sixteen bytes (bit doubles)
  DwgVersion m_version = DwgVersion::R2000;
};

}  // namespace dwg
