#include "drawingkit/dwg/DwgCrc.h"

#include <array>

namespace dwg {

namespace {
// Reflected CRC-16 with polynomial 0xA001, built once.
constexpr std::array<uint16_t, 256> makeTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[n] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kTable = makeTable();
}  // namespace

uint16_t dwgCrc16(uint16_t seed, const uint8_t* data, size_t n) {
  uint16_t crc = seed;
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

}  // namespace dwg
