// The 2007 file container: a file header protected by Reed-Solomon coding and
// compressed; system pages (the page map and the section map) and data pages, each
// Reed-Solomon coded, most of them compressed with the 2007 variant of LZ77.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "drawingkit/dwg/DwgBitReader.h"
#include "drawingkit/dwg/DwgContainer.h"

namespace dwg {

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Arithmetic in GF(2^8) built from a primitive polynomial: exponent and log tables.
struct Field {
  std::array<uint8_t, 512> exp{};
  std::array<int, 256> log{};
  // Multiplication by a^1 ... a^16, one table each (the syndromes' Horner steps).
  std::array<std::array<uint8_t, 256>, 16> byRoot{};
  // The code's check bytes, `parity` of them: for each value of the top coefficient of a
  // remainder shifted past x^parity, what that coefficient times the generator (less its
  // leading term) adds to the remainder, one byte per coefficient.
  int parity = 0;
  std::array<unsigned __int128, 256> folded{};
  Field(unsigned poly, int checkBytes) : parity(checkBytes) {
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<uint8_t>(x);
      log[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= poly;
    }
    for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    log[0] = -1;
    for (int j = 0; j < 16; ++j)
      for (int v = 1; v < 256; ++v) byRoot[j][v] = exp[log[v] + j + 1];
    // The generator (x - a^1) ... (x - a^parity), lowest coefficient first.
    uint8_t g[17] = {1};
    for (int j = 1; j <= parity; ++j) {
      for (int i = j; i > 0; --i) g[i] = static_cast<uint8_t>(g[i - 1] ^ mul(g[i], pow(j)));
      g[0] = mul(g[0], pow(j));
    }
    // (Multiplication is linear: each value's row is that of its bits added together.)
    for (unsigned bit = 1; bit < 256; bit <<= 1)
      for (int i = 0; i < parity; ++i)
        folded[bit] |= static_cast<unsigned __int128>(mul(static_cast<uint8_t>(bit), g[i]))
                       << (8 * i);
    for (unsigned top = 3; top < 256; ++top)
      if (top & (top - 1)) folded[top] = folded[top & (top - 1)] ^ folded[top & (0u - top)];
  }
  // True when the codeword (data bytes first, then the check bytes) is a multiple of
  // the generator, that is a codeword without an error: its remainder by long division,
  // the coefficients taken from the highest power.
  template <int P>
  bool clean(const uint8_t* block) const {
    // The remainder in as many bytes as the check bytes: the shift drops the top one.
    using Rem = std::conditional_t<P == 16, unsigned __int128, uint32_t>;
    constexpr int k = 255 - P;
    Rem rem = 0;
    const auto step = [&](uint8_t c) {
      const unsigned top = static_cast<unsigned>(rem >> (8 * (P - 1))) & 0xFF;
      rem = static_cast<Rem>(static_cast<Rem>(rem << 8) | c) ^ static_cast<Rem>(folded[top]);
    };
    for (int i = k - 1; i >= 0; --i) step(block[i]);
    for (int i = 254; i >= k; --i) step(block[i]);
    return rem == 0;
  }
  uint8_t mul(uint8_t a, uint8_t b) const { return a && b ? exp[log[a] + log[b]] : 0; }
  uint8_t div(uint8_t a, uint8_t b) const { return a ? exp[(log[a] + 255 - log[b]) % 255] : 0; }
  uint8_t pow(int e) const { return exp[((e % 255) + 255) % 255]; }
};

// Data pages: x^8 + x^4 + x^3 + x^2 + 1; system pages: x^8 + x^6 + x^5 + x^3 + 1.
const Field& fieldOf(int parity) {
  static const Field data(0x11D, 4), system(0x169, 16);
  return parity == 4 ? data : system;
}

}  // namespace

