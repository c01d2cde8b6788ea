#pragma once
// The fonts that text is drawn with, behind one interface: the drawing's SHX fonts, its
// TrueType and OpenType fonts (filled outlines), and the stroke fonts that stand in for a
// missing SHX font. Every font hands out glyphs in one unit system, in which a capital
// letter stands StrokeFont::kCapHeight (9) units above the baseline, so that a text
// height H scales every font alike by H / 9.
//
// A text style resolves to a chain of fonts: its main font, its big font, then the
// system's wide-coverage fonts. A character that one font lacks is taken from the next,
// one character at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawingkit/render/StrokeFont.h"

class OdDbTextStyleTableRecord;
class OdDbDatabase;

namespace render {

using Glyph = StrokeFont::Glyph;
class ShxFont;

class TextFont {
 public:
  virtual ~TextFont() = default;
  // The glyph of a character, or null when the font lacks it. Pointers stay valid as
  // long as the font lives (fonts live for the process).
  virtual const Glyph* glyph(char32_t c) const = 0;
  // Pen movement of a blank.
  virtual double spaceAdvance() const = 0;
  // Depth of descenders below the baseline (positive).
  virtual double descent() const = 0;
  // True for fonts drawn as filled outlines.
  virtual bool outline() const { return false; }
  // Where the font came from: a file path, or the name of the stand-in.
  virtual const std::string& name() const = 0;
};

// The stroke fonts of the system's LFF folder as a TextFont.
class LffTextFont : public TextFont {
 public:
  explicit LffTextFont(const StrokeFont* font) : m_font(font) {}
  const Glyph* glyph(char32_t c) const override;
  double spaceAdvance() const override { return m_font ? m_font->wordSpacing() : 6.75; }
  double descent() const override { return 3.0; }
  const std::string& name() const override;
  const StrokeFont* font() const { return m_font; }

 private:
  const StrokeFont* m_font;
};

// One glyph of a chain with the font it came from.
struct ChainGlyph {
  const Glyph* glyph = nullptr;
  const TextFont* font = nullptr;
};

// The fonts of one text style, in the order characters are looked for.
class FontChain {
 public:
  // The main font: its blank, descent and line metrics are the style's.
  const TextFont* primary() const { return m_fonts.empty() ? nullptr : m_fonts.front(); }
  // The glyph of c from the first font of the chain that has it; glyph null when none has.
  ChainGlyph glyph(char32_t c) const;
  double spaceAdvance() const { return primary() ? primary()->spaceAdvance() : 6.75; }
  double descent() const { return primary() ? primary()->descent() : 3.0; }
  // Names of the fonts the style's own files resolved to (main font, then big font).
  std::string describe() const;

 private:
  friend class FontRegistry;
  std::vector<const TextFont*> m_fonts;  // the style's own fonts
  // The fallbacks, found on the first character that the own fonts lack: most texts
  // never need them, and finding them loads the system's font configuration.
  bool m_bold = false;
  mutable std::once_flag m_fallbacksFound;
  mutable std::vector<const TextFont*> m_fallbacks;
};

// Resolves styles and font names to chains; loads each font file once per process.
class FontRegistry {
 public:
  static FontRegistry& instance();

  // The chain of a text style of a drawing (style may be null: the standard font).
  // Font files are looked for through the drawing's host services (current folder, ACAD
  // folders, the drawing's folder, the system's fonts).
  const FontChain& chainFor(const OdDbDatabase& db, const OdDbTextStyleTableRecord* style);
  // The chain of a font named in text (MTEXT's \f and \F codes): a file name or a family.
  const FontChain& chainForName(const OdDbDatabase& db, std::string_view fontFile,
                                std::string_view bigFontFile, bool bold = false,
                                bool italic = false);

  // The SHX file of a text style that is a shape file (SHAPE entities, shapes of complex
  // linetypes), found as the style's fonts are; null when it is missing or no SHX file.
  const ShxFont* shapeFile(const OdDbDatabase& db, const OdDbTextStyleTableRecord* style);

  // A font file loaded by path (SHX or TrueType/OpenType); null when unreadable.
  const TextFont* loadFile(const std::string& path, bool bigFont = false);

 private:
  friend class FontChain;
  FontRegistry() = default;
  const FontChain& buildChain(const OdDbDatabase& db, const std::string& fontFile,
                              const std::string& bigFontFile, const std::string& family, bool bold,
                              bool italic);
  const TextFont* systemFont(const std::string& family, bool bold, bool italic);
  // The fallbacks of a chain, one character at a time: the CJK font, DejaVu Sans, the
  // stroke unicode font.
  std::vector<const TextFont*> fallbacksFor(const FontChain& chain);
  const TextFont* strokeStandIn(const std::string& fontFile);
  // The CJK font standing for a big font: wide characters at the text's height.
  const TextFont* bigFontStandIn(const TextFont* font);

  std::recursive_mutex m_mutex;
  std::unordered_map<std::string, std::unique_ptr<TextFont>> m_files;
  std::unordered_map<std::string, std::unique_ptr<FontChain>> m_chains;
  std::unordered_map<std::string, const TextFont*> m_fcMatches;
  std::vector<std::unique_ptr<TextFont>> m_standIns;
  std::unordered_map<const TextFont*, std::unique_ptr<TextFont>> m_bigFontStandIns;
};

// Whether a character is drawn one em wide in Chinese, Japanese and Korean text.
bool isWideCharacter(char32_t c);

}  // namespace render
