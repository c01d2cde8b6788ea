#pragma once
// The 16-bit CRC that R13-R2000 files put after the header, the classes, the
// object map sections and every object.

#include <cstddef>
#include <cstdint>

namespace dwg {

uint16_t dwgCrc16(uint16_t seed, const uint8_t* data, size_t n);

}  // namespace dwg
