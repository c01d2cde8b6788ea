// Font resolution: a text style's font files found through the host services, TrueType
// names matched through fontconfig, missing SHX fonts replaced by stroke fonts, and the
// chain of fallback fonts behind every style.
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/render/OutlineFont.h"
#include "drawingkit/render/ShxFont.h"
#include "drawingkit/render/TextFont.h"

namespace render {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string baseName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string extensionOf(std::string_view file) {
  const std::string base = baseName(file);
  const size_t dot = base.rfind('.');
  return dot == std::string::npos ? std::string() : lower(base.substr(dot));
}

bool isOutlineName(std::string_view file) {
  const std::string ext = extensionOf(file);
  return ext == ".ttf" || ext == ".ttc" || ext == ".otf" || ext == ".otc";
}

// The family that a Windows font file holds, for the common files; fontconfig's aliases
// then find the metric-compatible font (Liberation for Arial, Times New Roman and Courier
// New) or the nearest family.
struct FileFamily {
  const char* stem;
  const char* family;
  bool bold, italic;
};
constexpr FileFamily kFileFamilies[] = {
    {"arial", "Arial", false, false},           {"arialbd", "Arial", true, false},
    {"ariali", "Arial", false, true},           {"arialbi", "Arial", true, true},
    {"arialn", "Arial Narrow", false, false},   {"ariblk", "Arial", true, false},
    {"times", "Times New Roman", false, false}, {"timesbd", "Times New Roman", true, false},
    {"timesi", "Times New Roman", false, true}, {"timesbi", "Times New Roman", true, true},
    {"cour", "Courier New", false, false},      {"courbd", "Courier New", true, false},
    {"couri", "Courier New", false, true},      {"calibri", "Calibri", false, false},
    {"cambria", "Cambria", false, false},       {"verdana", "Verdana", false, false},
    {"tahoma", "Tahoma", false, false},         {"comic", "Comic Sans MS", false, false},
    {"georgia", "Georgia", false, false},       {"isocpeur", "Arial Narrow", false, false},
    {"isocteur", "Arial Narrow", false, false}, {"consola", "Consolas", false, false},
    {"segoeui", "Segoe UI", false, false},
};

// Chinese, Japanese and Korean faces: drawn with the system's CJK font.
constexpr const char* kCjkStems[] = {"simsun",   "simhei",   "simkai",  "simfang", "simli",
                                     "simyou",   "msyh",     "msjh",    "mingliu", "kaiu",
                                     "msgothic", "msmincho", "meiryo",  "gulim",   "batang",
                                     "malgun",   "dotum",    "gungsuh", "fzstk",   "stsong"};
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

ExHostAppServices* servicesOf(const OdDbDatabase& db) {
  if (ExHostAppServices* s = db.appServices()) return s;
  // A database made without services (tools, tests) still finds fonts the same way.
  static OdSmartPtr<ExHostAppServices> own = OdRxObjectImpl<ExHostAppServices>::createObject();
  return own.get();
}

std::string findFontFile(const OdDbDatabase& db, const std::string& file,
                         OdFindFileHint hint = kFontFile) {
  if (file.empty()) return std::string();
  ExHostAppServices* services = servicesOf(db);
  const OdString found = services->findFile(OdString::fromUtf8(file), db.getFilename(), hint);
  return found.isEmpty() ? std::string() : found.toUtf8();
}

std::string folderOf(const OdString& path) {
  const std::string p = path.toUtf8();
  const size_t cut = p.find_last_of('/');
  return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

}  // namespace

const Glyph* LffTextFont::glyph(char32_t c) const { return m_font ? m_font->glyph(c) : nullptr; }

const std::string& LffTextFont::name() const {
  static const std::string none = "(no stroke font)";
  return m_font ? m_font->name() : none;
}

ChainGlyph FontChain::glyph(char32_t c) const {
  for (const TextFont* f : m_fonts)
    if (const Glyph* g = f->glyph(c)) return {g, f};
  std::call_once(m_fallbacksFound,
                 [this] { m_fallbacks = FontRegistry::instance().fallbacksFor(*this); });
  for (const TextFont* f : m_fallbacks)
    if (const Glyph* g = f->glyph(c)) return {g, f};
  return {};
}

std::string FontChain::describe() const {
  std::string out;
  for (const TextFont* f : m_fonts) {
    if (!out.empty()) out += " + ";
    out += f->name();
  }
  return out;
}

FontRegistry& FontRegistry::instance() {
  static FontRegistry registry;
  return registry;
}

const TextFont* FontRegistry::loadFile(const std::string& path, bool bigFont) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_files.find(path);
  if (it != m_files.end()) return it->second.get();
  std::unique_ptr<TextFont> font;
  uint8_t head[16] = {};
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
  }
  if (ShxFont::hasSignature(head, sizeof head)) {
    font = ShxFont::load(path);
    // A big font in the main font's place (or a main font in the big font's) still
    // draws what it can.
    (void)bigFont;
  } else {
    font = OutlineFont::load(path);
  }
  const TextFont* raw = font.get();
  m_files[path] = std::move(font);
  return raw;
}

