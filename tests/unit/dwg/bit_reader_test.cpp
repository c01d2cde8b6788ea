// Bit-code decoders checked on hand-made bit strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DwgTestWriter.h"
#include "drawingkit/dwg/DwgBitReader.h"
#include "drawingkit/dwg/DwgCrc.h"

using namespace dwg;

namespace {

// "01 00000011" -> bytes, most significant bit first; blanks and dots are
// separators; the last byte is padded with zero bits.
std::vector<uint8_t> bitsToBytes(const std::string& s) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::string byteBits(uint8_t b) {
  std::string s;
  for (int k = 7; k >= 0; --k) s += ((b >> k) & 1) ? '1' : '0';
  return s;
}

// The bits of a little-endian double, byte by byte.
std::string doubleBits(double d) {
  uint8_t b[8];
  std::memcpy(b, &d, 8);
  std::string s;
  for (uint8_t x : b) s += byteBits(x) + " ";
  return s;
}

struct Reader {
  std::vector<uint8_t> buf;
  DwgBitReader r;
  explicit Reader(const std::string& bits, DwgVersion v = DwgVersion::R2000)
      : buf(bitsToBytes(bits)), r(buf.data(), buf.size(), v) {}
};

}  // namespace

TEST(DwgBitReader, BitShortsFromTheFormatExample) {
  // Five shorts: 257, 0, 256, 15, 0.
  Reader t("0000000001000000011011010000111110");
  EXPECT_EQ(t.r.BS(), 257);
  EXPECT_EQ(t.r.BS(), 0);
  EXPECT_EQ(t.r.BS(), 256);
  EXPECT_EQ(t.r.BS(), 15);
  EXPECT_EQ(t.r.BS(), 0);
  EXPECT_EQ(t.r.position(), 34u);
}

TEST(DwgBitReader, BitLongsFromTheFormatExample) {
  Reader t("000000000100000001000000000000000010010000111110");
  EXPECT_EQ(t.r.BL(), 257);
  EXPECT_EQ(t.r.BL(), 0);
  EXPECT_EQ(t.r.BL(), 15);
  EXPECT_EQ(t.r.BL(), 0);
}

TEST(DwgBitReader, NegativeShortAndLongUseTheFullForm) {
  Reader t("00 11111111 11111111  00 11111111 11111111 11111111 11111111  01 11111111");
  EXPECT_EQ(t.r.BS(), -1);
  EXPECT_EQ(t.r.BL(), -1);
  EXPECT_EQ(t.r.BL(), 255);
}

TEST(DwgBitReader, BitDoubles) {
  struct Case {
    std::string bits;
    double expected;
  } cases[] = {
      {"01", 1.0},
      {"10", 0.0},
      {"00 " + doubleBits(-2.75), -2.75},
      {"00 " + doubleBits(1e300), 1e300},
  };
  for (const auto& c : cases) {
    Reader t(c.bits);
    EXPECT_EQ(t.r.BD(), c.expected) << c.bits;
  }
  Reader bad("11");
  EXPECT_THROW(bad.r.BD(), DwgError);
}

TEST(DwgBitReader, RawValuesAtAnUnalignedPosition) {
  // One leading bit, then RC 0xA5, RS 0x1234, RL 0x89ABCDEF, RD 3.5.
  Reader t("1 10100101 00110100 00010010 11101111 11001101 10101011 10001001 " + doubleBits(3.5));
  EXPECT_TRUE(t.r.B());
  EXPECT_EQ(t.r.RC(), 0xA5);
  EXPECT_EQ(t.r.RS(), 0x1234);
  EXPECT_EQ(static_cast<uint32_t>(t.r.RL()), 0x89ABCDEFu);
  EXPECT_EQ(t.r.RD(), 3.5);
}

