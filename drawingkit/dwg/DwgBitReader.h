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
      : m_data(data), m_sizeBits(sizeBytes * 8), m_bufBytes(sizeBytes), m_version(version) {}

  DwgVersion version() const { return m_version; }
  void setVersion(DwgVersion v) { m_version = v; }
  bool atLeast(DwgVersion v) const { return static_cast<int>(m_version) >= static_cast<int>(v); }
  bool before(DwgVersion v) const { return !atLeast(v); }

  size_t position() const { return m_pos; }  // in bits
  size_t sizeBits() const { return m_sizeBits; }
  size_t remainingBits() const { return m_sizeBits - m_pos; }
  void seek(size_t bitPos) {
    if (bitPos > m_sizeBits) throw DwgError("DWG bit stream seek past its end");
    m_pos = bitPos;
  }
  // Limits the stream to its first `bits` bits (the data part of an object).
  void limit(size_t bits) {
    if (bits > m_sizeBits) throw DwgError("DWG bit stream limit past its end");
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
  unsigned BB();
  unsigned B3();              // 3B: one to three bits
  uint64_t bits(unsigned n);  // up to 64 bits, most significant first

  // Raw (uncompressed) little-endian values, at any bit position.
  uint8_t RC() {
    need(8);
    const unsigned off = m_pos & 7;
    const size_t i = m_pos >> 3;
    m_pos += 8;
    if (off == 0) return m_data[i];
    return static_cast<uint8_t>((m_data[i] << off) | (m_data[i + 1] >> (8 - off)));
  }
  int16_t RS();
  int32_t RL();
  double RD();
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

  // Bit-compressed values.
  int16_t BS();
  int32_t BL();
  uint64_t BLL();
  double BD();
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
  uint32_t MS();   // modular short

  HandleRef H();
  // Text: T is a BS length and that many bytes (code page text); TU is a BS
  // length and that many 16-bit characters, returned as UTF-8.
  std::string T();
  std::string TU();
  std::string TV() { return atLeast(DwgVersion::R2007) ? TU() : T(); }
  // Reads past a TV text, checked as TV reads it, without keeping it.
  void skipT();

  DwgColor CMC();
  DwgColor ENC();
  int OT();

 private:
  void need(size_t n) const {
    if (n > m_sizeBits - m_pos) throw DwgError("DWG bit stream ran out");
  }
  // The next 64 bits of the buffer from the current position, most significant
  // first, when the buffer holds nine bytes from here (fast paths; the callers
  // still check the stream's own limit with need()). False near the end.
  bool peek64(uint64_t& out) const;
  // Reads `n` bytes (n <= 8) as a little-endian value; the caller has checked
  // that 8 * n bits remain.
  uint64_t rawLE(unsigned n);

  const uint8_t* m_data = nullptr;
  size_t m_sizeBits = 0;
  size_t m_bufBytes = 0;  // the whole buffer, unaffected by limit()
  size_t m_pos = 0;
  DwgVersion m_version = DwgVersion::R2000;
};

}  // namespace dwg
