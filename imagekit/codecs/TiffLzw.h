// LZW as TIFF stores it, written by our own encoder so that the strips of one page can be
// compressed on several threads at once (libtiff's encoder works through one handle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace cximage {

// Codes of 9 to 12 bits packed from the most significant bit: a clear code first and
// after every full table, the width growing one code early, an end code last.
class TiffLzwEncoder {
 public:
  TiffLzwEncoder();

  // The code stream of the `size` bytes at `data`, one whole strip; it stays valid until
  // the next call.
  std::span<const uint8_t> encode(const uint8_t* data, size_t size);

 private:
  void newTable();

  // The string table as an open-addressing hash from (prefix code, next byte) to code.
  // A slot's tag holds the key and the table generation that wrote it, so starting a
  // new table only moves the generation on instead of clearing the slots.
  static constexpr unsigned kSlotBits = 14;
  std::unique_ptr<uint32_t[]> m_tags;
  std::unique_ptr<uint16_t[]> m_codes;
  uint32_t m_generation = 0;
  // m_zeroRun[n]: the code of the string of n zeros in the current table.
  std::unique_ptr<uint16_t[]> m_zeroRun;
  std::vector<uint8_t> m_out;
};

// Horizontal differencing of a row of 8-bit samples: each sample minus the same sample of
// the pixel to its left, `samplesPerPixel` bytes before it; the first pixel as it is.
void horizontalDifference(uint8_t* dst, const uint8_t* src, size_t bytes, unsigned samplesPerPixel);

}  // namespace cximage