const ShxFont* FontRegistry::shapeFile(const OdDbDatabase& db,
                                       const OdDbTextStyleTableRecord* style) {
  if (!style || style->fontFile.empty()) return nullptr;
  std::string path;
  if (extensionOf(style->fontFile).empty())
    path = findFontFile(db, style->fontFile + ".shx", kCompiledShapeFile);
  if (path.empty()) path = findFontFile(db, style->fontFile, kCompiledShapeFile);
  if (path.empty()) return nullptr;
  return dynamic_cast<const ShxFont*>(loadFile(path));
}

const TextFont* FontRegistry::systemFont(const std::string& family, bool bold, bool italic) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const std::string key = "fc:" + family + (bold ? ":bold" : "") + (italic ? ":italic" : "");
  auto it = m_fcMatches.find(key);
  if (it != m_fcMatches.end()) return it->second;
  const TextFont* found = nullptr;
  FcConfig* config = ExHostAppServices::systemFontConfig();
  FcPattern* pattern = config ? FcPatternCreate() : nullptr;
  if (pattern) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* file = nullptr;
      int index = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        const std::string path = reinterpret_cast<const char*>(file);
        const std::string fileKey = index ? path + "#" + std::to_string(index) : path;
        auto f = m_files.find(fileKey);
        if (f == m_files.end()) {
          m_files[fileKey] = OutlineFont::load(path, index);
          f = m_files.find(fileKey);
        }
        found = f->second.get();
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  // The match is remembered by family; the font itself is owned under its file's key.
  m_fcMatches[key] = found;
  return found;
}

namespace {

// An outline font whose wide characters stand as high as the text (a big font's
// measure); other characters keep the font's own size.
class BigFontStandIn : public TextFont {
 public:
  explicit BigFontStandIn(const TextFont* font) : m_font(font), m_name(font->name()) {
    // The height of a typical ideograph sets the scale.
    const Glyph* g = font->glyph(U'\u4E2D');
    double top = -1e300, bottom = 1e300;
    if (g)
      for (const Vec2& p : g->points) {
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
      }
    if (g && top > bottom) {
      m_factor = std::clamp(StrokeFont::kCapHeight / (top - bottom), 0.5, 2.0);
      m_lift = -bottom * m_factor;
    }
  }
  const Glyph* glyph(char32_t c) const override {
    const Glyph* g = m_font->glyph(c);
    if (!g || !isWideCharacter(c) || m_factor == 1.0) return g;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& scaled = m_glyphs[c];
    if (!scaled) {
      scaled = std::make_unique<Glyph>(*g);
      // Scaled, and raised to stand on the baseline as a big font's characters do.
      for (Vec2& p : scaled->points) p = Vec2{p.x * m_factor, p.y * m_factor + m_lift};
      scaled->width *= m_factor;
      scaled->advance *= m_factor;
    }
    return scaled.get();
  }
  double spaceAdvance() const override { return m_font->spaceAdvance(); }
  double descent() const override { return m_font->descent(); }
  bool outline() const override { return m_font->outline(); }
  const std::string& name() const override { return m_name; }

 private:
  const TextFont* m_font;
  std::string m_name;
  double m_factor = 1.0, m_lift = 0.0;
  mutable std::mutex m_mutex;
  mutable std::unordered_map<char32_t, std::unique_ptr<Glyph>> m_glyphs;
};

}  // namespace

const TextFont* FontRegistry::bigFontStandIn(const TextFont* font) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto& standIn = m_bigFontStandIns[font];
  if (!standIn) standIn = std::make_unique<BigFontStandIn>(font);
  return standIn.get();
}

const TextFont* FontRegistry::strokeStandIn(const std::string& fontFile) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const StrokeFont* stroke = StrokeFontSet::instance().fontFor(fontFile);
  for (const auto& s : m_standIns)
    if (static_cast<const LffTextFont*>(s.get())->font() == stroke) return s.get();
  m_standIns.push_back(std::make_unique<LffTextFont>(stroke));
  return m_standIns.back().get();
}

