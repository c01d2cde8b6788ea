#include "drawingkit/dwg/DwgCrc.h"

#include <array>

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
}  // namespace

uint16_t dwgCrc16(uint16_t seed, const uint8_t* data, size_t n) {
  uint16_t crc = seed;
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

}  // namespace dwg