TEST(DwgBitReader, BitPairAndTriplet) {
  struct Case {
    const char* bits;
    unsigned expected;
    size_t consumed;
  } cases[] = {
      {"0", 0, 1}, {"10", 2, 2}, {"110", 6, 3}, {"111", 7, 3}, {"1110", 7, 3},
  };
  for (const auto& c : cases) {
    Reader t(c.bits);
    EXPECT_EQ(t.r.B3(), c.expected) << c.bits;
    EXPECT_EQ(t.r.position(), c.consumed) << c.bits;
  }
  Reader bb("11 01 10 00");
  EXPECT_EQ(bb.r.BB(), 3u);
  EXPECT_EQ(bb.r.BB(), 1u);
  EXPECT_EQ(bb.r.BB(), 2u);
  EXPECT_EQ(bb.r.BB(), 0u);
}

TEST(DwgBitReader, BitLongLong) {
  // A three-bit byte count (2: "010"), then bytes 0x34 0x12 -> 0x1234; count 0 -> 0.
  Reader t("010 00110100 00010010 000");
  EXPECT_EQ(t.r.BLL(), 0x1234u);
  EXPECT_EQ(t.r.BLL(), 0u);
}

TEST(DwgBitReader, ModularCharsFromTheFormatExamples) {
  struct Case {
    const char* bits;
    int64_t expected;
  } cases[] = {
      {"10000010 00100100", 4610},
      {"11101001 10010111 11100110 00110101", 112823273},
      {"10000101 01001011", -1413},
      {"00000101", 5},
  };
  for (const auto& c : cases) {
    Reader t(c.bits);
    EXPECT_EQ(t.r.MC(), c.expected) << c.bits;
  }
  // The unsigned form keeps the 0x40 bit as a value bit.
  Reader u("01000000");
  EXPECT_EQ(u.r.MCu(), 64u);
}

TEST(DwgBitReader, ModularShortFromTheFormatExample) {
  Reader t("00110001 11110100 10001101 00000000");
  EXPECT_EQ(t.r.MS(), 4650033u);
}

TEST(DwgBitReader, HandleReferences) {
  // 5.1.0F and 5.2.05.E7 from the format's examples, and a relative 6.0.
  Reader t("0101 0001 00001111  0101 0010 00000101 11100111  0110 0000");
  HandleRef a = t.r.H();
  EXPECT_EQ(a.code, 5u);
  EXPECT_EQ(a.value, 0x0Fu);
  HandleRef b = t.r.H();
  EXPECT_EQ(b.size, 2u);
  EXPECT_EQ(b.absolute(0x100), 0x5E7u);
  HandleRef c = t.r.H();
  EXPECT_EQ(c.absolute(0x41), 0x42u);
  struct Rel {
    unsigned code;
    uint64_t offset, base, expected;
  } rels[] = {{0x8, 0, 0x41, 0x40}, {0xA, 5, 0x41, 0x46}, {0xC, 5, 0x41, 0x3C}, {0x3, 7, 0x41, 7}};
  for (const auto& r : rels) {
    HandleRef h;
    h.code = r.code;
    h.value = r.offset;
    EXPECT_EQ(h.absolute(r.base), r.expected) << r.code;
  }
}