const FontChain& FontRegistry::buildChain(const OdDbDatabase& db, const std::string& fontFileIn,
                                          const std::string& bigFontFile,
                                          const std::string& familyIn, bool bold, bool italic) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const std::string key = fontFileIn + '\n' + bigFontFile + '\n' + familyIn + '\n' +
                          (bold ? "b" : "") + (italic ? "i" : "") + '\n' +
                          folderOf(db.getFilename());
  auto it = m_chains.find(key);
  if (it != m_chains.end()) return *it->second;
  auto chain = std::make_unique<FontChain>();

  std::string fontFile = fontFileIn;
  std::string family = familyIn;
  if (fontFile.empty() && family.empty()) fontFile = "txt";
  // TrueType: a TrueType file name; a family (that is not just the file's own name
  // again, as some programs write for SHX fonts); or a bare name of a common TrueType
  // face ("Arial").
  bool outline = isOutlineName(fontFile);
  if (!outline && extensionOf(fontFile).empty()) {
    const std::string stem = lower(baseName(fontFile));
    if (!family.empty()) outline = fontFile.empty() || lower(family) != stem;
    for (const FileFamily& f : kFileFamilies) outline = outline || stem == f.stem;
    for (const char* cjk : kCjkStems) outline = outline || stem == cjk;
  }

  // The style's own font: its file where the host services find it.
  const TextFont* main = nullptr;
  if (!fontFile.empty()) {
    std::string path;
    if (extensionOf(fontFile).empty()) path = findFontFile(db, fontFile + ".shx");
    if (path.empty()) path = findFontFile(db, fontFile);
    if (!path.empty()) main = loadFile(path);
  }
  if (!main && outline) {
    // A TrueType name, matched by fontconfig: the style's family, then the family that
    // the Windows file of that name holds, then a generic family by what the name tells.
    // A candidate counts when fontconfig finds that family or one of its metric twins
    // (Liberation for Arial...); the last one counts whatever it finds.
    std::string stem = lower(baseName(fontFile.empty() ? family : fontFile));
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
    struct Candidate {
      std::string family;
      bool bold, italic, known;
    };
    std::vector<Candidate> candidates;
    if (!family.empty()) candidates.push_back({family, bold, italic, false});
    for (const FileFamily& f : kFileFamilies)
      if (stem == f.stem) {
        // Fontconfig's metric twins stand for these families.
        const std::string fam = f.family;
        const bool twin = fam == "Arial" || fam == "Arial Narrow" || fam == "Times New Roman" ||
                          fam == "Courier New";
        candidates.push_back({fam, bold || f.bold, italic || f.italic, twin});
      }
    const std::string lowFamily = lower(family);
    for (const char* cjk : kCjkStems)
      if (stem.rfind(cjk, 0) == 0 || lowFamily.rfind(cjk, 0) == 0)
        candidates.insert(candidates.begin(), {kCjkFamily, bold, italic, true});
    std::string generic = "sans-serif";
    if (stem.find("mono") != std::string::npos || stem.find("code") != std::string::npos ||
        stem.find("cour") != std::string::npos || stem.find("consol") != std::string::npos)
      generic = "monospace";
    else if (stem.find("times") != std::string::npos || stem.find("serif") != std::string::npos ||
             stem.find("roman") != std::string::npos)
      generic = "serif";
    candidates.push_back({generic, bold, italic, true});
    for (size_t k = 0; k < candidates.size() && !main; ++k) {
      const Candidate& c = candidates[k];
      const TextFont* f = systemFont(c.family, c.bold, c.italic);
      const auto* o = dynamic_cast<const OutlineFont*>(f);
      const bool found = o && (c.known || lower(o->family()) == lower(c.family));
      if (found || (f && k + 1 == candidates.size())) main = f;
    }
  }
  if (!main) main = strokeStandIn(fontFile.empty() ? "txt" : fontFile);
  if (main) chain->m_fonts.push_back(main);

  if (!bigFontFile.empty()) {
    const std::string path = findFontFile(db, bigFontFile);
    if (!path.empty())
      if (const TextFont* big = loadFile(path, true)) chain->m_fonts.push_back(big);
  }
  chain->m_bold = bold;

  const FontChain& result = *chain;
  m_chains[key] = std::move(chain);
  return result;
}

std::vector<const TextFont*> FontRegistry::fallbacksFor(const FontChain& chain) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  std::vector<const TextFont*> out;
  auto add = [&](const TextFont* f) {
    if (f && std::find(chain.m_fonts.begin(), chain.m_fonts.end(), f) == chain.m_fonts.end() &&
        std::find(out.begin(), out.end(), f) == out.end())
      out.push_back(f);
  };
  // Behind an SHX or stroke font the CJK font stands for a big font, whose characters are
  // as high as the text: its wide characters are scaled to that height.
  const TextFont* main = chain.primary();
  const bool strokeMain = main && !main->outline();
  for (const char* fallback : {kCjkFamily, "DejaVu Sans"}) {
    const TextFont* f = systemFont(fallback, chain.m_bold, false);
    if (f && strokeMain && fallback == kCjkFamily) f = bigFontStandIn(f);
    add(f);
  }
  add(strokeStandIn("unicode"));
  return out;
}

const FontChain& FontRegistry::chainFor(const OdDbDatabase& db,
                                        const OdDbTextStyleTableRecord* style) {
  if (!style) return buildChain(db, "txt", std::string(), std::string(), false, false);
  return buildChain(db, style->fontFile, style->bigFontFile, style->fontFamily, false, false);
}

const FontChain& FontRegistry::chainForName(const OdDbDatabase& db, std::string_view fontFile,
                                            std::string_view bigFontFile, bool bold, bool italic) {
  const std::string file(fontFile);
  // A name without an extension that is not an SHX file is a family (MTEXT's \f code).
  if (extensionOf(file).empty() && findFontFile(db, file + ".shx").empty())
    return buildChain(db, std::string(), std::string(bigFontFile), file, bold, italic);
  return buildChain(db, file, std::string(bigFontFile), std::string(), bold, italic);
}

bool isWideCharacter(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace render
