// The 2004 file container (also that of 2010, 2013 and 2018): an encrypted file header
// that locates the section page map; the page map that gives every page's place; the
// section map that lists each data section's pages; and the pages themselves, each
// with an encrypted header and LZ77-compressed data.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "drawingkit/dwg/DwgBitReader.h"
#include "drawingkit/dwg/DwgContainer.h"

namespace dwg {

namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

constexpr std::array<uint32_t, 256> makeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrc32 = makeCrc32Table();

// The bytes that the file header data is XORed with: a linear congruential sequence.
std::array<uint8_t, 0x6C> headerKey() {
  std::array<uint8_t, 0x6C> key{};
  uint32_t seed = 1;
  for (auto& k : key) {
    seed = seed * 0x343FDu + 0x269EC3u;
    k = static_cast<uint8_t>(seed >> 16);
  }
  return key;
}

constexpr uint32_t kPageMapType = 0x41630E3B;
constexpr uint32_t kSectionMapType = 0x4163003B;
constexpr uint32_t kDataPageType = 0x4163043B;

// A reading of the compressed stream with its checks.
class Lz77In {
 public:
  Lz77In(const uint8_t* p, size_t n, size_t at = 0) : m_p(p), m_n(n), m_at(at) {}
  uint8_t byte() {
    if (m_at >= m_n) throw DwgError("DWG compressed data ends early");
    return m_p[m_at++];
  }
  // A byte without the check, for a caller that has checked left().
  uint8_t byteUnchecked() { return m_p[m_at++]; }
  void unread() { --m_at; }
  // A literal run's length; 0 when the next byte is an opcode (left unread).
  size_t literalLength() {
    const uint8_t b = byte();
    if (b >= 0x10) {
      unread();
      return 0;
    }
    if (b != 0) return size_t(b) + 3;
    size_t total = 0x0F;
    for (;;) {
      const uint8_t c = byte();
      total += c ? c : 0xFF;
      if (c) return total + 3;
    }
  }
  // A length coded as one byte, or as zeros each adding 0xFF ended by a non-zero byte.
  size_t longLength() {
    uint8_t b = byte();
    if (b) return b;
    size_t total = 0xFF;
    while ((b = byte()) == 0) total += 0xFF;
    return total + b;
  }
  // The two-byte offset form: offset and the literal count in its low bits.
  void twoByteOffset(size_t& offset, size_t& lit) {
    const uint8_t first = byte();
    const uint8_t second = byte();
    offset = size_t(first >> 2) | (size_t(second) << 6);
    lit = first & 3;
  }
  const uint8_t* take(size_t n) {
    if (n > m_n - m_at) throw DwgError("DWG compressed data ends early");
    const uint8_t* q = m_p + m_at;
    m_at += n;
    return q;
  }
  bool done() const { return m_at >= m_n; }
  size_t left() const { return m_n - m_at; }
  size_t at() const { return m_at; }

 private:
  const uint8_t* m_p;
  size_t m_n;
  size_t m_at;
};

// The blocks kept between readings: a few, up to a total size.
struct KeptBlocks {
  std::mutex mutex;
  std::vector<std::pair<uint8_t*, size_t>> blocks;  // storage and its capacity
  size_t total = 0;
  static constexpr size_t kMaxTotal = size_t(64) << 20;
  static constexpr size_t kMaxBlocks = 8;
};
KeptBlocks& kept() {
  static KeptBlocks* k = new KeptBlocks;  // never destroyed: readings may run at exit
  return *k;
}

}  // namespace

DwgBuffer::~DwgBuffer() { release(); }

DwgBuffer::DwgBuffer(DwgBuffer&& o) noexcept
    : m_p(o.m_p), m_size(o.m_size), m_capacity(o.m_capacity) {
  o.m_p = nullptr;
  o.m_size = o.m_capacity = 0;
}

DwgBuffer& DwgBuffer::operator=(DwgBuffer&& o) noexcept {
  if (this != &o) {
    release();
    m_p = o.m_p;
    m_size = o.m_size;
    m_capacity = o.m_capacity;
    o.m_p = nullptr;
    o.m_size = o.m_capacity = 0;
  }
  return *this;
}

