#pragma once
// TrueType and OpenType fonts (and collections), read with freetype: each glyph's outline
// is flattened into rings that are filled, in the common font units (capital height 9).
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "drawingkit/render/TextFont.h"

namespace render {

class OutlineFont : public TextFont {
 public:
  // Opens face `index` of a font file; null when freetype cannot read it.
  static std::unique_ptr<OutlineFont> load(const std::string& path, int index = 0);
  ~OutlineFont() override;

  const Glyph* glyph(char32_t c) const override;
  double spaceAdvance() const override;
  double descent() const override { return m_descent; }
  bool outline() const override { return true; }
  const std::string& name() const override { return m_name; }
  // The face's family name ("Liberation Sans").
  const std::string& family() const { return m_family; }
  // Font units per em and the scale to the common units.
  double unitsPerEm() const { return m_unitsPerEm; }
  double scale() const { return m_scale; }

 private:
  OutlineFont() = default;

  void* m_face = nullptr;  // FT_Face
  std::string m_name, m_family;
  double m_unitsPerEm = 1000, m_scale = 1, m_descent = 0;
  mutable std::mutex m_mutex;
  mutable std::unordered_map<char32_t, std::unique_ptr<Glyph>> m_glyphs;
};

}  // namespace render