// A codeword of 255 bytes: the data bytes first, the `parity` check bytes after them.
// As a polynomial the check bytes take the lowest powers (byte k of the data is the
// coefficient of x^(parity + k)), and the code's roots are a^1 ... a^parity.
int dwgReedSolomonDecode(uint8_t* block, int parity) {
  const Field& f = fieldOf(parity);
  // Most codewords have no error: found by one division, faster than the syndromes.
  if ((parity == 4 && f.clean<4>(block)) || (parity == 16 && f.clean<16>(block))) return 0;
  const int n = 255, k = n - parity;
  auto coef = [&](int degree) -> uint8_t& {
    return degree < parity ? block[k + degree] : block[degree - parity];
  };
  // Syndromes: the received polynomial at each root, by Horner's rule from the highest
  // power (the data bytes from the last, then the check bytes from the last), all roots
  // at once so that their table look-ups overlap.
  uint8_t s[32] = {};
  auto horner = [&](auto count) {
    constexpr int m = decltype(count)::value;
    uint8_t v[m] = {};
    for (int i = k - 1; i >= 0; --i)
      for (int j = 0; j < m; ++j) v[j] = static_cast<uint8_t>(f.byRoot[j][v[j]] ^ block[i]);
    for (int i = n - 1; i >= k; --i)
      for (int j = 0; j < m; ++j) v[j] = static_cast<uint8_t>(f.byRoot[j][v[j]] ^ block[i]);
    uint8_t any = 0;
    for (int j = 0; j < m; ++j) any |= (s[j] = v[j]);
    return any != 0;
  };
  const bool dirty = parity == 4 ? horner(std::integral_constant<int, 4>{})
                                 : horner(std::integral_constant<int, 16>{});
  if (!dirty) return 0;
  if (parity != 4 && parity != 16) return -1;
  // Berlekamp-Massey: the error locator polynomial.
  uint8_t lambda[33] = {1}, prev[33] = {1}, t[33];
  int L = 0, m = 1;
  uint8_t b = 1;
  for (int r = 0; r < parity; ++r) {
    uint8_t d = s[r];
    for (int i = 1; i <= L; ++i) d ^= f.mul(lambda[i], s[r - i]);
    if (d == 0) {
      ++m;
      continue;
    }
    std::memcpy(t, lambda, sizeof t);
    const uint8_t coefD = f.div(d, b);
    for (int i = m; i <= parity; ++i) lambda[i] ^= f.mul(coefD, prev[i - m]);
    if (2 * L <= r) {
      L = r + 1 - L;
      std::memcpy(prev, t, sizeof prev);
      b = d;
      m = 1;
    } else {
      ++m;
    }
  }
  if (L > parity / 2) return -1;
  // Chien search: the error positions are the inverses of the locator's roots.
  int positions[16];
  int found = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t v = 0;
    for (int j = L; j >= 0; --j) v = static_cast<uint8_t>(f.mul(v, f.pow(-i)) ^ lambda[j]);
    if (v == 0) {
      if (found == 16) return -1;
      positions[found++] = i;
    }
  }
  if (found != L) return -1;
  // Forney: the error values from the evaluator omega = S * lambda mod x^parity.
  uint8_t omega[32] = {};
  for (int i = 0; i < parity; ++i)
    for (int j = 0; j <= std::min(i, L); ++j) omega[i] ^= f.mul(lambda[j], s[i - j]);
  for (int e = 0; e < found; ++e) {
    const int i = positions[e];
    const uint8_t xInv = f.pow(-i);
    uint8_t num = 0;
    for (int j = parity - 1; j >= 0; --j) num = static_cast<uint8_t>(f.mul(num, xInv) ^ omega[j]);
    // The locator's formal derivative: its odd terms.
    uint8_t den = 0;
    for (int j = 1; j <= L; j += 2) den ^= f.mul(lambda[j], f.pow(-i * (j - 1)));
    if (den == 0) return -1;
    // With roots from a^1, the value is omega(X^-1) / lambda'(X^-1).
    coef(i) ^= f.div(num, den);
  }
  return found;
}

void dwgReedSolomonEncode(uint8_t* block, int parity) {
  const Field& f = fieldOf(parity);
  const int k = 255 - parity;
  // The generator: (x - a^1) ... (x - a^parity).
  uint8_t g[33] = {1};
  for (int j = 1; j <= parity; ++j) {
    for (int i = j; i > 0; --i) g[i] = static_cast<uint8_t>(g[i - 1] ^ f.mul(g[i], f.pow(j)));
    g[0] = f.mul(g[0], f.pow(j));
  }
  // The remainder of data * x^parity divided by g, by long division from the top.
  uint8_t rem[32] = {};
  for (int i = k - 1; i >= 0; --i) {
    const uint8_t feedback = static_cast<uint8_t>(block[i] ^ rem[parity - 1]);
    for (int j = parity - 1; j > 0; --j)
      rem[j] = static_cast<uint8_t>(rem[j - 1] ^ f.mul(feedback, g[j]));
    rem[0] = f.mul(feedback, g[0]);
  }
  for (int j = 0; j < parity; ++j) block[k + j] = rem[j];
}

