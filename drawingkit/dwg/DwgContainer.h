#pragma once
// The file containers of DWG 2004 and later: the paged, compressed sections that hold
// the header variables, the classes, the object map and the objects. Each reader
// gives back the data sections the drawing needs, decompressed and put together.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The data sections of a paged file that the reader uses, each as one buffer.
struct DwgSections {
  DwgBuffer header;     // AcDb:Header
  DwgBuffer classes;    // AcDb:Classes
  DwgBuffer handles;    // AcDb:Handles (the object map)
  DwgBuffer objects;    // AcDb:AcDbObjects
  DwgBuffer templ;      // AcDb:Template (may be empty)
  int maintenance = 0;  // maintenance release of the file's version
  std::vector<std::string> warnings;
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

// The LZ77 variant of 2007 pages, with the same contract as dwgDecompress2004.
size_t dwgDecompress2007(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

// Reed-Solomon codewords of 2007 files: 255 bytes, the data first and then `parity`
// check bytes (16 for system pages, 4 for data pages). Decode corrects the codeword in
// place and returns the number of bytes corrected, or -1 when it cannot be corrected.
int dwgReedSolomonDecode(uint8_t* block, int parity);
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
