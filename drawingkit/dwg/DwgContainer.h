#pragma once
// The file containers of DWG 2004 and later: the paged, compressed sections that hold
// the header variables, the classes, the object map and the objects. Each reader
// gives back the data sections the drawing needs, decompressed and put together.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dwg {

// The bytes of one section. Their storage comes from the blocks the process keeps
// between readings and goes back there with the buffer: fresh memory costs a page fault
// per page on its first touch, which for a drawing of a megabyte weighs as much as
// decompressing it.
class DwgBuffer {
 public:
  DwgBuffer() = default;
  ~DwgBuffer();
  DwgBuffer(DwgBuffer&& o) noexcept;
  DwgBuffer& operator=(DwgBuffer&& o) noexcept;
  DwgBuffer(const DwgBuffer&) = delete;
  DwgBuffer& operator=(const DwgBuffer&) = delete;

  // Room for `n` bytes, whose content is left as it was.
  void resize(size_t n);
  // Keeps the first `n` bytes (n no more than the size).
  void shrink(size_t n) {
    if (n < m_size) m_size = n;
  }
  uint8_t* data() { return m_p; }
  const uint8_t* data() const { return m_p; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(m_p, m_p + m_size); }

 private:
  void release();
  uint8_t* m_p = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// One data section of a paged file, as one buffer whose pages are put in place the
// first time one of their bytes is asked for: a page never asked for is never
// decompressed nor checked. The containers give the small sections whole (every page in
// place) and the objects section page by page, since most of its bytes are the inside of
// objects that the reader passes over.
class DwgSection {
 public:
  // A stretch of the section: one page of the file, or bytes no page gives (zeros).
  struct Piece {
    size_t start = 0;  // [start, end) of the section
    size_t end = 0;
    // The page: its data in the file (for 2007 its Reed-Solomon codewords).
    const uint8_t* in = nullptr;  // null for zeros
    size_t inSize = 0;            // compressed size (2007: of the data in the codewords)
    size_t room = 0;              // bytes the page may decompress to, from `start`
    size_t blocks = 0;            // 2007: codewords
    uint32_t stored = 0;          // its checksum
    bool compressed = true;
    bool interleaved = false;  // 2007: codewords interleaved
    // Waiting: nothing in place; Partial: its first `produced` bytes in place (a page
    // decompressed as far as asked for); Ready: all in place; Failed: unreadable.
    enum State : uint8_t { Waiting, Partial, Ready, Failed } state = Waiting;
    // Where the reading of the page stands: its bytes in place, the compressed bytes
    // read, whether it is done.
    size_t produced = 0;
    size_t consumed = 0;
    bool finished = false;
    std::string error;  // why it cannot be read (Failed)
  };
  // What reading a page met: a checksum that differs, bytes the coding corrected.
  struct Findings {
    bool checksumBad = false;
    size_t corrected = 0;
  };
  // Puts one page in place at `to`, at least its first `want` bytes (readers that cannot
  // stop part way put all of it): sets the page's `produced`, `consumed` and `finished`.
  // Throws DwgError.
  using PageReader = void (*)(Piece& page, uint8_t* to, size_t want, Findings& findings);

  std::string name;
  // The section's bytes; those of a page are valid once `need` has covered it.
  const uint8_t* data() const { return m_buf.data(); }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  // Makes sure that the bytes [at, at + n) (as far as the section goes) are in place:
  // the pages that hold them are read the first time. Throws DwgError when one of them
  // cannot be read, on every asking.
  void need(size_t at, size_t n) const {
    if (m_waiting != 0 && !(at >= m_readyFrom && at < m_readyTo && n <= m_readyTo - at))
      fetch(at, n);
  }
  void needAll() const { need(0, m_size); }
  // Every byte (all pages read).
  std::vector<uint8_t> bytes() const {
    needAll();
    return std::vector<uint8_t>(m_buf.data(), m_buf.data() + m_size);
  }
  const Findings& findings() const { return m_findings; }
  // The error of the first page that could not be read; empty when none.
  std::string firstError() const;
  const std::vector<Piece>& pieces() const { return m_pieces; }

  // For the containers: room for `capacity` bytes of which the first `size` are the
  // section, with pages read by `reader`.
  void start(size_t size, size_t capacity, PageReader reader);
  // The pages (`start` and `room` set, `end` not), in any order. When they do not
  // overlap they are kept for reading on demand, with the stretches between them as
  // zeros; when they do, each is read now in the order given, a later one writing over
  // an earlier one, and the bytes no page wrote are zeroed.
  void setPages(std::vector<Piece> pages);