namespace {

// The 2007 literal copy: the bytes of a run come in an order of their own, by blocks of
// 32 and then by the sizes of the remainder.
void copy2(uint8_t* d, const uint8_t* s) {
  d[0] = s[1];
  d[1] = s[0];
}
void copy3(uint8_t* d, const uint8_t* s) {
  d[0] = s[2];
  d[1] = s[1];
  d[2] = s[0];
}
void copy16(uint8_t* d, const uint8_t* s) {
  std::memcpy(d, s + 8, 8);
  std::memcpy(d + 8, s, 8);
}
void literalCopy(uint8_t* d, const uint8_t* s, size_t n) {
  while (n >= 32) {
    copy16(d, s + 16);
    copy16(d + 16, s);
    d += 32;
    s += 32;
    n -= 32;
  }
  switch (n) {
    case 0: break;
    case 1: d[0] = s[0]; break;
    case 2: copy2(d, s); break;
    case 3: copy3(d, s); break;
    case 4: std::memcpy(d, s, 4); break;
    case 5:
      d[0] = s[4];
      std::memcpy(d + 1, s, 4);
      break;
    case 6:
      d[0] = s[5];
      std::memcpy(d + 1, s + 1, 4);
      d[5] = s[0];
      break;
    case 7:
      copy2(d, s + 5);
      std::memcpy(d + 2, s + 1, 4);
      d[6] = s[0];
      break;
    case 8: std::memcpy(d, s, 8); break;
    case 9:
      d[0] = s[8];
      std::memcpy(d + 1, s, 8);
      break;
    case 10:
      d[0] = s[9];
      std::memcpy(d + 1, s + 1, 8);
      d[9] = s[0];
      break;
    case 11:
      copy2(d, s + 9);
      std::memcpy(d + 2, s + 1, 8);
      d[10] = s[0];
      break;
    case 12:
      std::memcpy(d, s + 8, 4);
      std::memcpy(d + 4, s, 8);
      break;
    case 13:
      d[0] = s[12];
      std::memcpy(d + 1, s + 8, 4);
      std::memcpy(d + 5, s, 8);
      break;
    case 14:
      d[0] = s[13];
      std::memcpy(d + 1, s + 9, 4);
      std::memcpy(d + 5, s + 1, 8);
      d[13] = s[0];
      break;
    case 15:
      copy2(d, s + 13);
      std::memcpy(d + 2, s + 9, 4);
      std::memcpy(d + 6, s + 1, 8);
      d[14] = s[0];
      break;
    case 16: copy16(d, s); break;
    case 17:
      std::memcpy(d, s + 9, 8);
      d[8] = s[8];
      std::memcpy(d + 9, s, 8);
      break;
    case 18:
      d[0] = s[17];
      copy16(d + 1, s + 1);
      d[17] = s[0];
      break;
    case 19:
      copy3(d, s + 16);
      copy16(d + 3, s);
      break;
    case 20:
      std::memcpy(d, s + 16, 4);
      copy16(d + 4, s);
      break;
    case 21:
      d[0] = s[20];
      std::memcpy(d + 1, s + 16, 4);
      copy16(d + 5, s);
      break;
    case 22:
      copy2(d, s + 20);
      std::memcpy(d + 2, s + 16, 4);
      copy16(d + 6, s);
      break;
    case 23:
      copy3(d, s + 20);
      std::memcpy(d + 3, s + 16, 4);
      copy16(d + 7, s);
      break;
    case 24:
      std::memcpy(d, s + 16, 8);
      copy16(d + 8, s);
      break;
    case 25:
      std::memcpy(d, s + 17, 8);
      d[8] = s[16];
      copy16(d + 9, s);
      break;
    case 26:
      d[0] = s[25];
      std::memcpy(d + 1, s + 17, 8);
      d[9] = s[16];
      copy16(d + 10, s);
      break;
    case 27:
      copy2(d, s + 25);
      std::memcpy(d + 2, s + 17, 8);
      d[10] = s[16];
      copy16(d + 11, s);
      break;
    case 28:
      std::memcpy(d, s + 24, 4);
      std::memcpy(d + 4, s + 16, 8);
      copy16(d + 12, s);
      break;
    case 29:
      d[0] = s[28];
      std::memcpy(d + 1, s + 24, 4);
      std::memcpy(d + 5, s + 16, 8);
      copy16(d + 13, s);
      break;
    case 30:
      copy2(d, s + 28);
      std::memcpy(d + 2, s + 24, 4);
      std::memcpy(d + 6, s + 16, 8);
      copy16(d + 14, s);
      break;
    case 31:
      d[0] = s[30];
      std::memcpy(d + 1, s + 26, 4);
      std::memcpy(d + 5, s + 18, 8);
      copy16(d + 13, s + 2);
      copy2(d + 29, s);
      break;
    default: break;
  }
}

class In2007 {
 public:
  In2007(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  uint8_t byte() {
    if (m_at >= m_n) throw DwgError("DWG compressed data ends early");
    return m_p[m_at++];
  }
  const uint8_t* take(size_t n) {
    if (n > m_n - m_at) throw DwgError("DWG compressed data ends early");
    const uint8_t* q = m_p + m_at;
    m_at += n;
    return q;
  }
  bool done() const { return m_at >= m_n; }

 private:
  const uint8_t* m_p;
  size_t m_n;
  size_t m_at = 0;
};

// One copy instruction of the 2007 stream: its length, its distance back, and the next
// opcode, which it may read.
void instruction(In2007& s, uint8_t& op, size_t& offset, size_t& length) {
  switch (op >> 4) {
    case 0: {
      length = (op & 0x0F) + 0x13;
      offset = s.byte();
      op = s.byte();
      length += (op >> 3) & 0x10;
      offset += (size_t(op & 0x78) << 5) + 1;
      break;
    }
    case 1: {
      length = (op & 0x0F) + 3;
      offset = s.byte();
      op = s.byte();
      offset += (size_t(op & 0xF8) << 5) + 1;
      break;
    }
    case 2: {
      offset = s.byte();
      offset |= size_t(s.byte()) << 8;
      length = op & 7;
      if ((op & 8) == 0) {
        op = s.byte();
        length += op & 0xF8;
      } else {
        ++offset;
        length += size_t(s.byte()) << 3;
        op = s.byte();
        length += (size_t(op & 0xF8) << 8) + 0x100;
      }
      break;
    }
    default: {
      length = op >> 4;
      offset = op & 0x0F;
      op = s.byte();
      offset += (size_t(op & 0xF8) << 1) + 1;
      break;
    }
  }
}

}  // namespace

size_t dwgDecompress2007(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  if (inSize == 0) return 0;
  In2007 s(in, inSize);
  size_t o = 0;
  uint8_t op = s.byte();
  size_t length = 0;
  if ((op & 0xF0) == 0x20) {
    s.take(2);
    length = s.byte() & 0x07;
  }
  while (!s.done()) {
    if (length == 0) {
      length = size_t(op) + 8;
      if (length == 0x17) {
        size_t n = s.byte();
        length += n;
        if (n == 0xFF) {
          do {
            n = s.byte();
            n |= size_t(s.byte()) << 8;
            length += n;
          } while (n == 0xFFFF);
        }
      }
    }
    if (length > outSize - o) throw DwgError("DWG decompressed data larger than its section");
    literalCopy(out + o, s.take(length), length);
    o += length;
    length = 0;
    if (s.done()) break;
    op = s.byte();
    // Copies, each instruction giving the next opcode, up to one that gives literals (its
    // low bits) or an opcode that starts a literal run.
    for (;;) {
      size_t offset = 0;
      instruction(s, op, offset, length);
      if (offset > o) throw DwgError("DWG compressed data refers before its start");
      if (length > outSize - o) throw DwgError("DWG decompressed data larger than its section");
      // (A distance of zero names the bytes being written: they are zeros.)
      if (offset == 0)
        std::memset(out + o, 0, length);
      else if (length != 0)
        dwgCopyBack(out + o, offset, length, outSize - o);
      o += length;
      length = op & 7;
      if (length != 0 || s.done()) break;
      op = s.byte();
      if ((op >> 4) == 0) break;
      if ((op >> 4) == 0x0F) op &= 0x0F;
    }
  }
  return o;
}

uint32_t dwgPageChecksum2007(uint64_t seed, const uint8_t* data, size_t length) {
  seed = (seed + length) * 0x343FD + 0x269EC3;
  uint32_t sum1 = static_cast<uint32_t>(seed & 0xFFFF),
           sum2 = static_cast<uint32_t>((seed >> 16) & 0xFFFF);
  // The weights of the bytes of sixteen in the order the sums take them.
  static const uint16_t kOrder[16] = {10, 9, 12, 11, 14, 13, 16, 15, 2, 1, 4, 3, 6, 5, 8, 7};
  auto one = [&](const uint8_t* p) {
    sum1 += *p;
    sum2 += sum1;
  };
  auto two = [&](const uint8_t* p) {
    one(p);
    one(p + 1);
  };
  while (length != 0) {
    size_t chunk = std::min<size_t>(0x15B0, length);
    length -= chunk;
    const size_t blocks = chunk / 16;
    dwgChecksumBlocks16(data, blocks, kOrder, sum1, sum2);
    data += blocks * 16;
    chunk -= blocks * 16;
    if (chunk >= 8) {
      two(data + 6);
      two(data + 4);
      two(data + 2);
      two(data);
      data += 8;
      chunk -= 8;
    }
    switch (chunk) {
      case 1: one(data); break;
      case 2: two(data); break;
      case 3:
        two(data);
        one(data + 2);
        break;
      case 4:
        two(data + 2);
        two(data);
        break;
      case 5:
        two(data + 2);
        two(data);
        one(data + 4);
        break;
      case 6:
        two(data + 2);
        two(data);
        two(data + 4);
        break;
      case 7:
        two(data + 2);
        two(data);
        two(data + 4);
        one(data + 6);
        break;
      default: break;
    }
    data += chunk;
    sum1 %= 0xFFF1;
    sum2 %= 0xFFF1;
  }
  return (sum2 << 16) | (sum1 & 0xFFFF);
}

#if defined(__SSE2__)
namespace {
// Sixteen rows of sixteen bytes (`srcStride` apart) written as sixteen columns
// (`dstStride` apart): byte c of row r goes to byte r of column c. Four rounds of
// interleaving pairs: bytes, then pairs of bytes, quads and eights.
void transpose16(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride) {
  __m128i r[16], t[16];
  for (size_t i = 0; i < 16; ++i)
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * srcStride));
  // t[2q + h]: rows 2q and 2q + 1, columns 8h to 8h + 7, a pair of bytes each.
  for (size_t q = 0; q < 8; ++q) {
    t[2 * q] = _mm_unpacklo_epi8(r[2 * q], r[2 * q + 1]);
    t[2 * q + 1] = _mm_unpackhi_epi8(r[2 * q], r[2 * q + 1]);
  }
  // r[4m + g]: rows 4m to 4m + 3, columns 4g to 4g + 3, four bytes each.
  for (size_t m = 0; m < 4; ++m)
    for (size_t h = 0; h < 2; ++h) {
      const __m128i x = t[4 * m + h], y = t[4 * m + 2 + h];
      r[4 * m + 2 * h] = _mm_unpacklo_epi16(x, y);
      r[4 * m + 2 * h + 1] = _mm_unpackhi_epi16(x, y);
    }
  // t[8n + e]: rows 8n to 8n + 7, columns 2e and 2e + 1, eight bytes each.
  for (size_t n = 0; n < 2; ++n)
    for (size_t g = 0; g < 4; ++g) {
      const __m128i x = r[8 * n + g], y = r[8 * n + 4 + g];
      t[8 * n + 2 * g] = _mm_unpacklo_epi32(x, y);
      t[8 * n + 2 * g + 1] = _mm_unpackhi_epi32(x, y);
    }
  for (size_t e = 0; e < 8; ++e) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * e * dstStride),
                     _mm_unpacklo_epi64(t[e], t[8 + e]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (2 * e + 1) * dstStride),
                     _mm_unpackhi_epi64(t[e], t[8 + e]));
  }
}
}  // namespace
#endif

