#pragma once
// The file containers of DWG 2004 and later: the paged, compressed sections that hold
// the header variables, the classes, the object map and the objects. Each reader
// gives back the data sections the drawing needs, decompressed and put together.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dwg {

// The data sections of a paged file that the reader uses, each as one buffer.
struct DwgSections {
  std::vector<uint8_t> header;   // AcDb:Header
  std::vector<uint8_t> classes;  // AcDb:Classes
  std::vector<uint8_t> handles;  // AcDb:Handles (the object map)
  std::vector<uint8_t> objects;  // AcDb:AcDbObjects
  std::vector<uint8_t> templ;    // AcDb:Template (may be empty)
  int maintenance = 0;           // maintenance release of the file's version
  std::vector<std::string> warnings;
};

// The checksum of section pages (two running sums modulo 0xFFF1).
uint32_t dwgPageChecksum(uint32_t seed, const uint8_t* data, size_t size);
// The 32-bit CRC of the 2004 file header data.
uint32_t dwgCrc32(uint32_t seed, const uint8_t* data, size_t size);

// The LZ77 variant of 2004-family pages: decompresses `in` into `out`, which holds
// `outSize` bytes, and returns the number of bytes written. Throws DwgError when the
// input ends early, when a copy reaches before the start of the output, or when the
// output would pass `outSize`.
size_t dwgDecompress2004(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize);

// Reads the container of an AC1018, AC1024, AC1027 or AC1032 file: the encrypted file
// header, the section page map, the section map and the pages of the sections used.
// Throws DwgError when a map or a page cannot be read; checksum mismatches are warnings.
void readContainer2004(const uint8_t* data, size_t size, DwgSections& out);

}  // namespace dwg