void DwgBuffer::resize(size_t n) {
  if (n <= m_capacity) {
    m_size = n;
    return;
  }
  release();
  {
    // The smallest kept block that holds n bytes.
    KeptBlocks& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    size_t best = k.blocks.size();
    for (size_t i = 0; i < k.blocks.size(); ++i)
      if (k.blocks[i].second >= n &&
          (best == k.blocks.size() || k.blocks[i].second < k.blocks[best].second))
        best = i;
    if (best < k.blocks.size()) {
      m_p = k.blocks[best].first;
      m_capacity = k.blocks[best].second;
      k.total -= m_capacity;
      k.blocks.erase(k.blocks.begin() + static_cast<long>(best));
    }
  }
  if (!m_p) {
    m_capacity = std::max<size_t>(n, 4096);
    m_p = new uint8_t[m_capacity];
  }
  m_size = n;
}

void DwgBuffer::release() {
  if (!m_p) return;
  KeptBlocks& k = kept();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.blocks.size() < KeptBlocks::kMaxBlocks && k.total + m_capacity <= KeptBlocks::kMaxTotal) {
      k.blocks.emplace_back(m_p, m_capacity);
      k.total += m_capacity;
      m_p = nullptr;
    }
  }
  delete[] m_p;
  m_p = nullptr;
  m_size = m_capacity = 0;
}

void DwgSection::start(size_t size, size_t capacity, PageReader reader) {
  m_buf.resize(std::max(size, capacity));
  m_size = size;
  m_reader = reader;
  m_pieces.clear();
  m_waiting = 0;
  m_readyFrom = m_readyTo = 0;
  m_findings = {};
}

void DwgSection::setPages(std::vector<Piece> pages) {
  std::vector<Piece*> sorted;
  sorted.reserve(pages.size());
  for (auto& p : pages) sorted.push_back(&p);
  std::sort(sorted.begin(), sorted.end(),
            [](const Piece* a, const Piece* b) { return a->start < b->start; });
  bool overlap = false;
  for (size_t k = 1; k < sorted.size(); ++k)
    if (sorted[k]->start - sorted[k - 1]->start < sorted[k - 1]->room) overlap = true;
  if (overlap) {
    // Read now, in the file's order, over zeros.
    std::memset(m_buf.data(), 0, m_buf.size());
    for (auto& p : pages) m_reader(p, m_buf.data() + p.start, size_t(-1), m_findings);
    return;
  }
  // The pages that hold bytes of the section, and the stretches between them.
  size_t count = 0, at = 0;
  for (const Piece* p : sorted) {
    if (p->start >= m_size) break;
    count += p->start > at ? 2 : 1;
    at = std::min(m_size, p->start + p->room);
  }
  m_pieces.reserve(count + (at < m_size ? 1 : 0));
  at = 0;
  for (Piece* p : sorted) {
    if (p->start >= m_size) break;
    if (p->start > at) {
      Piece zeros;
      zeros.start = at;
      zeros.end = p->start;
      m_pieces.push_back(std::move(zeros));
    }
    p->end = std::min(m_size, p->start + p->room);
    at = p->end;
    m_pieces.push_back(std::move(*p));
  }
  if (at < m_size) {
    Piece zeros;
    zeros.start = at;
    zeros.end = m_size;
    m_pieces.push_back(std::move(zeros));
  }
  m_waiting = m_pieces.size();
}

void DwgSection::fetch(size_t at, size_t n) const {
  if (at >= m_size) return;
  const size_t end = at + std::min(n, m_size - at);
  // The first piece that ends after `at`.
  auto it = std::upper_bound(m_pieces.begin(), m_pieces.end(), at,
                             [](size_t a, const Piece& p) { return a < p.end; });
  const auto first = it;
  for (; it != m_pieces.end() && it->start < end; ++it) {
    if (it->state == Piece::Ready) continue;
    const size_t want = std::min(end, it->end) - it->start;
    if (it->state != Piece::Partial || it->produced < want) read(*it, want);
  }
  // The bytes in place in the pieces that hold these, for the askings that follow.
  const auto last = std::prev(it);
  m_readyFrom = first->start;
  m_readyTo = last->state == Piece::Ready ? last->end : last->start + last->produced;
}