void dwgCodewordData(const uint8_t* p, size_t blocks, int parity, bool interleaved, uint8_t* out) {
  const size_t k = 255 - static_cast<size_t>(parity);
  if (!interleaved) {
    for (size_t b = 0; b < blocks; ++b) std::memcpy(out + b * k, p + b * 255, k);
    return;
  }
  size_t b0 = 0;
#if defined(__SSE2__)
  // In tiles of sixteen codewords by sixteen bytes; the last tile of a row and of a
  // column placed so that it ends with the data, writing some bytes a second time.
  if (blocks >= 16) {
    const auto column = [&](size_t b) {
      for (size_t i0 = 0; i0 + 16 <= k; i0 += 16)
        transpose16(p + i0 * blocks + b, blocks, out + b * k + i0, k);
      if (k % 16) transpose16(p + (k - 16) * blocks + b, blocks, out + b * k + k - 16, k);
    };
    for (; b0 + 16 <= blocks; b0 += 16) column(b0);
    if (b0 < blocks) column(blocks - 16);
    return;
  }
#endif
  // In tiles of eight codewords by eight bytes: eight rows of the file (one byte of each
  // codeword) read as words, turned into eight columns (eight bytes of one codeword) by
  // swapping halves, quarters and eighths, and written as words.
  const size_t k8 = k & ~size_t(7);
  for (; b0 + 8 <= blocks; b0 += 8) {
    for (size_t i0 = 0; i0 < k8; i0 += 8) {
      uint64_t r[8];
      for (size_t i = 0; i < 8; ++i) std::memcpy(&r[i], p + (i0 + i) * blocks + b0, 8);
      for (size_t i = 0; i < 4; ++i) {
        const uint64_t t = ((r[i] >> 32) ^ r[i + 4]) & 0x00000000FFFFFFFFull;
        r[i] ^= t << 32;
        r[i + 4] ^= t;
      }
      for (size_t i : {0, 1, 4, 5}) {
        const uint64_t t = ((r[i] >> 16) ^ r[i + 2]) & 0x0000FFFF0000FFFFull;
        r[i] ^= t << 16;
        r[i + 2] ^= t;
      }
      for (size_t i : {0, 2, 4, 6}) {
        const uint64_t t = ((r[i] >> 8) ^ r[i + 1]) & 0x00FF00FF00FF00FFull;
        r[i] ^= t << 8;
        r[i + 1] ^= t;
      }
      for (size_t b = 0; b < 8; ++b) std::memcpy(out + (b0 + b) * k + i0, &r[b], 8);
    }
    for (size_t i = k8; i < k; ++i)
      for (size_t b = 0; b < 8; ++b) out[(b0 + b) * k + i] = p[i * blocks + b0 + b];
  }
  for (size_t b = b0; b < blocks; ++b)
    for (size_t i = 0; i < k; ++i) out[b * k + i] = p[i * blocks + b];
}

