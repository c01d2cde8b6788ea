#pragma once
// Stroke fonts in the LFF format (one glyph per "[hex] char" block, each line a
// polyline of "x,y" vertices separated by ';', a vertex may carry ",A<bulge>" for an arc
// from the previous vertex, "C<hex>" copies another glyph). Glyphs are flattened to
// polylines in font units at load time; capital letters stand 9 units high.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawingkit/render/Geometry.h"

namespace render {

class StrokeFont {
 public:
  struct Glyph {
    std::vector<Vec2> points;      // font units
    std::vector<uint32_t> starts;  // first point of each stroke (or ring of an outline)
    double width = 0;              // extent of the strokes in x (0 for an empty glyph)
    double advance = 0;            // pen movement to the next glyph's origin
    bool filled = false;           // the rings are an outline to fill, not strokes
  };

  static constexpr double kCapHeight = 9.0;

  // Indexes LFF text (glyphs are flattened on first use); throws std::runtime_error when
  // it holds no glyph at all.
  static std::shared_ptr<const StrokeFont> parse(std::string_view text, std::string name);
  // Reads and parses a file; returns null when it cannot be read or parsed.
  static std::shared_ptr<const StrokeFont> load(const std::string& path);

  // The glyph of a character, or null. Pointers stay valid as long as the font lives.
  const Glyph* glyph(char32_t c) const;
  const std::string& name() const { return m_name; }
  double letterSpacing() const { return m_letterSpacing; }
  double wordSpacing() const { return m_wordSpacing; }
  double lineSpacingFactor() const { return m_lineSpacingFactor; }
  size_t glyphCount() const { return m_index.size(); }

 private:
  const Glyph* glyphLocked(char32_t c, int depth) const;

  std::string m_name;
  double m_letterSpacing = 3.0;
  double m_wordSpacing = 6.75;
  double m_lineSpacingFactor = 1.0;
  std::string m_text;
  std::unordered_map<char32_t, size_t> m_index;  // offset of each glyph's first line
  mutable std::mutex m_mutex;
  mutable std::unordered_map<char32_t, std::unique_ptr<Glyph>> m_glyphs;
};

// The stroke fonts that stand in for a drawing's fonts, from the system's LFF folder
// (or $CAD2TIFF_LFF_DIR when set). Loaded once per process and then shared.
class StrokeFontSet {
 public:
  static StrokeFontSet& instance();

  // The LFF font that matches a drawing font file name ("romans.shx" -> romans.lff;
  // "txt" -> standard), else the standard font; null only when no LFF font is found.
  const StrokeFont* fontFor(std::string_view fontFile);
  // A glyph for c from the font, else from the wide-coverage unicode font; null if none.
  const StrokeFont::Glyph* glyphFor(const StrokeFont* font, char32_t c);

 private:
  StrokeFontSet();
  const StrokeFont* loadNamed(const std::string& stem);

  std::string m_dir;
  std::unordered_map<std::string, std::shared_ptr<const StrokeFont>> m_fonts;
  std::shared_ptr<const StrokeFont> m_unicode;
  bool m_unicodeTried = false;
};

// UTF-8 to code points; invalid bytes become U+FFFD.
std::u32string decodeUtf8(std::string_view s);

}  // namespace render
