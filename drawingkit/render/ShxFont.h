#pragma once
// Compiled shape files (SHX): shape files, fonts, unicode fonts and big fonts.
//
// A shape is a byte program drawn with a pen: a byte whose high nibble is not zero is a
// vector (length in the high nibble, one of 16 directions in the low one); bytes 0 to 14
// are special codes (end, pen down and up, scale divide and multiply, push and pop of the
// position, subshape, one or many x-y displacements, octant and fractional arcs, one or
// many bulge arcs, and "next command for vertical text only"). Glyphs are flattened to
// strokes in the common font units (capital height 9 units) when first asked for.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawingkit/render/TextFont.h"

namespace render {

class ShxFont : public TextFont {
 public:
  enum class Kind { Shapes, Font, Unifont, BigFont };

  // Parses the bytes of an SHX file; throws std::runtime_error when they are not one.
  static std::unique_ptr<ShxFont> parse(std::vector<uint8_t> bytes, std::string name);
  // Whether bytes begin with the signature of compiled shape files.
  static bool hasSignature(const uint8_t* bytes, size_t size);
  // Reads and parses a file; null when it cannot be read or is not an SHX file.
  static std::unique_ptr<ShxFont> load(const std::string& path);

  Kind kind() const { return m_kind; }
  // Height of capitals above the baseline and depth below it, in shape units.
  double above() const { return m_above; }
  double below() const { return m_below; }
  size_t shapeCount() const { return m_index.size(); }

  // The glyph of a character: a unicode code point for fonts and unicode fonts (with
  // the degree, plus-minus and diameter signs of the classic fonts' codes 127 to 129),
  // converted to the font's double-byte code page for big fonts.
  const Glyph* glyph(char32_t c) const override;
  // A shape by its number, in the common font units.
  const Glyph* shape(uint32_t number) const;
  // The number of the shape of that name (names compare without regard to case); 0 when
  // the file has none.
  uint32_t shapeNumber(std::string_view name) const;
  // Drawing units per glyph unit of a shape drawn at size 1: a shape file's vector of
  // length 1 spans the size, a font's capital height does.
  double shapeUnit() const {
    return m_kind == Kind::Shapes ? 1.0 / unit() : 1.0 / StrokeFont::kCapHeight;
  }
  double spaceAdvance() const override;
  double descent() const override { return m_below * unit(); }
  const std::string& name() const override { return m_name; }

 private:
  ShxFont() = default;
  double unit() const { return m_above > 0 ? StrokeFont::kCapHeight / m_above : 1.0; }
  const Glyph* shapeLocked(uint32_t number) const;
  struct Pen;
  void run(uint32_t number, Pen& pen, int depth) const;

  struct Span {
    uint32_t offset, length;  // the shape's bytes after its name
  };
  Kind m_kind = Kind::Shapes;
  std::string m_name;
  std::vector<uint8_t> m_bytes;
  std::unordered_map<uint32_t, Span> m_index;
  std::unordered_map<std::string, uint32_t> m_names;  // upper-case name to number
  double m_above = 0, m_below = 0;
  std::string m_codePage;  // big fonts: the iconv name of their double-byte encoding
  mutable std::mutex m_mutex;
  mutable std::unordered_map<uint32_t, std::unique_ptr<Glyph>> m_glyphs;
  mutable std::unordered_map<char32_t, uint32_t> m_codes;  // big fonts: unicode to code
};

}  // namespace render
