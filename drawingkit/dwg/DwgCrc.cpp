#include "drawingkit/dwg/DwgCrc.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dwg {

namespace {
// Reflected CRC-16 with polynomial 0xA001. Table 0 is the byte-wise table; table k
// advances a byte's contribution by k more bytes, so that sixteen bytes are folded in
// at once (slicing by sixteen): the CRCs cover every decoded object.
using Tables = std::array<std::array<uint16_t, 256>, 16>;
constexpr Tables makeTables() {
  Tables t{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[0][n] = static_cast<uint16_t>(c);
  }
  for (size_t k = 1; k < 16; ++k)
    for (unsigned n = 0; n < 256; ++n)
      t[k][n] = static_cast<uint16_t>((t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF]);
  return t;
}
constexpr Tables kTables = makeTables();

uint16_t crcByTables(uint16_t crc, const uint8_t* data, size_t n) {
  const auto& t = kTables;
  while (n >= 16) {
    crc = static_cast<uint16_t>(
        t[15][(data[0] ^ crc) & 0xFF] ^ t[14][(data[1] ^ (crc >> 8)) & 0xFF] ^ t[13][data[2]] ^
        t[12][data[3]] ^ t[11][data[4]] ^ t[10][data[5]] ^ t[9][data[6]] ^ t[8][data[7]] ^
        t[7][data[8]] ^ t[6][data[9]] ^ t[5][data[10]] ^ t[4][data[11]] ^ t[3][data[12]] ^
        t[2][data[13]] ^ t[1][data[14]] ^ t[0][data[15]]);
    data += 16;
    n -= 16;
  }
  while (n >= 8) {
    crc = static_cast<uint16_t>(t[7][(data[0] ^ crc) & 0xFF] ^ t[6][(data[1] ^ (crc >> 8)) & 0xFF] ^
                                t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^
                                t[1][data[6]] ^ t[0][data[7]]);
    data += 8;
    n -= 8;
  }
  while (n--) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF]);
  return crc;
}

#if defined(__x86_64__)
// Sixteen bytes at a time by carry-less multiplication. The 16-bit register of the
// reflected CRC is the 32-bit register of a reflected CRC with the polynomial
// Q(x) = x^16 * (x^16 + x^15 + x^2 + 1) = x^32 + x^31 + x^18 + x^16: its reflected
// form is 0xA001 too, so the upper half of the 32-bit register stays zero. The usual
// folding of reflected 32-bit CRCs then applies with the constants of Q: blocks are
// folded four at a time by x^(4*128 +- 32) mod Q, then one at a time by x^(128 +- 32)
// mod Q, and the last 128 bits are brought to 64 (x^64 mod Q) and to 32 by Barrett
// reduction (floor(x^64 / Q)). Constants are bit-reflected (and shifted by one, for the
// reflected product's one-bit offset), as the reflected data is.
constexpr uint64_t kQ = 0x180050000ull;  // Q(x), bit k the coefficient of x^k
constexpr uint64_t reflect64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i)
    if ((v >> i) & 1) r |= uint64_t(1) << (63 - i);
  return r;
}
constexpr uint32_t xPowModQ(unsigned e) {
  uint64_t r = 1;
  for (unsigned k = 0; k < e; ++k) {
    r <<= 1;
    if ((r >> 32) & 1) r ^= kQ;
  }
  return static_cast<uint32_t>(r);
}
constexpr uint64_t fold(unsigned e) { return (reflect64(xPowModQ(e)) >> 32) << 1; }
constexpr uint64_t quotientX64() {
  unsigned __int128 rem = static_cast<unsigned __int128>(1) << 64;
  uint64_t q = 0;
  for (int d = 64; d >= 32; --d)
    if (static_cast<uint64_t>(rem >> d) & 1) {
      q |= uint64_t(1) << (d - 32);
      rem ^= static_cast<unsigned __int128>(kQ) << (d - 32);
    }
  return q;
}
constexpr uint64_t kK1 = fold(4 * 128 + 32), kK2 = fold(4 * 128 - 32), kK3 = fold(128 + 32),
                   kK4 = fold(128 - 32), kK5 = fold(64);
constexpr uint64_t kPoly = reflect64(kQ) >> 31, kMu = reflect64(quotientX64()) >> 31;

#define DWG_CRC_TARGET __attribute__((target("pclmul,sse4.1")))
DWG_CRC_TARGET inline __m128i load(const uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
// x's two halves multiplied by k's (x's first 64 bits by k's low half), added to `next`.
DWG_CRC_TARGET inline __m128i foldInto(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// `n` is at least 16 and a multiple of 16.
DWG_CRC_TARGET uint16_t crcByProducts(uint16_t crc, const uint8_t* p, size_t n) {
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
  __m128i k = _mm_set_epi64x(static_cast<long long>(kK4), static_cast<long long>(kK3));
  if (n >= 64) {
    // Four blocks at a time, folded into one at the end.
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    n -= 64;
    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(kK2), static_cast<long long>(kK1));
    while (n >= 64) {
      x1 = foldInto(x1, k4, load(p));
      x2 = foldInto(x2, k4, load(p + 16));
      x3 = foldInto(x3, k4, load(p + 32));
      x4 = foldInto(x4, k4, load(p + 48));
      p += 64;
      n -= 64;
    }
    x1 = foldInto(x1, k, x2);
    x1 = foldInto(x1, k, x3);
    x1 = foldInto(x1, k, x4);
  } else {
    p += 16;
    n -= 16;
  }
  while (n >= 16) {
    x1 = foldInto(x1, k, load(p));
    p += 16;
    n -= 16;
  }
  // 128 bits to 64, then to 32 (Barrett).
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i t = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
  t = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_clmulepi64_si128(x1, _mm_set_epi64x(0, static_cast<long long>(kK5)), 0x00);
  x1 = _mm_xor_si128(x1, t);
  const __m128i poly = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
  t = _mm_and_si128(x1, low32);
  t = _mm_clmulepi64_si128(t, poly, 0x10);
  t = _mm_and_si128(t, low32);
  t = _mm_clmulepi64_si128(t, poly, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint16_t>(_mm_extract_epi32(x1, 1));
}

bool hasProducts() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint16_t dwgCrc16(uint16_t seed, const uint8_t* data, size_t n) {
#if defined(__x86_64__)
  if (n >= 16 && hasProducts()) {
    const size_t whole = n & ~size_t(15);
    seed = crcByProducts(seed, data, whole);
    data += whole;
    n -= whole;
  }
#endif
  return crcByTables(seed, data, n);
}

}  // namespace dwg