void DwgSection::read(Piece& p, size_t want) const {
  if (p.state == Piece::Failed) throw DwgError(p.error);
  uint8_t* to = m_buf.data() + p.start;
  if (p.in) {
    try {
      m_reader(p, to, want, m_findings);
    } catch (const DwgError& e) {
      p.state = Piece::Failed;
      p.error = e.what();
      throw;
    }
  } else {
    p.finished = true;
  }
  if (!p.finished) {
    p.state = Piece::Partial;
    return;
  }
  // What the page leaves out of its stretch is zeros.
  const size_t n = p.produced;
  if (n < p.end - p.start) std::memset(to + n, 0, p.end - p.start - n);
  p.state = Piece::Ready;
  --m_waiting;
}

std::string DwgSection::firstError() const {
  for (const auto& p : m_pieces)
    if (p.state == Piece::Failed) return p.error;
  return {};
}

std::vector<std::string> DwgSections::allWarnings() const {
  std::vector<std::string> all = warnings;
  const auto& f = objects.findings();
  if (f.checksumBad) all.push_back("DWG section " + objects.name + ": page checksum mismatch");
  if (f.corrected)
    all.push_back("DWG section " + objects.name + ": Reed-Solomon coding corrected " +
                  std::to_string(f.corrected) + " bytes");
  return all;
}

#if defined(__GNUC__) && defined(__x86_64__)
namespace {
// The same sums two blocks at a time on processors that have the 256-bit instructions:
// with `sums` the blocks' sums as they stand before each pair, the bytes before the
// second block of a pair are those before the pair and the first block's.
__attribute__((target("avx2"))) void checksumPairsAvx2(const uint8_t* data, size_t pairs,
                                                       const uint16_t weights[16], uint64_t& s1,
                                                       uint64_t& prefix, uint64_t& s2) {
  alignas(32) int8_t w[32];
  for (int k = 0; k < 16; ++k) w[k] = w[16 + k] = static_cast<int8_t>(weights[k]);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i vw = _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i v1 = zero, vPrefix = zero, v2 = zero;
  for (size_t b = 0; b < pairs; ++b, data += 32) {
    vPrefix = _mm256_add_epi64(vPrefix, v1);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    v1 = _mm256_add_epi64(v1, _mm256_sad_epu8(v, zero));
    v2 = _mm256_add_epi32(v2, _mm256_madd_epi16(_mm256_maddubs_epi16(v, vw), ones));
  }
  alignas(32) uint64_t a1[4], aPrefix[4];
  alignas(32) uint32_t a2[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(a1), v1);
  _mm256_store_si256(reinterpret_cast<__m256i*>(aPrefix), vPrefix);
  _mm256_store_si256(reinterpret_cast<__m256i*>(a2), v2);
  s1 = a1[0] + a1[1] + a1[2] + a1[3];
  prefix = 2 * (aPrefix[0] + aPrefix[1] + aPrefix[2] + aPrefix[3]) + a1[0] + a1[1];
  s2 = 0;
  for (uint32_t x : a2) s2 += x;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
}  // namespace
#endif

void dwgChecksumBlocks16(const uint8_t* data, size_t blocks, const uint16_t weights[16],
                         uint32_t& sum1, uint32_t& sum2) {
#if defined(__GNUC__) && defined(__x86_64__)
  if (kHaveAvx2 && blocks >= 2) {
    uint64_t s1 = 0, prefix = 0, s2 = 0;
    const size_t pairs = blocks / 2;
    checksumPairsAvx2(data, pairs, weights, s1, prefix, s2);
    sum2 = static_cast<uint32_t>((sum2 + uint64_t(pairs) * 32 * sum1 + 16 * prefix + s2) % 0xFFF1);
    sum1 = static_cast<uint32_t>((sum1 + s1) % 0xFFF1);
    data += pairs * 32;
    blocks -= pairs * 2;
    if (blocks == 0) return;
  }
#endif
  // The first sum gains the bytes; the second gains sixteen times the first sum as it
  // stood before each block, plus each byte weighted by the steps left after it in the
  // order the sums take the bytes (`weights`).
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wlo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
  const __m128i whi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8));
  __m128i v1 = zero, vPrefix = zero, v2 = zero;
  for (size_t b = 0; b < blocks; ++b, data += 16) {
    vPrefix = _mm_add_epi32(vPrefix, v1);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    v1 = _mm_add_epi32(v1, _mm_sad_epu8(v, zero));
    v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), wlo));
    v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), whi));
  }
  alignas(16) uint32_t a1[4], aPrefix[4], a2[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(a1), v1);
  _mm_store_si128(reinterpret_cast<__m128i*>(aPrefix), vPrefix);
  _mm_store_si128(reinterpret_cast<__m128i*>(a2), v2);
  const uint64_t s1 = uint64_t(a1[0]) + a1[1] + a1[2] + a1[3];
  const uint64_t prefix = uint64_t(aPrefix[0]) + aPrefix[1] + aPrefix[2] + aPrefix[3];
  const uint64_t s2 = uint64_t(a2[0]) + a2[1] + a2[2] + a2[3];