 private:
  void fetch(size_t at, size_t n) const;
  void read(Piece& p, size_t want) const;
  mutable DwgBuffer m_buf;
  size_t m_size = 0;
  PageReader m_reader = nullptr;
  mutable std::vector<Piece> m_pieces;  // sorted, covering [0, size) without a gap
  mutable size_t m_waiting = 0;         // pieces not in place (failed ones included)
  // The bytes of the run of pieces in place around the last asking.
  mutable size_t m_readyFrom = 0, m_readyTo = 0;
  mutable Findings m_findings;
};

// The data sections of a paged file that the reader uses.
struct DwgSections {
  DwgSection header;    // AcDb:Header
  DwgSection classes;   // AcDb:Classes
  DwgSection handles;   // AcDb:Handles (the object map)
  DwgSection objects;   // AcDb:AcDbObjects: its pages read when asked for
  DwgSection templ;     // AcDb:Template (may be empty)
  int maintenance = 0;  // maintenance release of the file's version
  // What reading the maps and the sections read whole met.
  std::vector<std::string> warnings;
  // Those warnings with what the objects' pages read since have met.
  std::vector<std::string> allWarnings() const;
};

// The checksum of section pages (two running sums modulo 0xFFF1).
uint32_t dwgPageChecksum(uint32_t seed, const uint8_t* data, size_t size);
// The data page checksum of 2007 files: the same sums, seeded from the length, taking
// the bytes of each group of eight in the order 6 7 4 5 2 3 0 1.
uint32_t dwgPageChecksum2007(uint64_t seed, const uint8_t* data, size_t size);
// Folds `blocks` blocks of sixteen bytes into the two sums (less than 0xFFF1 each, and
// few enough blocks that they cannot overflow); `weights` gives each byte's weight, 16
// for the byte the sums take first.
void dwgChecksumBlocks16(const uint8_t* data, size_t blocks, const uint16_t weights[16],
                         uint32_t& sum1, uint32_t& sum2);
// The 32-bit CRC of the 2004 file header data.
uint32_t dwgCrc32(uint32_t seed, const uint8_t* data, size_t size);

// The LZ77 variant of 2004-family pages: decompresses `in` into `out`, which holds
// `outSize` bytes, and returns the number of bytes written. Throws DwgError when the
// input ends early, when a copy reaches before the start of the output, or when the
// output would pass `outSize`.
size_t dwgDecompress2004(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);
// The same in steps: goes on from `consumed` input and `produced` output bytes (both 0 at
// the start) until at least `want` bytes are out or the data ends (`finished`), updating
// the three. The output is the same as in one go, whatever the steps.
void dwgDecompress2004(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t want,
                       size_t& consumed, size_t& produced, bool& finished);

// The copy of both LZ77 variants: `count` bytes written at `to` from `dist` bytes back
// (`dist` at least 1), with `room` bytes writable at `to` (at least `count`). A copy that
// overlaps what it writes (dist < count) repeats the last `dist` bytes. Up to 32 bytes
// past `count` may be written when `room` allows: what follows writes over them.
inline void dwgCopyBack(uint8_t* to, size_t dist, size_t count, size_t room) {
  const uint8_t* from = to - dist;
  if (dist >= count) {
    if (count <= 32 && room >= 32) {
      // Both halves loaded before either is stored: the bytes past `count` may be among
      // those written.
#if defined(__SSE2__)
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
#else
      uint8_t t[32];
      std::memcpy(t, from, 32);
      std::memcpy(to, t, 32);
#endif
    } else {
      std::memcpy(to, from, count);
    }
    return;
  }
  if (room - count < 8) {
    for (size_t j = 0; j < count; ++j) to[j] = from[j];
    return;
  }
  // Eight bytes at a time, each from bytes already written; a period shorter than eight
  // bytes first widened to a multiple of itself of eight bytes or more, byte by byte.
  size_t j = 0, wide = dist;
  if (dist < 8) {
    wide = dist * ((8 + dist - 1) / dist);
    for (; j < wide && j < count; ++j) to[j] = from[j];
  }
  for (; j < count; j += 8) std::memcpy(to + j, to + j - wide, 8);
}

// The LZ77 variant of 2007 pages, with the same contract as dwgDecompress2004.
size_t dwgDecompress2007(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

// Reed-Solomon codewords of 2007 files: 255 bytes, the data first and then `parity`
// check bytes (16 for system pages, 4 for data pages). Decode corrects the codeword in
// place and returns the number of bytes corrected, or -1 when it cannot be corrected.
int dwgReedSolomonDecode(uint8_t* block, int parity);
// The data bytes of `blocks` codewords as they stand, without checking them, in order:
// interleaved (byte i of codeword b at i * blocks + b) or one after the other.
void dwgCodewordData(const uint8_t* p, size_t blocks, int parity, bool interleaved, uint8_t* out);
// Fills the check bytes of a codeword from its data (for tests and writers).
void dwgReedSolomonEncode(uint8_t* block, int parity);

// Reads the container of an AC1021 file: the Reed-Solomon coded file header, the page
// map, the section map and the pages of the sections used. Throws DwgError when a map
// or a page cannot be read or corrected.
void readContainer2007(const uint8_t* data, size_t size, DwgSections& out);

// Reads the container of an AC1018, AC1024, AC1027 or AC1032 file: the encrypted file
// header, the section page map, the section map and the pages of the sections used.
// Throws DwgError when a map or a page cannot be read; checksum mismatches are warnings.
void readContainer2004(const uint8_t* data, size_t size, DwgSections& out);

}  // namespace dwg
