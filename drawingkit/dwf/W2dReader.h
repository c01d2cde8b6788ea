// The W2D graphics stream reader: the opcodes of a W2D stream (readable ASCII and binary
// forms, compressed runs included) turned into the primitives of a sheet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drawingkit/dwf/DwfSheet.h"

namespace dwf {

struct W2dOptions {
  // Colour numbers kept as such when the stream's colour map is the kit's standard one.
  bool preserveColorIndices = true;
  // Bytes that compressed runs of the stream may expand to, in all; decreased as used.
  size_t* expansionBudget = nullptr;
  // Pixels that decoded pictures may hold, in all; decreased as used. A picture past it
  // keeps its frame only.
  size_t* pixelBudget = nullptr;
  W2dCounts* counts = nullptr;
};

// Reads the stream into `sheet`. A stream that ends inside an opcode, holds a byte that is
// no opcode, a count its data cannot hold or a compressed run past the budget throws
// OdError; the primitives read before stay in the sheet.
void readW2d(const uint8_t* data, size_t size, SheetBuilder& sheet, const W2dOptions& options);

// True when `rgba` (256 entries 0xRRGGBBAA) matches the kit's standard colour table.
bool isStandardColorMap(const uint32_t* rgba, size_t count);

}  // namespace dwf
