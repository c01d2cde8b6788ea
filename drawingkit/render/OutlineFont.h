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
  double descent() const override { return descent_; }
  bool outline() const override { return true; }
  const std::string& name() const override { return name_; }
  // The face's family name ("Liberation Sans").
  const std::string& family() const { return family_; }
  // Font units per em and the scale to the common units.
  double unitsPerEm() const { return unitsPerEm_; }
  double scale() const { return scale_; }

 private:
  OutlineFont() = default;

  void* face_ = nullptr;  // FT_Face
  std::string name_, family_;
  double unitsPerEm_ = 1000, scale_ = 1, descent_ = 0;
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;
};

}  // namespace render