#else
  uint64_t s1 = 0, prefix = 0, s2 = 0;
  for (size_t b = 0; b < blocks; ++b, data += 16) {
    prefix += s1;
    for (int k = 0; k < 16; ++k) {
      s1 += data[k];
      s2 += uint64_t(weights[k]) * data[k];
    }
  }
#endif
  sum2 = static_cast<uint32_t>((sum2 + uint64_t(blocks) * 16 * sum1 + 16 * prefix + s2) % 0xFFF1);
  sum1 = static_cast<uint32_t>((sum1 + s1) % 0xFFF1);
}

uint32_t dwgPageChecksum(uint32_t seed, const uint8_t* data, size_t size) {
  uint32_t sum1 = seed & 0xFFFF, sum2 = seed >> 16;
  while (size != 0) {
    // Chunks short enough that the sums cannot overflow before the reduction.
    size_t chunk = std::min<size_t>(0x15B0, size);
    size -= chunk;
    static const uint16_t kInOrder[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    const size_t blocks = chunk / 16;
    dwgChecksumBlocks16(data, blocks, kInOrder, sum1, sum2);
    data += blocks * 16;
    chunk -= blocks * 16;
    // Eight bytes at a time: the second sum gains eight times the first, plus each
    // byte weighted by the steps left after it.
    for (; chunk >= 8; chunk -= 8, data += 8) {
      sum2 += 8 * sum1 + 8u * data[0] + 7u * data[1] + 6u * data[2] + 5u * data[3] + 4u * data[4] +
              3u * data[5] + 2u * data[6] + data[7];
      sum1 +=
          uint32_t(data[0]) + data[1] + data[2] + data[3] + data[4] + data[5] + data[6] + data[7];
    }
    for (; chunk > 0; --chunk) {
      sum1 += *data++;
      sum2 += sum1;
    }
    sum1 %= 0xFFF1;
    sum2 %= 0xFFF1;
  }
  return (sum2 << 16) | (sum1 & 0xFFFF);
}

uint32_t dwgCrc32(uint32_t seed, const uint8_t* data, size_t size) {
  uint32_t c = ~seed;
  while (size--) c = kCrc32[(c ^ *data++) & 0xFF] ^ (c >> 8);
  return ~c;
}

size_t dwgDecompress2004(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  size_t consumed = 0, produced = 0;
  bool finished = false;
  dwgDecompress2004(in, inSize, out, outSize, size_t(-1), consumed, produced, finished);
  return produced;
}

void dwgDecompress2004(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t want,
                       size_t& consumed, size_t& produced, bool& finished) {
  if (finished) return;
  Lz77In s(in, inSize, consumed);
  size_t o = produced;
  auto literals = [&](size_t n) {
    if (n > outSize - o) throw DwgError("DWG decompressed data larger than its section");
    const uint8_t* from = s.take(n);
    // Short runs (the usual case) as one fixed-size copy when both sides have the room.
    if (n <= 16 && outSize - o >= 16 && s.left() >= 16 - n) {
      std::memcpy(out + o, from, 16);
    } else {
      std::memcpy(out + o, from, n);
    }
    o += n;
  };
  // The steps end after a copy and its literals, once `want` bytes are out.
  const auto stop = [&](bool end) {
    consumed = s.at();
    produced = o;
    finished = end;
  };
  if (inSize == 0) return stop(true);
  if (consumed == 0) literals(s.literalLength());
  while (!s.done()) {
    if (o >= want) return stop(false);
    size_t count = 0, offset = 0, lit = 0;
    // The two short forms (nine copies in ten on real pages) with their operands and the
    // next byte read without a check each, when the input has those four bytes left.
    if (s.left() >= 4) {
      const uint8_t op = s.byteUnchecked();
      if (op >= 0x40) {
        count = (op >> 4) - 1;
        offset = (size_t(s.byteUnchecked()) << 2) | ((op & 0x0C) >> 2);
        lit = op & 3;
      } else if (op >= 0x21) {
        count = op - 0x1E;
        const uint8_t first = s.byteUnchecked();
        offset = size_t(first >> 2) | (size_t(s.byteUnchecked()) << 6);
        lit = first & 3;
      } else {
        s.unread();
      }
      if (count != 0) {
        if (lit == 0 && s.byteUnchecked() >= 0x10) {
          s.unread();
        } else if (lit == 0) {
          s.unread();
          lit = s.literalLength();
        }
        if (offset >= o) throw DwgError("DWG compressed data refers before its start");
        if (count > outSize - o) throw DwgError("DWG decompressed data larger than its section");
        dwgCopyBack(out + o, offset + 1, count, outSize - o);
        o += count;
        literals(lit);
        continue;
      }
    }
    const uint8_t op = s.byte();
    if (op == 0x11) break;
    if (op >= 0x40) {
      count = (op >> 4) - 1;
      const uint8_t op2 = s.byte();
      offset = (size_t(op2) << 2) | ((op & 0x0C) >> 2);
      lit = op & 3;
    } else if (op >= 0x21) {
      count = op - 0x1E;
      s.twoByteOffset(offset, lit);
    } else if (op == 0x20) {
      count = s.longLength() + 0x21;
      s.twoByteOffset(offset, lit);
    } else if (op >= 0x12) {
      count = (op & 0x0F) + 2;
      s.twoByteOffset(offset, lit);
      offset += 0x3FFF;
    } else if (op == 0x10) {
      count = s.longLength() + 9;
      s.twoByteOffset(offset, lit);
      offset += 0x3FFF;
    } else {
      throw DwgError("DWG compressed data with an unused opcode");
    }
    if (lit == 0) lit = s.literalLength();
    // The copy starts offset + 1 bytes back and may overlap what it writes.
    if (offset >= o) throw DwgError("DWG compressed data refers before its start");
    if (count > outSize - o) throw DwgError("DWG decompressed data larger than its section");
    dwgCopyBack(out + o, offset + 1, count, outSize - o);
    o += count;
    literals(lit);
  }
  stop(true);
}

namespace {

struct Page {
  uint64_t address = 0;
  uint32_t size = 0;
  bool used = false;
};

// A system page (page map or section map): its 20-byte header and compressed data.
std::vector<uint8_t> systemPage(const uint8_t* data, size_t size, uint64_t at, uint32_t type,
                                const char* what, std::vector<std::string>& warnings) {
  if (at > size || size - at < 20) throw DwgError(std::string("DWG ") + what + " outside the file");
  const uint8_t* h = data + at;
  if (le32(h) != type) throw DwgError(std::string("DWG ") + what + " of the wrong type");
  const uint32_t decompressed = le32(h + 4), compressed = le32(h + 8), method = le32(h + 12);
  if (compressed > size - at - 20)
    throw DwgError(std::string("DWG ") + what + " larger than the file");
  // A map lists pages or sections of the file: it cannot decompress to more than the
  // file could describe.
  if (decompressed > 64u * size + 0x10000)
    throw DwgError(std::string("DWG ") + what + " too large");
  std::vector<uint8_t> out(decompressed);
  if (method == 2) {
    if (dwgDecompress2004(h + 20, compressed, out.data(), out.size()) != out.size())
      warnings.push_back(std::string("DWG ") + what + " shorter than declared");
  } else {
    if (compressed < decompressed)
      throw DwgError(std::string("DWG ") + what + " shorter than declared");
    std::memcpy(out.data(), h + 20, decompressed);
  }
  uint8_t head[20];
  std::memcpy(head, h, 20);
  std::memset(head + 16, 0, 4);
  const uint32_t sum = dwgPageChecksum(dwgPageChecksum(0, head, 20), h + 20, compressed);
  if (sum != le32(h + 16)) warnings.push_back(std::string("DWG ") + what + " checksum mismatch");
  return out;
}

struct SectionDesc {
  std::string name;
  uint64_t size = 0;
  uint32_t maxPage = 0;
  uint32_t compressed = 2;
  uint32_t encrypted = 0;
  uint32_t id = 0;
  struct Ref {
    uint32_t page;
    uint32_t dataSize;
    uint64_t start;
  };
  std::vector<Ref> pages;
};

// One data page of 2004: its checksum checked (over the compressed data, all of it, the
// first time), its data decompressed as far as asked for.
void readPage2004(DwgSection::Piece& p, uint8_t* to, size_t want, DwgSection::Findings& findings) {
  if (p.state == DwgSection::Piece::Waiting && dwgPageChecksum(0, p.in, p.inSize) != p.stored)
    findings.checksumBad = true;
  if (p.compressed) {
    dwgDecompress2004(p.in, p.inSize, to, p.room, want, p.consumed, p.produced, p.finished);
    return;
  }
  p.produced = std::min(p.inSize, p.room);
  std::memcpy(to, p.in, p.produced);
  p.finished = true;
}

// Sets up one data section from its pages, checking their places and headers; `whole`
// reads every page now, else the pages are read when asked for.
void sectionBytes(const uint8_t* data, size_t size, const SectionDesc& d, std::vector<Page>& pages,
                  bool whole, std::vector<std::string>& warnings, DwgSection& out) {
  if (d.encrypted == 1) throw DwgError("DWG section " + d.name + " is encrypted");
  // Pages are a few tens of kilobytes: each one has room for its full size.
  if (d.maxPage > (uint32_t(1) << 24)) throw DwgError("DWG section " + d.name + " with huge pages");
  // A section is no larger than its pages can hold, and never far beyond the file.
  const uint64_t limit = std::min<uint64_t>(
      uint64_t(d.maxPage) * std::max<size_t>(d.pages.size(), 1), uint64_t(size) * 256 + 0x100000);
  if (d.size > limit) throw DwgError("DWG section " + d.name + " larger than its pages");
  // Every page decompresses to a whole page (the last one padded): the buffer has room
  // for each page's full size, and the section is its first `size` bytes.
  uint64_t room = d.size;
  for (const auto& ref : d.pages) {
    if (ref.start > limit) throw DwgError("DWG data page starts past its section");
    room = std::max<uint64_t>(room, ref.start + d.maxPage);
  }
  if (room > limit + d.maxPage) throw DwgError("DWG section " + d.name + " larger than its pages");
  out.name = d.name;
  out.start(static_cast<size_t>(d.size), static_cast<size_t>(room), readPage2004);
  std::vector<DwgSection::Piece> list;
  list.reserve(d.pages.size());
  for (auto& p : pages) p.used = false;
  for (const auto& ref : d.pages) {
    if (ref.page == 0 || ref.page >= pages.size() || pages[ref.page].size == 0)
      throw DwgError("DWG section " + d.name + " names a page the page map lacks");
    Page& pg = pages[ref.page];
    if (pg.used) throw DwgError("DWG section " + d.name + " lists a page twice");
    pg.used = true;
    if (pg.address > size || size - pg.address < 32 || pg.size > size - pg.address)
      throw DwgError("DWG page map points outside the file");
    uint8_t head[32];
    const uint32_t mask = 0x4164536Bu ^ static_cast<uint32_t>(pg.address);
    for (int k = 0; k < 8; ++k) {
      const uint32_t v = le32(data + pg.address + 4 * k) ^ mask;
      for (int b = 0; b < 4; ++b) head[4 * k + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    if (le32(head) != kDataPageType) throw DwgError("DWG data page of the wrong type");
    const uint32_t compSize = le32(head + 8);
    const uint64_t start = le32(head + 16);
    if (compSize > pg.size - 32) throw DwgError("DWG data page larger than its place in the file");
    if (start > room) throw DwgError("DWG data page starts past its section");
    DwgSection::Piece piece;
    piece.start = static_cast<size_t>(start);
    piece.in = data + pg.address + 32;
    piece.inSize = compSize;
    piece.room = std::min<size_t>(static_cast<size_t>(room - start), d.maxPage);
    piece.stored = le32(head + 28);
    piece.compressed = d.compressed == 2;
    list.push_back(std::move(piece));
  }
  out.setPages(std::move(list));
  if (whole) {
    out.needAll();
    if (out.findings().checksumBad)
      warnings.push_back("DWG section " + d.name + ": page checksum mismatch");
  }
}

}  // namespace

void readContainer2004(const uint8_t* data, size_t size, DwgSections& out) {
  if (size < 0x100) throw DwgError("DWG file header is truncated");
  out.maintenance = data[0x0B];
  uint8_t h[0x6C];
  const auto key = headerKey();
  for (size_t k = 0; k < sizeof h; ++k) h[k] = data[0x80 + k] ^ key[k];
  if (std::memcmp(h, "AcFssFcAJMB", 12) != 0) throw DwgError("DWG file header data not found");
  {
    uint8_t copy[0x6C];
    std::memcpy(copy, h, sizeof copy);
    std::memset(copy + 0x68, 0, 4);
    if (dwgCrc32(0, copy, sizeof copy) != le32(h + 0x68))
      out.warnings.push_back("DWG file header CRC mismatch");
  }
  const uint32_t sectionMapId = le32(h + 0x5C);
  const uint64_t pageMapAt = le64(h + 0x54) + 0x100;

  // The page map: each page's number and size, placed one after the other from 0x100.
  const std::vector<uint8_t> pm =
      systemPage(data, size, pageMapAt, kPageMapType, "section page map", out.warnings);
  std::vector<Page> pages;
  uint64_t address = 0x100;
  for (size_t at = 0; at + 8 <= pm.size();) {
    const int32_t number = static_cast<int32_t>(le32(pm.data() + at));
    const uint32_t pageSize = le32(pm.data() + at + 4);
    at += 8;
    if (number < 0) {
      at += 16;  // a gap: parent, left, right and a zero
    } else {
      // Numbers are small: every page takes at least one entry of the map.
      if (static_cast<uint64_t>(number) > pm.size())
        throw DwgError("DWG section page map with a page number out of range");
      if (pages.size() <= static_cast<size_t>(number))
        pages.resize(static_cast<size_t>(number) + 1);
      Page& p = pages[static_cast<size_t>(number)];
      if (p.size != 0) throw DwgError("DWG section page map lists a page twice");
      p.address = address;
      p.size = pageSize;
    }
    address += pageSize;
    if (address > (uint64_t(1) << 40)) throw DwgError("DWG section page map runs past any file");
  }
  if (sectionMapId >= pages.size() || pages[sectionMapId].size == 0)
    throw DwgError("DWG section map missing from the page map");

  // The section map: each data section's name, size and pages.
  const std::vector<uint8_t> sm = systemPage(data, size, pages[sectionMapId].address,
                                             kSectionMapType, "section map", out.warnings);
  if (sm.size() < 20) throw DwgError("DWG section map is truncated");
  const uint32_t count = le32(sm.data());
  std::vector<SectionDesc> sections;
  size_t at = 20;
  for (uint32_t k = 0; k < count; ++k) {
    if (sm.size() - at < 0x60) throw DwgError("DWG section map is truncated");
    const uint8_t* p = sm.data() + at;
    SectionDesc d;
    d.size = le64(p);
    const uint32_t pageCount = le32(p + 8);
    d.maxPage = le32(p + 12);
    d.compressed = le32(p + 20);
    d.id = le32(p + 24);
    d.encrypted = le32(p + 28);
    const char* name = reinterpret_cast<const char*>(p + 32);
    d.name.assign(name, strnlen(name, 64));
    at += 0x60;
    if (pageCount > (sm.size() - at) / 16)
      throw DwgError("DWG section map lists more pages than it holds");
    d.pages.reserve(pageCount);
    for (uint32_t j = 0; j < pageCount; ++j, at += 16)
      d.pages.push_back({le32(sm.data() + at), le32(sm.data() + at + 4), le64(sm.data() + at + 8)});
    sections.push_back(std::move(d));
  }

  auto find = [&](const char* name) -> const SectionDesc* {
    for (const auto& s : sections)
      if (s.name == name) return &s;
    return nullptr;
  };
  struct Wanted {
    const char* name;
    DwgSection* into;
    bool required;
  };
  const Wanted wanted[] = {{"AcDb:Header", &out.header, true},
                           {"AcDb:Classes", &out.classes, true},
                           {"AcDb:Handles", &out.handles, true},
                           {"AcDb:AcDbObjects", &out.objects, true},
                           {"AcDb:Template", &out.templ, false}};
  for (const auto& w : wanted) {
    const SectionDesc* d = find(w.name);
    if (!d) {
      if (w.required) throw DwgError(std::string("DWG file has no ") + w.name + " section");
      continue;
    }
    sectionBytes(data, size, *d, pages, w.into != &out.objects, out.warnings, *w.into);
  }
}

}  // namespace dwg