TEST(DwgBitReader, HandleLongerThanEightBytesIsRefused) {
  Reader t(
      "0101 1001 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
  EXPECT_THROW(t.r.H(), DwgError);
}

TEST(DwgBitReader, Texts) {
  // T: BS length 3, "AB" and a terminating zero that is dropped.
  Reader t("01 00000011 01000001 01000010 00000000");
  EXPECT_EQ(t.r.T(), "AB");
  // TU: length 2, U+00E9 and U+4E2D -> UTF-8.
  Reader u("01 00000010 11101001 00000000 00101101 01001110");
  EXPECT_EQ(u.r.TU(), "\xC3\xA9\xE4\xB8\xAD");
  // TV is T before R2007 and TU from R2007 on.
  Reader v13("01 00000001 01011010", DwgVersion::R14);
  EXPECT_EQ(v13.r.TV(), "Z");
  Reader v21("01 00000001 01011010 00000000", DwgVersion::R2007);
  EXPECT_EQ(v21.r.TV(), "Z");
}

TEST(DwgBitReader, TextLongerThanTheStreamThrowsBeforeAllocating) {
  Reader t("00 11111111 11111111 01000001");
  EXPECT_THROW(t.r.T(), DwgError);
  Reader u("00 11111111 01111111 01000001");
  EXPECT_THROW(u.r.TU(), DwgError);
}

TEST(DwgBitReader, DoubleWithDefault) {
  const double def = 12.5;
  uint8_t d[8];
  std::memcpy(d, &def, 8);
  // 01: four bytes replace the low four bytes of the default.
  std::string four = "01 " + byteBits(0x11) + byteBits(0x22) + byteBits(0x33) + byteBits(0x44);
  uint8_t e4[8];
  std::memcpy(e4, d, 8);
  e4[0] = 0x11;
  e4[1] = 0x22;
  e4[2] = 0x33;
  e4[3] = 0x44;
  double x4;
  std::memcpy(&x4, e4, 8);
  // 10: two bytes go to bytes 5 and 6, then four bytes to the low four.
  std::string six = "10 " + byteBits(0xAA) + byteBits(0xBB) + byteBits(0x11) + byteBits(0x22) +
                    byteBits(0x33) + byteBits(0x44);
  uint8_t e6[8];
  std::memcpy(e6, e4, 8);
  e6[4] = 0xAA;
  e6[5] = 0xBB;
  double x6;
  std::memcpy(&x6, e6, 8);
  struct Case {
    std::string bits;
    double expected;
  } cases[] = {{"00", def}, {four, x4}, {six, x6}, {"11 " + doubleBits(-7.25), -7.25}};
  for (const auto& c : cases) {
    Reader t(c.bits);
    EXPECT_EQ(t.r.DD(def), c.expected) << c.bits;
  }
}

TEST(DwgBitReader, ThicknessAndExtrusionByVersion) {
  // R2000: one bit set means the default.
  Reader a("1 1", DwgVersion::R2000);
  EXPECT_EQ(a.r.BT(), 0.0);
  Point3 e = a.r.BE();
  EXPECT_EQ(e.z, 1.0);
  EXPECT_EQ(a.r.position(), 2u);
  // R2000 with the bit clear: the full values follow.
  Reader b("0 01  0 10 10 01", DwgVersion::R2000);
  EXPECT_EQ(b.r.BT(), 1.0);
  Point3 f = b.r.BE();
  EXPECT_EQ(f.x, 0.0);
  EXPECT_EQ(f.z, 1.0);
  // R14: no flag bit, a plain BD and 3BD.
  Reader c("01 10 10 01", DwgVersion::R14);
  EXPECT_EQ(c.r.BT(), 1.0);
  Point3 g = c.r.BE();
  EXPECT_EQ(g.z, 1.0);
  EXPECT_EQ(c.r.position(), 8u);
}

TEST(DwgBitReader, ColorsByVersion) {
  // Up to R2000 a colour is a BS index.
  Reader a("01 00000101", DwgVersion::R2000);
  DwgColor c = a.r.CMC();
  EXPECT_EQ(c.index, 5);
  EXPECT_FALSE(c.hasRgb);
  // R2004 CMC: index, RGB long (0xC2 marks a true colour), flags byte.
  Reader b(
      "10 00 " + byteBits(0x30) + byteBits(0x20) + byteBits(0x10) + byteBits(0xC2) + byteBits(0),
      DwgVersion::R2004);
  DwgColor t = b.r.CMC();
  EXPECT_TRUE(t.hasRgb);
  EXPECT_EQ(t.rgb, 0x102030u);
  // R2004 ENC: 0x8000 flag, then the RGB as a BL.
  Reader e("00 " + byteBits(0x00) + byteBits(0x80) + "00 " + byteBits(0x56) + byteBits(0x34) +
               byteBits(0x12) + byteBits(0xC2),
           DwgVersion::R2004);
  DwgColor en = e.r.ENC();
  EXPECT_TRUE(en.hasRgb);
  EXPECT_EQ(en.rgb, 0x123456u);
}

TEST(DwgBitReader, ObjectTypeByVersion) {
  Reader a("01 00010011", DwgVersion::R2000);
  EXPECT_EQ(a.r.OT(), 0x13);
  Reader b("01 00000010", DwgVersion::R2010);
  EXPECT_EQ(b.r.OT(), 0x1F2);
  Reader c("10 11110100 00000001", DwgVersion::R2010);
  EXPECT_EQ(c.r.OT(), 0x1F4);
}

TEST(DwgBitReader, RunningOutThrowsForEveryType) {
  using Fn = void (*)(DwgBitReader&);
  Fn fns[] = {
      [](DwgBitReader& r) { r.B(); },     [](DwgBitReader& r) { r.BB(); },
      [](DwgBitReader& r) { r.BS(); },    [](DwgBitReader& r) { r.BL(); },
      [](DwgBitReader& r) { r.BD(); },    [](DwgBitReader& r) { r.RC(); },
      [](DwgBitReader& r) { r.RS(); },    [](DwgBitReader& r) { r.RL(); },
      [](DwgBitReader& r) { r.RD(); },    [](DwgBitReader& r) { r.MC(); },
      [](DwgBitReader& r) { r.MS(); },    [](DwgBitReader& r) { r.H(); },
      [](DwgBitReader& r) { r.T(); },     [](DwgBitReader& r) { r.BLL(); },
      [](DwgBitReader& r) { r.DD(1.0); }, [](DwgBitReader& r) { r.CMC(); },
  };
  // Each reader sees a stream whose last byte would be needed but is cut.
  const std::vector<uint8_t> full = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (size_t i = 0; i < std::size(fns); ++i) {
    DwgBitReader empty(full.data(), 0);
    EXPECT_THROW(fns[i](empty), DwgError) << "reader " << i;
  }
  // A modular char whose continuation bits never stop.
  std::vector<uint8_t> cont(20, 0xFF);
  DwgBitReader r(cont.data(), cont.size());
  EXPECT_THROW(r.MC(), DwgError);
  DwgBitReader half(full.data(), 1);
  half.B();
  EXPECT_THROW(half.RC(), DwgError);
}

TEST(DwgCrc, ManyBytesAtOnceEqualsByteByByte) {
  // A plain bitwise CRC-16 (reflected 0xA001) as the reference, over lengths that
  // cover the sixteen- and eight-byte steps and the tail.
  std::vector<uint8_t> data(67);
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 37 + 11);
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 31u, 32u, 40u, 67u}) {
    uint16_t ref = 0xC0C1;
    for (size_t k = 0; k < len; ++k) {
      ref ^= data[k];
      for (int b = 0; b < 8; ++b)
        ref = (ref & 1) ? static_cast<uint16_t>((ref >> 1) ^ 0xA001)
                        : static_cast<uint16_t>(ref >> 1);
    }
    EXPECT_EQ(dwgCrc16(0xC0C1, data.data(), len), ref) << len;
  }
}