namespace {

// The bytes of the first `used` of `blocks` Reed-Solomon codewords, interleaved (byte i
// of block b at i * blocks + b) or one after the other, corrected where they can be:
// their data bytes, in order. Throws DwgError for a codeword that cannot be corrected.
std::vector<uint8_t> rsData(const uint8_t* p, size_t blocks, size_t used, int parity,
                            bool interleaved, size_t* corrected) {
  const size_t k = 255 - static_cast<size_t>(parity);
  used = std::min(used, blocks);
  std::vector<uint8_t> out(used * k);
  uint8_t cw[255];
  for (size_t b = 0; b < used; ++b) {
    if (interleaved)
      for (size_t i = 0; i < 255; ++i) cw[i] = p[i * blocks + b];
    else
      std::memcpy(cw, p + b * 255, 255);
    const int fixed = dwgReedSolomonDecode(cw, parity);
    if (fixed < 0) throw DwgError("DWG Reed-Solomon data that cannot be corrected");
    *corrected += static_cast<size_t>(fixed);
    std::memcpy(out.data() + b * k, cw, k);
  }
  return out;
}

struct Page7 {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool present = false;
};

// A system page: Reed-Solomon coded (239 of 255), holding its data repeated `factor`
// times; the data compressed when `compSize` is below `size`.
std::vector<uint8_t> systemPage7(const uint8_t* data, size_t fileSize, uint64_t at,
                                 uint64_t compSize, uint64_t size, uint64_t factor,
                                 const char* what, size_t* corrected) {
  if (size > 64 * uint64_t(fileSize) + 0x10000 || compSize > fileSize)
    throw DwgError(std::string("DWG ") + what + " too large");
  const uint64_t aligned = (compSize + 7) & ~uint64_t(7);
  if (factor == 0 || factor > 0x10000)
    throw DwgError(std::string("DWG ") + what + " with a bad repeat count");
  const uint64_t blocks = (aligned * factor + 238) / 239;
  if (at > fileSize || blocks * 255 > fileSize - at)
    throw DwgError(std::string("DWG ") + what + " outside the file");
  // The data is the first copy: the codewords that hold it are the only ones decoded.
  const std::vector<uint8_t> coded =
      rsData(data + at, static_cast<size_t>(blocks), static_cast<size_t>((aligned + 238) / 239), 16,
             true, corrected);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  if (compSize < size) {
    if (dwgDecompress2007(coded.data(), static_cast<size_t>(compSize), out.data(), out.size()) !=
        out.size())
      throw DwgError(std::string("DWG ") + what + " shorter than declared");
  } else {
    std::memcpy(out.data(), coded.data(), out.size());
  }
  return out;
}

std::string narrow(const uint8_t* p, size_t chars) {
  std::string s;
  for (size_t i = 0; i < chars; ++i) {
    const unsigned c = p[2 * i] | (p[2 * i + 1] << 8);
    if (c == 0) break;
    s += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return s;
}

// One data page of 2007: its data bytes taken as they stand and checked by the
// checksum of what they give; the Reed-Solomon check bytes are only worked through when
// that checksum differs (they correct what they can).
size_t readWholePage2007(const DwgSection::Piece& p, uint8_t* to, DwgSection::Findings& findings) {
  const auto unpack = [&](const uint8_t* coded) -> size_t {
    if (p.compressed) return dwgDecompress2007(coded, p.inSize, to, p.room);
    std::memcpy(to, coded, p.room);
    return p.room;
  };
  // (Its storage goes back to the blocks kept between readings when the page is read.)
  DwgBuffer scratch;
  scratch.resize(p.blocks * 251);
  dwgCodewordData(p.in, p.blocks, 4, p.interleaved, scratch.data());
  try {
    if (unpack(scratch.data()) == p.room && dwgPageChecksum2007(0, to, p.room) == p.stored)
      return p.room;
  } catch (const DwgError&) {
  }
  size_t fixed = 0;
  const std::vector<uint8_t> coded = rsData(p.in, p.blocks, p.blocks, 4, p.interleaved, &fixed);
  findings.corrected += fixed;
  const size_t n = unpack(coded.data());
  if (n != p.room || dwgPageChecksum2007(0, to, p.room) != p.stored) findings.checksumBad = true;
  return n;
}

// The page reader: 2007 pages are checked by the checksum of all their bytes, so are
// always read whole.
void readPage2007(DwgSection::Piece& p, uint8_t* to, size_t, DwgSection::Findings& findings) {
  p.produced = readWholePage2007(p, to, findings);
  p.finished = true;
}

}  // namespace

void readContainer2007(const uint8_t* data, size_t size, DwgSections& out) {
  if (size < 0x480) throw DwgError("DWG file header is truncated");
  out.maintenance = data[0x0B];
  size_t corrected = 0;
  // The file header: three interleaved codewords, then compressed (or plain) data.
  const std::vector<uint8_t> hd = rsData(data + 0x80, 3, 3, 16, true, &corrected);
  const int32_t comprLen = static_cast<int32_t>(le32(hd.data() + 24));
  std::vector<uint8_t> h(0x110, 0);
  if (comprLen > 0) {
    if (static_cast<size_t>(comprLen) > hd.size() - 32)
      throw DwgError("DWG file header data too long");
    dwgDecompress2007(hd.data() + 32, static_cast<size_t>(comprLen), h.data(), h.size());
  } else {
    const size_t n = static_cast<size_t>(-static_cast<int64_t>(comprLen));
    if (n > hd.size() - 32) throw DwgError("DWG file header data too long");
    std::memcpy(h.data(), hd.data() + 32, std::min(n, h.size()));
  }
  const uint64_t pagesMapOffset = le64(&h[0x38]);
  const uint64_t pagesMapCompressed = le64(&h[0x50]), pagesMapSize = le64(&h[0x58]);
  const uint64_t pagesMapFactor = le64(&h[0x18]);
  const uint64_t pagesMaxId = le64(&h[0x68]);
  const uint64_t sectionsMapCompressed = le64(&h[0xB0]), sectionsMapId = le64(&h[0xC0]);
  const uint64_t sectionsMapSize = le64(&h[0xC8]), sectionsMapFactor = le64(&h[0xD8]);

  // The page map: (size, id) pairs, the pages lying one after the other from 0x480.
  if (pagesMapOffset > size) throw DwgError("DWG page map outside the file");
  const std::vector<uint8_t> pm =
      systemPage7(data, size, 0x480 + pagesMapOffset, pagesMapCompressed, pagesMapSize,
                  pagesMapFactor, "page map", &corrected);
  if (pagesMaxId > pm.size()) throw DwgError("DWG page map with a page number out of range");
  std::vector<Page7> pages(static_cast<size_t>(pagesMaxId) + 1);
  uint64_t offset = 0;
  for (size_t at = 0; at + 16 <= pm.size(); at += 16) {
    const uint64_t pageSize = le64(pm.data() + at);
    const int64_t id = static_cast<int64_t>(le64(pm.data() + at + 8));
    const uint64_t index = id < 0 ? uint64_t(-id) : uint64_t(id);
    if (index >= pages.size()) throw DwgError("DWG page map with a page number out of range");
    if (pages[index].present) throw DwgError("DWG page map lists a page twice");
    pages[index] = {offset, pageSize, true};
    if (pageSize > size) throw DwgError("DWG page map points outside the file");
    offset += pageSize;
  }
  auto pageAt = [&](uint64_t id) -> const Page7& {
    if (id >= pages.size() || !pages[id].present)
      throw DwgError("DWG section names a page the page map lacks");
    const Page7& p = pages[id];
    if (p.offset > size || p.size > size - std::min<uint64_t>(size, 0x480 + p.offset))
      throw DwgError("DWG page map points outside the file");
    return p;
  };

  // The section map.
  const std::vector<uint8_t> sm =
      systemPage7(data, size, 0x480 + pageAt(sectionsMapId).offset, sectionsMapCompressed,
                  sectionsMapSize, sectionsMapFactor, "section map", &corrected);
  struct Wanted {
    const char* name;
    DwgSection* into;
    bool required;
    bool found = false;
  };
  Wanted wanted[] = {{"AcDb:Header", &out.header, true},
                     {"AcDb:Classes", &out.classes, true},
                     {"AcDb:Handles", &out.handles, true},
                     {"AcDb:AcDbObjects", &out.objects, true},
                     {"AcDb:Template", &out.templ, false}};
  for (size_t at = 0; at + 64 <= sm.size();) {
    const uint8_t* e = sm.data() + at;
    const uint64_t dataSize = le64(e), maxSize = le64(e + 8), encrypted = le64(e + 16);
    const uint64_t nameLength = le64(e + 32), encoding = le64(e + 48), numPages = le64(e + 56);
    at += 64;
    // The name in UTF-16, its length in bytes with the terminating zero.
    const uint64_t nameBytes = nameLength;
    if (nameBytes > sm.size() - at) throw DwgError("DWG section map is truncated");
    const std::string name = narrow(sm.data() + at, static_cast<size_t>(nameLength / 2));
    at += static_cast<size_t>(nameBytes);
    if (numPages > (sm.size() - at) / 56)
      throw DwgError("DWG section map lists more pages than it holds");
    const uint8_t* refs = sm.data() + at;
    at += static_cast<size_t>(numPages) * 56;
    Wanted* w = nullptr;
    for (auto& c : wanted)
      if (name == c.name) w = &c;
    if (!w) continue;
    if (w->found) throw DwgError("DWG section map lists a section twice");
    w->found = true;
    if (encrypted == 1) throw DwgError("DWG section " + name + " is encrypted");
    // A section is never far larger than the file (pages of zeros are left out of the
    // file, so the pages listed may hold less than the section).
    const uint64_t limit = uint64_t(size) * 256 + 0x100000;
    if (dataSize > limit || maxSize > (uint64_t(1) << 24))
      throw DwgError("DWG section " + name + " larger than its pages");
    DwgSection& section = *w->into;
    section.name = name;
    section.start(static_cast<size_t>(dataSize), static_cast<size_t>(dataSize), readPage2007);
    std::vector<DwgSection::Piece> list;
    list.reserve(static_cast<size_t>(numPages));
    std::vector<bool> used(pages.size(), false);
    for (uint64_t k = 0; k < numPages; ++k) {
      const uint8_t* r = refs + k * 56;
      const uint64_t start = le64(r), id = le64(r + 16), pageSize = le64(r + 24),
                     compSize = le64(r + 32);
      const Page7& pg = pageAt(id);
      if (used[id]) throw DwgError("DWG section " + name + " lists a page twice");
      used[id] = true;
      if (start > dataSize || pageSize > dataSize - start || compSize > pg.size)
        throw DwgError("DWG data page larger than its section");
      const uint64_t aligned = (compSize + 7) & ~uint64_t(7);
      const uint64_t blocks = (aligned + 250) / 251;
      if (blocks * 255 > pg.size) throw DwgError("DWG data page larger than its place in the file");
      DwgSection::Piece piece;
      piece.start = static_cast<size_t>(start);
      piece.room = static_cast<size_t>(pageSize);
      piece.in = data + 0x480 + pg.offset;
      piece.inSize = static_cast<size_t>(compSize);
      piece.blocks = static_cast<size_t>(blocks);
      piece.stored = static_cast<uint32_t>(le64(r + 40));
      piece.compressed = compSize < pageSize;
      piece.interleaved = encoding == 4;
      list.push_back(std::move(piece));
    }
    section.setPages(std::move(list));
    // The objects' pages are read when asked for; the other sections' now.
    if (&section != &out.objects) {
      section.needAll();
      if (section.findings().checksumBad)
        out.warnings.push_back("DWG section " + name + ": page checksum mismatch");
      corrected += section.findings().corrected;
    }
  }
  for (const auto& w : wanted)
    if (w.required && !w.found)
      throw DwgError(std::string("DWG file has no ") + w.name + " section");
  if (corrected)
    out.warnings.push_back("DWG Reed-Solomon coding corrected " + std::to_string(corrected) +
                           " bytes");
}

}  // namespace dwg
