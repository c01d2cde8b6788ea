// Feeds arbitrary bytes to the SHX reader as a shape file, font, unicode font or big font
// (the first byte picks the signature), and runs every shape program it indexes, so that
// lengths, offsets, subshapes, stacks and arcs are all exercised on hostile input.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "drawingkit/render/ShxFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const signatures[] = {"AutoCAD-86 shapes 1.0\r\n\x1A",
                                           "AutoCAD-86 unifont 1.0\r\n\x1A",
                                           "AutoCAD-86 bigfont 1.0\r\n\x1A", ""};
  const std::string sig = signatures[data[0] & 3];
  std::vector<uint8_t> bytes(sig.begin(), sig.end());
  bytes.insert(bytes.end(), data + 1, data + size);
  try {
    auto font = render::ShxFont::parse(std::move(bytes), "gbcbig.shx");
    for (uint32_t n = 0; n < 512; ++n) font->shape(n);
    font->glyph(U'A');
    font->glyph(U'\u4E2D');
  } catch (const std::runtime_error&) {
  }
  return 0;
}