TEST(DwgCrc, KnownValues) {
  // CRC-16/ARC check value over "123456789" with seed 0 is 0xBB3D.
  const char* s = "123456789";
  EXPECT_EQ(dwgCrc16(0, reinterpret_cast<const uint8_t*>(s), 9), 0xBB3D);
  // Accumulating in two calls equals one call.
  uint16_t part = dwgCrc16(0xC0C1, reinterpret_cast<const uint8_t*>(s), 4);
  EXPECT_EQ(dwgCrc16(part, reinterpret_cast<const uint8_t*>(s) + 4, 5),
            dwgCrc16(0xC0C1, reinterpret_cast<const uint8_t*>(s), 9));
}

TEST(DwgBitReader, WordReadsAgreeWithByteReadsAtEveryOffset) {
  // One run of every value form, written after 0 to 7 leading bits. Read from the buffer as
  // written, the last reads fall within eight bytes of its end (the byte-wise reads);
  // read with spare bytes after the stream, every read takes the eight-byte loads. Both
  // give the values written and stop at the same bit.
  const double def = 12.5;
  uint64_t defBits;
  std::memcpy(&defBits, &def, 8);
  const double dd4 = [&] {
    const uint64_t u = (defBits & 0xFFFFFFFF00000000u) | 0x44332211u;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }();
  const double dd6 = [&] {
    const uint64_t u = (defBits & 0xFFFF000000000000u) | (uint64_t(0xBBAA) << 32) | 0x44332211u;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }();
  for (unsigned lead = 0; lead < 8; ++lead) {
    dwgtest::BitWriter w;
    w.bits(0x5A, lead);
    for (int round = 0; round < 2; ++round) {
      for (int v : {0, 256, 7, 255, -2, 0x1234}) w.BS(v);
      for (int32_t v : {0, 9, -70000, 0x12345678}) w.BL(v);
      for (double v : {0.0, 1.0, -3.25, 1e-300}) w.BD(v);
      w.RC(0xA5);
      w.RS(-12345);
      w.RL(-7);
      w.RD(6.5);
      w.BB(0);  // DD: the default
      w.BB(1);  // DD: four bytes
      for (uint8_t b : {0x11, 0x22, 0x33, 0x44}) w.RC(b);
      w.BB(2);  // DD: six bytes
      for (uint8_t b : {0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44}) w.RC(b);
      w.DDfull(-1.5);
      w.H(5, 0);
      w.H(3, 0x1F);
      w.H(4, 0x123456789ABCull);
      w.H(2, 0x0102030405060708ull);
      for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}) w.RC(b);  // read as bytes()
      w.RS(0x1234);  // a modular short of one short, then one of two
      for (uint8_t b : {0x31, 0xF4, 0x8D, 0x00}) w.RC(b);
      // Modular chars: 4610, -1413, and one of eight bytes (longer than one load holds).
      for (uint8_t b : {0x82, 0x24, 0x85, 0x4B}) w.RC(b);
      for (int k = 0; k < 7; ++k) w.RC(0x81);
      w.RC(0x01);
    }
    const size_t bits = w.position();
    std::vector<uint8_t> padded = w.bytes();
    padded.resize(padded.size() + 16, 0xFF);
    for (const std::vector<uint8_t>* buf :
         {&w.bytes(), static_cast<const std::vector<uint8_t>*>(&padded)}) {
      DwgBitReader r(buf->data(), buf->size());
      r.limit(bits);
      r.bits(lead);
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message()
                     << "lead " << lead << " round " << round << " padded " << (buf == &padded));
        for (int v : {0, 256, 7, 255, -2, 0x1234}) EXPECT_EQ(r.BS(), v);
        for (int32_t v : {0, 9, -70000, 0x12345678}) EXPECT_EQ(r.BL(), v);
        for (double v : {0.0, 1.0, -3.25, 1e-300}) EXPECT_EQ(r.BD(), v);
        EXPECT_EQ(r.RC(), 0xA5);
        EXPECT_EQ(r.RS(), -12345);
        EXPECT_EQ(r.RL(), -7);
        EXPECT_EQ(r.RD(), 6.5);
        EXPECT_EQ(r.DD(def), def);
        EXPECT_EQ(r.DD(def), dd4);
        EXPECT_EQ(r.DD(def), dd6);
        EXPECT_EQ(r.DD(def), -1.5);
        for (uint64_t v : {0ull, 0x1Full, 0x123456789ABCull, 0x0102030405060708ull})
          EXPECT_EQ(r.H().value, v);
        uint8_t got[11];
        r.bytes(got, sizeof got);
        for (int k = 0; k < 11; ++k) EXPECT_EQ(got[k], k + 1);
        EXPECT_EQ(r.MS(), 0x1234u);
        EXPECT_EQ(r.MS(), 4650033u);
        EXPECT_EQ(r.MC(), 4610);
        EXPECT_EQ(r.MC(), -1413);
        uint64_t eight = 0;
        for (int k = 0; k < 8; ++k) eight |= uint64_t(1) << (7 * k);
        EXPECT_EQ(r.MCu(), eight);
      }
      EXPECT_EQ(r.position(), bits);
      // The stream's limit holds on the fast path too: nothing more can be read.
      EXPECT_THROW(r.BB(), DwgError);
    }
  }
}

