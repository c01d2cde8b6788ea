#pragma once
// Text layout: TEXT strings with their control codes, and MTEXT content with its inline
// formatting, laid out into glyphs and lines in the entity's own plane (drawing units,
// x along the text, y up, origin at the insertion point).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drawingkit/render/Geometry.h"
#include "drawingkit/render/TextFont.h"

class OdDbDatabase;
class OdDbTextStyleTableRecord;

namespace render {

// A colour given in text: none (the entity's), a colour number or a true colour.
struct TextColour {
  int16_t index = -1;  // 1..255, 0 ByBlock, 256 ByLayer, -1 none
  int32_t bgr = -1;    // 0x00BBGGRR, or -1
};

struct PlacedGlyph {
  const Glyph* glyph = nullptr;
  double x = 0, y = 0;    // origin on the baseline, drawing units
  double sx = 1, sy = 1;  // font units to drawing units
  double shear = 0;       // tan of the oblique angle
  TextColour colour;
};

struct TextSegment {
  Vec2 a, b;
  TextColour colour;
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  std::vector<TextSegment> lines;  // underlines, overlines, strike-throughs, fraction bars
  Box2 frame;                      // the laid-out block (for masks), drawing units
};

// A TEXT string decoded: %%d, %%p, %%c, %%nnn, %%% to characters, \U+XXXX and
// \M+nXXXX escapes to code points; %%u and %%o toggle underline and overline for the
// characters that follow (bit 1 underline, bit 2 overline, in `flags`).
struct DecodedText {
  std::u32string text;
  std::vector<uint8_t> flags;
};
DecodedText decodeText(std::string_view raw);

// One line of TEXT in its style's chain: glyphs from x = 0 on the baseline, in font
// units (capital height 9), with underline and overline segments. Returns the ink width.
double layoutTextLine(const DecodedText& text, const FontChain& chain, TextLayout& out);

// MTEXT.
struct MTextParams {
  double height = 1;   // initial character height
  double width = 0;    // wrapping width, 0 for none
  int attachment = 1;  // 1 top left .. 9 bottom right
  double lineSpacingFactor = 1;
  bool exactSpacing = false;  // line spacing "exactly" (else "at least")
  double widthFactor = 1;     // of the style
  double oblique = 0;         // of the style, radians
  // Columns (type 0: none): width, gutter, the height at which text flows on, and the
  // heights of columns that have their own.
  int columnType = 0, columnCount = 0;
  double columnWidth = 0, columnGutter = 0, columnHeight = 0;
  std::vector<double> columnHeights;
};
void layoutMText(std::string_view raw, const MTextParams& params, const OdDbDatabase& db,
                 const OdDbTextStyleTableRecord* style, TextLayout& out);

// MTEXT content as plain lines: paragraph breaks split lines, formatting codes go,
// stacked fractions read "a/b".
std::vector<std::string> mtextLines(std::string_view raw);

}  // namespace render