TEST(DwgCrc, LongDataAtEveryLengthEqualsTheBitwiseCrc) {
  // Lengths around the sixteen-byte steps and the four-block folds of long data, from
  // several seeds, each checked against a plain bitwise CRC.
  std::vector<uint8_t> data(700);
  uint32_t state = 12345;
  for (uint8_t& b : data) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 24);
  }
  for (uint16_t seed : {uint16_t(0), uint16_t(0xC0C1), uint16_t(0xFFFF)}) {
    uint16_t ref = seed;
    for (size_t len = 0; len <= data.size(); ++len) {
      if (len > 0) {
        ref ^= data[len - 1];
        for (int b = 0; b < 8; ++b)
          ref = (ref & 1) ? static_cast<uint16_t>((ref >> 1) ^ 0xA001)
                          : static_cast<uint16_t>(ref >> 1);
      }
      ASSERT_EQ(dwgCrc16(seed, data.data(), len), ref) << "seed " << seed << " length " << len;
    }
  }
}

TEST(DwgBitReader, LongUnicodeTextsAtEveryOffset) {
  // ASCII runs (read four characters at a time) broken by a zero, by characters of two
  // and three UTF-8 bytes and by a surrogate pair, each run of a length that leaves one to
  // three characters over.
  const std::vector<uint16_t> units = {'A', 'B',    'C',    'D',    'E', 'F', 'G', 'H', 0,   'I',
                                       'J', 'K',    'L',    0xE9,   'M', 'N', 'O', 'P', 'Q', 'R',
                                       'S', 0x4E2D, 0xD83D, 0xDE00, 'T', 'U', 'V', 'W', 'X'};
  const std::string expected = "ABCDEFGHIJKL\xC3\xA9MNOPQRS\xE4\xB8\xAD\xF0\x9F\x98\x80TUVWX";
  for (unsigned lead = 0; lead < 8; ++lead) {
    dwgtest::BitWriter w;
    w.bits(0, lead);
    w.BS(static_cast<int>(units.size()));
    for (uint16_t u : units) w.RS(static_cast<int16_t>(u));
    for (int pad = 0; pad < 2; ++pad) {
      std::vector<uint8_t> buf = w.bytes();
      if (pad) buf.resize(buf.size() + 16, 0xFF);
      DwgBitReader r(buf.data(), buf.size(), DwgVersion::R2007);
      r.bits(lead);
      EXPECT_EQ(r.TU(), expected) << "lead " << lead << " pad " << pad;
      EXPECT_EQ(r.position(), w.position());
    }
  }
}

TEST(DwgBitReader, LongByteRunsAtEveryOffset) {
  // Runs long enough to be copied sixteen bytes at a time, up to the buffer's last byte
  // and with spare bytes after it.
  std::vector<uint8_t> run(100);
  for (size_t k = 0; k < run.size(); ++k) run[k] = static_cast<uint8_t>(k * 151 + 7);
  for (unsigned lead = 0; lead < 8; ++lead) {
    dwgtest::BitWriter w;
    w.bits(0x2A, lead);
    for (uint8_t b : run) w.RC(b);
    for (int pad = 0; pad < 2; ++pad) {
      std::vector<uint8_t> buf = w.bytes();
      if (pad) buf.resize(buf.size() + 32, 0xFF);
      for (size_t len : {size_t(16), size_t(33), run.size()}) {
        DwgBitReader r(buf.data(), buf.size());
        r.bits(lead);
        std::vector<uint8_t> got(len);
        r.bytes(got.data(), len);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), run.begin()))
            << "lead " << lead << " pad " << pad << " length " << len;
        EXPECT_EQ(r.position(), lead + 8 * len);
      }
    }
  }
}
