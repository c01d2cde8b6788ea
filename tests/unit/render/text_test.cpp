// Fonts and text on the page: SHX programs read into strokes, TrueType rows filled with
// their font's advances, MTEXT wrapping and stacks, and mixed Latin, Chinese and Korean
// text drawn from the fallback chain. Rendered pages are read back pixel by pixel.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PageFixture.h"
#include "drawingkit/dxf/DxfReader.h"
#include "drawingkit/render/OutlineFont.h"
#include "drawingkit/render/ShxFont.h"
#include "support/Samples.h"

using render::Box2;
using render::Vec2;

namespace {

// ---- SHX fixtures ----

struct ShapeDef {
  uint16_t number;
  std::string name;
  std::vector<uint8_t> program;  // ends with 0
};

void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A compiled shape file ("shapes 1.0"); shape 0, when given, makes it a font.
std::vector<uint8_t> shapesFile(const std::vector<ShapeDef>& shapes) {
  const std::string sig = "AutoCAD-86 shapes 1.0\r\n\x1A";
  std::vector<uint8_t> out(sig.begin(), sig.end());
  put16(out, shapes.front().number);
  put16(out, shapes.back().number);
  put16(out, static_cast<unsigned>(shapes.size()));
  for (const ShapeDef& s : shapes) {
    put16(out, s.number);
    put16(out, static_cast<unsigned>(s.name.size() + 1 + s.program.size()));
  }
  for (const ShapeDef& s : shapes) {
    out.insert(out.end(), s.name.begin(), s.name.end());
    out.push_back(0);
    out.insert(out.end(), s.program.begin(), s.program.end());
  }
  return out;
}

using Strokes = std::vector<std::vector<Vec2>>;

Strokes strokesOf(const render::Glyph& g) {
  Strokes out;
  for (size_t s = 0; s < g.starts.size(); ++s) {
    const size_t end = s + 1 < g.starts.size() ? g.starts[s + 1] : g.points.size();
    out.emplace_back(g.points.begin() + g.starts[s], g.points.begin() + static_cast<long>(end));
  }
  return out;
}

// ---- Pages ----

struct Drawing : PageFixture {
  OdDbTextStyleTableRecord* standard() { return db->findTextStyle("Standard"); }
  DbText* text(const std::string& s, double height) {
    auto t = std::make_unique<DbText>();
    t->text = s;
    t->height = height;
    t->style = standard();
    return add(std::move(t));
  }
};

bool ink(const render::BgrRaster& r, int x, int y) {
  return (r.pixelFromTop(x, y) & 0xFFFFFF) != 0xFFFFFF;
}

// Ink bounding box of a page region, in pixels (empty when nothing is inked).
Box2 inkBox(const render::BgrRaster& r, int x0, int y0, int x1, int y1) {
  Box2 b;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (ink(r, x, y)) b.add(Vec2{double(x), double(y)});
  return b;
}

TEST(ShxFont, StrokeEndpointsLandWhereTheProgramSays) {
  // Each program draws from (0,0) with the pen down; the expected strokes in shape units.
  struct Case {
    const char* what;
    std::vector<uint8_t> program;
    Strokes strokes;
    double advance;
  } cases[] = {
      {"vectors in the 16 directions, pen up and down",
       {0x40, 0x24, 0x02, 0x13, 0x01, 0x2A, 0x00},
       {{{0, 0}, {4, 0}, {4, 2}}, {{4.5, 3}, {2.5, 1}}},
       2.5},
      {"scale multiplied and divided",
       {0x04, 0x03, 0x10, 0x03, 0x06, 0x14, 0x00},
       {{{0, 0}, {3, 0}, {3, 0.5}}},
       3},
      {"x-y displacements, one and many",
       {0x08, 5, static_cast<uint8_t>(-3), 0x09, 1, 1, static_cast<uint8_t>(-2), 0, 0, 0, 0x00},
       {{{0, 0}, {5, -3}, {6, -2}, {4, -2}}},
       4},
      {"push and pop of the position",
       {0x02, 0x20, 0x05, 0x01, 0x24, 0x06, 0x40, 0x00},
       {{{2, 0}, {2, 2}}, {{2, 0}, {6, 0}}},
       6},
      {"octant arc: radius 2, from octant 0 through two octants",
       {0x0A, 2, 0x02, 0x00},
       {{{0, 0}, {-2, 2}}},
       -2},
      {"clockwise octant arc: a half circle from octant 2",
       {0x0A, 3, static_cast<uint8_t>(-0x24), 0x00},
       {{{0, 0}, {0, -6}}},
       0},
      {"bulge arc: a half circle to (4, 0)", {0x0C, 4, 0, 127, 0x00}, {{{0, 0}, {4, 0}}}, 4},
      {"vertical-only command skipped in horizontal text",
       {0x0E, 0x08, 50, 50, 0x40, 0x00},
       {{{0, 0}, {4, 0}}},
       4},
      {"subshape drawn where the pen is",
       {0x20, 0x07, 2, 0x10, 0x00},
       {{{0, 0}, {2, 0}, {2, 3}, {3, 3}}},
       3},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = shapesFile({{1, "S", c.program}, {2, "SUB", {0x34, 0x00}}});
    auto font = render::ShxFont::parse(bytes, "fixture");
    ASSERT_TRUE(font) << c.what;
    EXPECT_EQ(font->kind(), render::ShxFont::Kind::Shapes);
    const render::Glyph* g = font->shape(1);
    ASSERT_NE(g, nullptr) << c.what;
    const Strokes got = strokesOf(*g);
    ASSERT_EQ(got.size(), c.strokes.size()) << c.what;
    for (size_t s = 0; s < got.size(); ++s) {
      ASSERT_GE(got[s].size(), 2u) << c.what;
      // First and last points of each stroke, and every listed point when the stroke is
      // straight (arcs add points between their ends).
      EXPECT_NEAR(got[s].front().x, c.strokes[s].front().x, 1e-9) << c.what;
      EXPECT_NEAR(got[s].front().y, c.strokes[s].front().y, 1e-9) << c.what;
      EXPECT_NEAR(got[s].back().x, c.strokes[s].back().x, 1e-9) << c.what;
      EXPECT_NEAR(got[s].back().y, c.strokes[s].back().y, 1e-9) << c.what;
      if (got[s].size() == c.strokes[s].size()) {
        for (size_t k = 0; k < got[s].size(); ++k) {
          EXPECT_NEAR(got[s][k].x, c.strokes[s][k].x, 1e-9) << c.what << " point " << k;
          EXPECT_NEAR(got[s][k].y, c.strokes[s][k].y, 1e-9) << c.what << " point " << k;
        }
      }
    }
    EXPECT_NEAR(g->advance, c.advance, 1e-9) << c.what;
  }
  // The arcs pass through their middles: the octant arc's 45-degree point, and the
  // counter-clockwise half circle from (0,0) to (4,0) its lowest point (2,-2).
  auto lowest = [](const render::Glyph& g) {
    Vec2 low{0, 1e9};
    for (const Vec2& p : g.points)
      if (p.y < low.y) low = p;
    return low;
  };
  auto arcs = render::ShxFont::parse(
      shapesFile({{1, "O", {0x0A, 2, 0x02, 0}}, {2, "B", {0x0C, 4, 0, 127, 0}}}), "arcs");
  double nearMid = 1e9;
  for (const Vec2& p : arcs->shape(1)->points)
    nearMid = std::min(nearMid, std::hypot(p.x - (-2 + std::sqrt(2.0)), p.y - std::sqrt(2.0)));
  EXPECT_LT(nearMid, 0.05);
  const Vec2 low = lowest(*arcs->shape(2));
  EXPECT_NEAR(low.y, -2, 0.01);
  for (const Vec2& p : arcs->shape(2)->points) EXPECT_NEAR(std::hypot(p.x - 2, p.y), 2, 1e-9);
}

TEST(ShxFont, FontsScaleToTheirCapitalHeightAndRefuseBadBytes) {
  // A font: shape 0 holds the name, 6 units above the baseline, 2 below.
  const std::vector<uint8_t> bytes = shapesFile({{0, "tiny", {6, 2, 0, 0}},
                                                 {'A', "A", {0x64, 0x02, 0x3C, 0x00}},
                                                 {'D', "D", {0x08, 1, 2, 0x00}}});
  auto font = render::ShxFont::parse(bytes, "tiny");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->kind(), render::ShxFont::Kind::Font);
  const render::Glyph* a = font->glyph(U'A');
  ASSERT_NE(a, nullptr);
  // 6 shape units make a capital: 9 font units.
  EXPECT_NEAR(a->points.back().y, 9, 1e-9);
  EXPECT_NEAR(a->advance, 0, 1e-9);
  EXPECT_NEAR(font->descent(), 3, 1e-9);
  EXPECT_EQ(font->glyph(U'Z'), nullptr);
  // Cut bytes: a cut signature or index is refused; a cut shape is left out, the
  // shapes before it stay.
  auto cut = [&](size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n));
  };
  EXPECT_THROW(render::ShxFont::parse(cut(10), "cut"), std::runtime_error);
  EXPECT_THROW(render::ShxFont::parse(cut(30), "cut"), std::runtime_error);
  auto partial = render::ShxFont::parse(cut(bytes.size() - 3), "cut");
  EXPECT_NE(partial->glyph(U'A'), nullptr);
  EXPECT_EQ(partial->glyph(U'D'), nullptr);
  EXPECT_THROW(render::ShxFont::parse({'P', 'K', 3, 4}, "zip"), std::runtime_error);
}

TEST(ShxFont, BigFontShapesAreFoundByTheirDoubleByteCode) {
  // A Chinese big font (its name tells the code page): the font information, and one
  // shape at the GBK code of U+4E2D, D6D0.
  const std::string sig = "AutoCAD-86 bigfont 1.0\r\n\x1A";
  std::vector<uint8_t> b(sig.begin(), sig.end());
  put16(b, 3);  // index entries
  put16(b, 1);  // escape ranges
  put16(b, 0x81);
  put16(b, 0xFE);
  const std::vector<uint8_t> info = {'g', 'b', 0, 8, 0, 0, 8, 0};
  const std::vector<uint8_t> shape = {0, 0x84, 0x02, 0x80, 0x01, 0x88, 0x00};  // up 8, over, back
  const size_t data = b.size() + 3 * 8;
  auto entry = [&](unsigned code, size_t length, size_t offset) {
    put16(b, code);
    put16(b, static_cast<unsigned>(length));
    put16(b, static_cast<unsigned>(offset & 0xFFFF));
    put16(b, static_cast<unsigned>(offset >> 16));
  };
  entry(0, info.size(), data);
  entry(0xD6D0, shape.size(), data + info.size());
  entry(0, 0, 0);  // an empty slot
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), shape.begin(), shape.end());
  auto font = render::ShxFont::parse(b, "/fonts/gbcbig.shx");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->kind(), render::ShxFont::Kind::BigFont);
  const render::Glyph* g = font->glyph(U'\u4E2D');
  ASSERT_NE(g, nullptr);
  const Strokes s = strokesOf(*g);
  ASSERT_EQ(s.size(), 2u);
  // 8 shape units are the font's height: 9 font units.
  EXPECT_NEAR(s[0].back().y, 9, 1e-9);
  EXPECT_NEAR(s[1].front().x, 9, 1e-9);
  EXPECT_NEAR(s[1].back().x, 0, 1e-9);
  EXPECT_EQ(font->glyph(U'A'), nullptr);       // single bytes are the main font's
  EXPECT_EQ(font->glyph(U'\u6587'), nullptr);  // a code the font does not hold
  // An offset past the end is not read: without that shape the font holds none.
  std::vector<uint8_t> bad = b;
  bad[sig.size() + 8 + 8 + 7] = 0xFF;
  EXPECT_THROW(render::ShxFont::parse(bad, "/fonts/gbcbig.shx"), std::runtime_error);
}

TEST(ShxFont, RealUnicodeFontAndShapeFile) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const std::filesystem::path root = testsupport::samplesFolder();
  auto iso = render::ShxFont::load((root / "stroke-fonts/iso3098.shx").string());
  ASSERT_TRUE(iso);
  EXPECT_EQ(iso->kind(), render::ShxFont::Kind::Unifont);
  EXPECT_EQ(iso->above(), 32);
  // "A" in its source: up to (7,4), then (17,32) and (26,4); the bar from (10,12) to
  // (23,12); the pen ends at (24,0). In font units: times 9/32.
  const render::Glyph* a = iso->glyph(U'A');
  ASSERT_NE(a, nullptr);
  const Strokes s = strokesOf(*a);
  ASSERT_EQ(s.size(), 2u);
  const double u = 9.0 / 32;
  const Vec2 want[] = {{7, 4}, {17, 32}, {26, 4}};
  ASSERT_EQ(s[0].size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s[0][k].x, want[k].x * u, 1e-9);
    EXPECT_NEAR(s[0][k].y, want[k].y * u, 1e-9);
  }
  EXPECT_NEAR(s[1].front().x, 10 * u, 1e-9);
  EXPECT_NEAR(s[1].back().x, 23 * u, 1e-9);
  EXPECT_NEAR(s[1].back().y, 12 * u, 1e-9);
  EXPECT_NEAR(a->advance, 24 * u, 1e-9);

  auto shapes = render::ShxFont::load((root / "acadsharp/test_shape.shx").string());
  ASSERT_TRUE(shapes);
  EXPECT_EQ(shapes->kind(), render::ShxFont::Kind::Shapes);
  const render::Glyph* shape = shapes->shape(1);
  ASSERT_NE(shape, nullptr);
  // One stroke for each pen-down of its source that is followed by a move (17 of 18).
  EXPECT_EQ(shape->starts.size(), 17u);
}

TEST(TextFonts, StyleFontsAreFoundBesideTheDrawingElseStandInsOfTheSameKind) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("cad2tiff_fonts_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<uint8_t> bytes = shapesFile({{0, "mine", {9, 3, 0, 0}}, {'A', "A", {0x94, 0}}});
  std::ofstream(dir / "MINE.SHX", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  Drawing d;
  d.db->setFilename(OdString::fromUtf8((dir / "plan.dxf").string()));
  struct Case {
    const char* fontFile;
    const char* family;    // the TrueType family a style may record beside its file
    const char* wantName;  // a part of the resolved main font's name
    bool outline;
  } cases[] = {
      {"mine.shx", "", "MINE.SHX", false},         // beside the drawing, any letter case
      {"C:\\Fonts\\mine", "", "MINE.SHX", false},  // a Windows path without extension
      {"romans.shx", "", "romans", false},         // missing SHX: the stroke font of that name
      {"txt", "txt", "standard", false},           // a "family" that only repeats the file
      {"arial.ttf", "", "Liberation", true},       // missing TrueType: its metric twin
      {"", "Arial", "Liberation", true},           // a family alone
      {"Arial", "", "Liberation", true},           // a bare TrueType face name
      {"simsun.ttc", "", "wqy", true},             // Chinese faces: the CJK font
  };
  for (const Case& c : cases) {
    d.standard()->fontFile = c.fontFile;
    d.standard()->fontFamily = c.family;
    const render::FontChain& chain = render::FontRegistry::instance().chainFor(*d.db, d.standard());
    ASSERT_NE(chain.primary(), nullptr) << c.fontFile;
    const std::string name = chain.primary()->name();
    if (std::string(c.wantName) == "Liberation" && name.find("Liberation") == std::string::npos &&
        !fs::exists("/usr/share/fonts/truetype/liberation2")) {
      continue;  // fonts-liberation2 is not installed here
    }
    EXPECT_NE(name.find(c.wantName), std::string::npos) << c.fontFile << " -> " << name;
    EXPECT_EQ(chain.primary()->outline(), c.outline) << c.fontFile;
  }
  fs::remove_all(dir);
}

TEST(TextOnPage, TrueTypeRowIsFilledWithItsFontsAdvances) {
  Drawing d;
  d.standard()->fontFile = "arial.ttf";
  const render::FontChain& chain = render::FontRegistry::instance().chainFor(*d.db, d.standard());
  ASSERT_TRUE(chain.primary() && chain.primary()->outline());
  const std::string path = chain.primary()->name();

  // The font's own metrics, read here with freetype: capital height and advances.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_TRUE(os2 && os2->sCapHeight > 0);
  const double cap = os2->sCapHeight;
  auto metrics = [&](char c, double& adv, double& xMax, double& left) {
    ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE), 0);
    adv = face->glyph->metrics.horiAdvance;
    left = face->glyph->metrics.horiBearingX;
    xMax = left + face->glyph->metrics.width;
  };
  double advH, xMaxH, leftH, advI, xMaxI, leftI;
  metrics('H', advH, xMaxH, leftH);
  metrics('I', advI, xMaxI, leftI);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  // "HIH" 40 units high at 2 pixels per unit: capitals 80 pixels high.
  const double h = 40, px = 2;
  DbText* t = d.text("HIH", h);
  t->position = {10, 10, 0};
  const render::BgrRaster page = d.page(600, 200, px);
  const Box2 b = inkBox(page, 0, 0, 600, 200);
  ASSERT_FALSE(b.empty());
  const double unit = h / cap * px;  // pixels per font unit
  EXPECT_NEAR(b.maxY - b.minY + 1, cap * unit, 2.0);
  EXPECT_NEAR(b.minX, 10 * px + leftH * unit, 1.5);
  EXPECT_NEAR(b.maxX + 1, 10 * px + (advH + advI + xMaxH) * unit, 2.0);
  // Filled, not outlined: the middle of the first H's left stem is inked across its
  // whole width, and the stem is several pixels wide.
  const int row = static_cast<int>((b.minY + b.maxY) / 2 - 20);
  int run = 0;
  for (int x = static_cast<int>(b.minX); ink(page, x, row); ++x) ++run;
  EXPECT_GE(run, 5);
  EXPECT_LE(run, 20);
  EXPECT_NEAR(b.maxY + 1, 200 - 10 * px, 1.5);  // standing on the baseline
}

TEST(TextOnPage, LatinChineseAndKoreanInOneStyleEachInACellWithInk) {
  Drawing d;
  d.standard()->fontFile = "txt";
  d.standard()->bigFontFile = "gbcbig.shx";  // not on this machine: the CJK fallback
  const std::u32string text = U"Ab\u4E2D\u6587\uD55C\uAD6D9";
  const render::FontChain& chain = render::FontRegistry::instance().chainFor(*d.db, d.standard());
  // Every character comes from some font of the chain; the Chinese ones not from the
  // stroke font, whose few CJK strokes are not readable text.
  for (char32_t c : text) ASSERT_NE(chain.glyph(c).glyph, nullptr) << std::hex << uint32_t(c);
  EXPECT_TRUE(chain.glyph(U'\u4E2D').font->outline());
  const std::string utf8 =
      "Ab\xE4\xB8\xAD\xE6\x96\x87\xED\x95\x9C\xEA\xB5\xAD"
      "9";
  const double h = 30, px = 2;
  DbText* t = d.text(utf8, h);
  t->position = {10, 20, 0};
  const render::BgrRaster page = d.page(900, 200, px);

  // Cells from the pen advances along the row; each must hold ink of its own.
  render::TextLayout layout;
  const double w = render::layoutTextLine(render::decodeText(utf8), chain, layout);
  ASSERT_EQ(layout.glyphs.size(), text.size());
  const double unit = h / 9 * px;
  const int top = static_cast<int>(200 - (20 + h * 1.4) * px),
            bottom = static_cast<int>(200 - (20 - h * 0.4) * px);
  for (size_t i = 0; i < layout.glyphs.size(); ++i) {
    const double x0 = 10 * px + layout.glyphs[i].x * unit;
    const double x1 =
        i + 1 < layout.glyphs.size() ? 10 * px + layout.glyphs[i + 1].x * unit : 10 * px + w * unit;
    ASSERT_GT(x1 - x0, 0.3 * h * px) << "cell " << i;  // no glyph squeezed onto another
    const Box2 cell = inkBox(page, static_cast<int>(x0) + 1, std::max(0, top),
                             static_cast<int>(x1) - 1, std::min(200, bottom));
    EXPECT_FALSE(cell.empty()) << "no ink for character " << i;
    if (render::isWideCharacter(text[i])) {
      // A wide character stands on the baseline as high as the text, as a big font's
      // characters do.
      EXPECT_NEAR(cell.maxY - cell.minY + 1, h * px, 0.1 * h * px) << "character " << i;
      EXPECT_NEAR(cell.maxY + 1, 200 - 20 * px, 3) << "character " << i;
    }
  }
}

TEST(TextOnPage, MTextWrapsAtItsWidthAndDrawsAStack) {
  Drawing d;
  // Three words of "HH" in a column that holds one: three lines.
  auto m = std::make_unique<DbMText>();
  m->text = "HH HH HH\\S1/2;";
  m->height = 10;
  m->width = 30;
  m->location = {10, 90, 0};
  m->style = d.standard();
  d.add(std::move(m));
  const render::BgrRaster page = d.page(200, 200, 2);
  // Each line's ink: capitals from the baseline up 10 units; lines 5/3 * 10 apart.
  for (int line = 0; line < 3; ++line) {
    const double baseline = 90 - 10 - line * 50.0 / 3;
    const int yTop = static_cast<int>(200 - (baseline + 10) * 2),
              yBottom = static_cast<int>(200 - baseline * 2);
    const Box2 b = inkBox(page, 0, yTop + 2, 200, yBottom - 2);
    ASSERT_FALSE(b.empty()) << "line " << line;
    EXPECT_NEAR(b.minX, 20, 1.5) << "line " << line;
    EXPECT_LE(b.maxX, 2 * (10 + 30)) << "line " << line;
  }
  // The stack follows the last "HH" on the third line: a numerator above a bar above a
  // denominator, to the right of the line's capitals.
  const double baseline = 90 - 10 - 2 * 50.0 / 3;
  const Box2 stack = inkBox(page, 2 * (10 + 19), 0, 2 * (10 + 30), 200);
  ASSERT_FALSE(stack.empty());
  EXPECT_LT(stack.minY, 200 - (baseline + 10) * 2 + 4);  // numerator rises to the capitals
  EXPECT_GT(stack.maxY, 200 - baseline * 2 + 2);         // denominator goes below the baseline
  // The bar: one row inked across the stack's width.
  bool bar = false;
  for (int y = static_cast<int>(stack.minY); y <= stack.maxY && !bar; ++y) {
    int best = 0, run = 0;
    for (int x = static_cast<int>(stack.minX); x <= stack.maxX; ++x) {
      run = ink(page, x, y) ? run + 1 : 0;
      best = std::max(best, run);
    }
    bar = best >= (stack.maxX - stack.minX) * 0.8;
  }
  EXPECT_TRUE(bar);
}

}  // namespace

namespace {

TEST(TextLayout, MTextInlineCodesChangeTheLookOfWhatFollows) {
  Drawing d;
  render::MTextParams params;
  params.height = 9;  // one font unit per drawing unit
  render::TextLayout plain;
  render::layoutMText("HH", params, *d.db, d.standard(), plain);
  ASSERT_EQ(plain.glyphs.size(), 2u);
  const double advance = plain.glyphs[1].x - plain.glyphs[0].x;
  ASSERT_GT(advance, 0);
  struct Case {
    const char* raw;
    size_t glyphs;
    double secondX;     // in advances of the plain text, < 0 when not checked
    double lastScaleY;  // sy of the last glyph
    double lastShear;
    int16_t lastIndex;  // colour number of the last glyph
    int32_t lastBgr;
    size_t lines;  // decoration segments
  } cases[] = {
      {"\\W2;HH", 2, 2, 1, 0, -1, -1, 0},
      {"\\T2;HH", 2, 2, 1, 0, -1, -1, 0},
      {"\\H2x;HH", 2, 2, 2, 0, -1, -1, 0},
      {"{\\H2x;H}H", 2, 2, 1, 0, -1, -1, 0},  // the group ends the change
      {"\\Q45;HH", 2, 1, 1, 1, -1, -1, 0},
      {"\\C1;HH", 2, 1, 1, 0, 1, -1, 0},
      {"\\c255;HH", 2, 1, 1, 0, -1, 255, 0},
      {"\\LHH\\l", 2, 1, 1, 0, -1, -1, 1},    // one underline under both
      {"\\L\\OHH", 2, 1, 1, 0, -1, -1, 2},    // and an overline
      {"\\KH\\kH", 2, 1, 1, 0, -1, -1, 1},    // strike-through of the first only
      {"H\\PH", 2, 0, 1, 0, -1, -1, 0},       // second line starts at the left again
      {"\\S1/2;", 2, -1, 0.7, 0, -1, -1, 1},  // stack: two small glyphs and a bar
      {"\\U+0048\\U+0048", 2, 1, 1, 0, -1, -1, 0},
  };
  for (const Case& c : cases) {
    render::TextLayout out;
    render::layoutMText(c.raw, params, *d.db, d.standard(), out);
    ASSERT_EQ(out.glyphs.size(), c.glyphs) << c.raw;
    if (c.secondX >= 0) {
      EXPECT_NEAR(out.glyphs[1].x - out.glyphs[0].x, c.secondX * advance, 1e-9) << c.raw;
    }
    const render::PlacedGlyph& last = out.glyphs.back();
    EXPECT_NEAR(last.sy, c.lastScaleY, 1e-9) << c.raw;
    EXPECT_NEAR(last.shear, c.lastShear, 1e-9) << c.raw;
    EXPECT_EQ(last.colour.index, c.lastIndex) << c.raw;
    EXPECT_EQ(last.colour.bgr, c.lastBgr) << c.raw;
    EXPECT_EQ(out.lines.size(), c.lines) << c.raw;
  }
  // Line spacing: "at least" makes room for a taller line, "exactly" keeps 5/3 of the
  // text height between baselines.
  for (bool exact : {false, true}) {
    render::MTextParams p = params;
    p.exactSpacing = exact;
    render::TextLayout out;
    render::layoutMText("H\\P{\\H2x;H}", p, *d.db, d.standard(), out);
    ASSERT_EQ(out.glyphs.size(), 2u);
    EXPECT_NEAR(out.glyphs[0].y - out.glyphs[1].y, 5.0 / 3.0 * 9 * (exact ? 1 : 2), 1e-9) << exact;
  }
  // \f switches the font: a TrueType family draws filled outlines.
  render::TextLayout out;
  render::layoutMText("H{\\fArial|b1|i0;H}H", params, *d.db, d.standard(), out);
  ASSERT_EQ(out.glyphs.size(), 3u);
  EXPECT_FALSE(out.glyphs[0].glyph->filled);
  EXPECT_TRUE(out.glyphs[1].glyph->filled);
  EXPECT_FALSE(out.glyphs[2].glyph->filled);
}

TEST(TextOnPage, MTextFlowsIntoItsNextColumnAtTheColumnHeight) {
  // Two static columns 20 wide, 5 apart, 30 high: two lines of 10-unit text fit in one
  // (baselines 10 and 26.7 below the top), the third and fourth go to the second column.
  Drawing d;
  auto m = std::make_unique<DbMText>();
  m->text = "HH\\PHH\\PHH\\PHH";
  m->height = 10;
  m->location = {10, 90, 0};
  m->style = d.standard();
  m->columnType = 1;
  m->columnCount = 2;
  m->columnWidth = 20;
  m->columnGutter = 5;
  m->columnHeight = 30;
  d.add(std::move(m));
  const render::BgrRaster page = d.page(200, 200, 2);
  auto rowsInk = [&](double x0, double x1, double yTop, double yBottom) {  // world units
    return inkBox(page, static_cast<int>(2 * x0), static_cast<int>(200 - 2 * yTop),
                  static_cast<int>(2 * x1), static_cast<int>(200 - 2 * yBottom));
  };
  const Box2 first = rowsInk(0, 34, 95, 0), second = rowsInk(34, 100, 95, 0);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NEAR(second.minX, 2 * (10 + 25), 1.5);  // the second column's left edge
  EXPECT_NEAR(first.maxY, second.maxY, 1.0);     // both end on their second baseline
  EXPECT_NEAR(first.maxY, 200 - 2 * (90 - 10 - 50.0 / 3), 1.5);
  EXPECT_TRUE(rowsInk(0, 100, 90 - 31, 0).empty());  // nothing below the column height
}

TEST(TextOnPage, ModelPageFramesTheTextOutlinesWithoutTouchingTheEdge) {
  // Text alone on the model page: a TrueType row with descenders, and a rotated SHX
  // stand-in row; the page is fitted to their outlines.
  struct Case {
    const char* font;
    double rotation;
  } cases[] = {{"arial.ttf", 0.0}, {"arial.ttf", 0.5}, {"romans.shx", -0.3}};
  for (const Case& c : cases) {
    Drawing d;
    d.standard()->fontFile = c.font;
    DbText* t = d.text("Wgjy", 5);
    t->rotation = c.rotation;
    const int W = 300, H = 200;
    render::DisplayList list(W, H);
    render::drawLayoutPage(*d.db, nullptr, list, render::lightPalette());
    render::BgrRaster page;
    page.allocate(W, H);
    render::renderDisplayList(list, 0xFFFFFF, page);
    const Box2 b = inkBox(page, 0, 0, W, H);
    ASSERT_FALSE(b.empty()) << c.font;
    EXPECT_GE(b.minX, 1) << c.font << " " << c.rotation;
    EXPECT_GE(b.minY, 1) << c.font << " " << c.rotation;
    EXPECT_LE(b.maxX, W - 2) << c.font << " " << c.rotation;
    EXPECT_LE(b.maxY, H - 2) << c.font << " " << c.rotation;
    // Fitted to the outlines: the text spans the page in one direction, but for the margin.
    EXPECT_TRUE(b.maxX - b.minX > 0.9 * W || b.maxY - b.minY > 0.9 * H) << c.font;
  }
}

}  // namespace

namespace {

TEST(ShxFont, NestedSubshapesThatMultiplyStopAtTheirBudget) {
  // Each shape calls the next one 200 times, eight levels deep: 200^8 commands if run
  // to the end. The glyph is cut off at the budget instead, and what it drew is kept.
  std::vector<ShapeDef> shapes;
  for (uint16_t n = 1; n <= 9; ++n) {
    std::vector<uint8_t> program;
    if (n == 9) {
      program = {0x10, 0x00};
    } else {
      for (int k = 0; k < 200; ++k) {
        program.push_back(0x07);
        program.push_back(static_cast<uint8_t>(n + 1));
      }
      program.push_back(0x00);
    }
    shapes.push_back({n, "N", program});
  }
  auto font = render::ShxFont::parse(shapesFile(shapes), "deep");
  const render::Glyph* g = font->shape(1);
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->points.size(), 1000u);
  EXPECT_LT(g->advance, 2e6);
}

}  // namespace

// ---- Shapes ----

namespace {

// A scratch folder of the test, removed at the end.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& name)
      : path(std::filesystem::temp_directory_path() /
             ("cad2tiff_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string write(const std::string& file, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return (path / file).string();
  }
};

// Ink within a pixel of world point (x, y) on a page of height h at s pixels per unit.
bool inkNear(const render::BgrRaster& r, double x, double y, double s, int h) {
  const int px = static_cast<int>(std::lround(x * s)),
            py = static_cast<int>(std::lround(h - y * s));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (px + dx >= 0 && py + dy >= 0 && px + dx < r.width() && py + dy < r.height() &&
          ink(r, px + dx, py + dy))
        return true;
  return false;
}

}  // namespace

// SHAPE entities: the shape of that name from the style that is a shape file, at the
// entity's size, rotation, width factor and oblique angle, in its linetype; a name that no
// shape file holds draws nothing and is counted.
TEST(ShapesOnPage, ShapeEntitiesAtTheirSizeRotationWidthAndSlant) {
  TempDir dir("shapes");
  // "ELL": 4 units east, then 2 north (a shape file: one unit per vector step).
  const std::string file = dir.write("marks.shx", shapesFile({{7, "ELL", {0x40, 0x24, 0}}}));
  struct Probe {
    double x, y;
  };
  struct Case {
    const char* what;
    const char* name;
    double rotation, widthFactor, oblique;
    bool dashed;
    std::vector<Probe> inked, blank;
    size_t notDrawn;
  } cases[] = {
      // At (20,20), size 5: the east leg to (40,20), the north leg to (40,30).
      {"plain",
       "ell",
       0,
       1,
       0,
       false,
       {{35, 20}, {40, 25}, {40, 29}},
       {{20, 28}, {45, 20}, {40, 33}},
       0},
      {"rotated", "ELL", M_PI / 2, 1, 0, false, {{20, 35}, {15, 40}}, {{35, 20}, {40, 25}}, 0},
      {"narrow", "ELL", 0, 0.5, 0, false, {{25, 20}, {30, 25}}, {{35, 20}, {40, 25}}, 0},
      {"slanted", "ELL", 0, 1, M_PI / 4, false, {{45, 25}, {49, 29}}, {{40, 28}}, 0},
      // Dashes of 5 and gaps of 5 from the start of each stroke.
      {"dashed", "ELL", 0, 1, 0, true, {{22, 20}, {32, 20}}, {{27, 20}, {37, 20}}, 0},
      {"missing", "NOPE", 0, 1, 0, false, {}, {{35, 20}, {40, 25}, {22, 20}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Drawing d;
    OdSmartPtr<OdDbTextStyleTableRecord> style =
        OdRxObjectImpl<OdDbTextStyleTableRecord>::createObject();
    style->setName("MARKS");
    style->flags = 1;
    style->fontFile = file;
    d.db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(style.get()));
    OdSmartPtr<OdDbLinetypeTableRecord> lt =
        OdRxObjectImpl<OdDbLinetypeTableRecord>::createObject();
    lt->setName("DASHED");
    lt->patternLength = 10;
    lt->dashes.resize(2);
    lt->dashes[0].length = 5;
    lt->dashes[1].length = -5;
    d.db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(lt.get()));
    auto e = std::make_unique<DbShape>();
    e->name = c.name;
    e->position = {20, 20, 0};
    e->size = 5;
    e->rotation = c.rotation;
    e->widthFactor = c.widthFactor;
    e->oblique = c.oblique;
    DbShape* shape = d.add(std::move(e));
    if (c.dashed) shape->linetype = d.db->findLinetype("DASHED");
    size_t notDrawn = 99;
    const render::BgrRaster r = d.page(200, 200, 2, &notDrawn);
    for (const Probe& p : c.inked) EXPECT_TRUE(inkNear(r, p.x, p.y, 2, 200)) << p.x << "," << p.y;
    for (const Probe& p : c.blank) EXPECT_FALSE(inkNear(r, p.x, p.y, 2, 200)) << p.x << "," << p.y;
    EXPECT_EQ(notDrawn, c.notDrawn);
    // The page's count, which the device puts on a progress line.
    render::DisplayList list(100, 100);
    EXPECT_EQ(render::drawLayoutPage(*d.db, nullptr, list, render::lightPalette()), c.notDrawn);
  }
}

// Complex linetypes read from a file: the shape of a dash stands at the end of its dash,
// moved by its offsets along and across the line, scaled, turned with the line (or
// absolutely), and the text of a dash likewise; a shape whose file is missing is left
// out and counted while the dashes still draw.
TEST(ShapesOnPage, ComplexLinetypesPlaceTheirShapesAndTextAlongTheLine) {
  TempDir dir("ltshapes");
  // "UP": 3 units north.
  const std::string file = dir.write("ticks.shx", shapesFile({{1, "UP", {0x34, 0}}}));
  using G = std::vector<std::pair<int, std::string>>;
  // Dash 10, gap 10; the gap carries the element: at 20 along the pattern, 5 back.
  auto ltype = [](const char* name, const char* type, const char* style, const char* rotation,
                  const char* extra) {
    G g{{0, "LTYPE"}, {2, name}, {70, "0"},      {73, "2"},  {40, "20"},
        {49, "10"},   {74, "0"}, {49, "-10"},    {74, type}, {75, "1"},
        {340, style}, {46, "2"}, {50, rotation}, {44, "-5"}, {45, "0"}};
    if (*extra) g.push_back({9, extra});
    return g;
  };
  auto line = [](const char* lt, double x0, double y0, double x1, double y1) {
    return G{{0, "LINE"},
             {8, "0"},
             {6, lt},
             {10, std::to_string(x0)},
             {20, std::to_string(y0)},
             {11, std::to_string(x1)},
             {21, std::to_string(y1)}};
  };
  G g{{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1015"}, {0, "ENDSEC"},
      {0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"},    {2, "LTYPE"}};
  for (const G& t : {ltype("TICKS", "4", "41", "0", ""), ltype("TURNED", "4", "41", "90", ""),
                     ltype("ABSOLUTE", "5", "41", "0", ""), ltype("LOST", "4", "43", "0", "")})
    g.insert(g.end(), t.begin(), t.end());
  // The text dash: "H" 4 high, 2 above the line.
  G label{{0, "LTYPE"}, {2, "LABEL"}, {70, "0"}, {73, "2"}, {40, "20"},  {49, "10"},
          {74, "0"},    {49, "-10"},  {74, "2"}, {75, "0"}, {340, "42"}, {46, "4"},
          {50, "0"},    {44, "-8"},   {45, "2"}, {9, "H"}};
  g.insert(g.end(), label.begin(), label.end());
  G tail{{0, "ENDTAB"}, {0, "TABLE"},  {2, "STYLE"},  {0, "STYLE"},   {5, "41"},
         {2, ""},       {70, "1"},     {3, file},     {40, "0"},      {0, "STYLE"},
         {5, "42"},     {2, "Labels"}, {70, "0"},     {3, "txt"},     {40, "0"},
         {0, "STYLE"},  {5, "43"},     {2, ""},       {70, "1"},      {3, "no-such-shapes.shx"},
         {40, "0"},     {0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}};
  g.insert(g.end(), tail.begin(), tail.end());
  for (const G& l : {line("TICKS", 0, 20, 200, 20), line("TURNED", 0, 50, 120, 50),
                     line("TICKS", 150, 80, 150, 200), line("ABSOLUTE", 180, 80, 180, 200),
                     line("LABEL", 0, 140, 120, 140), line("LOST", 0, 170, 100, 170)})
    g.insert(g.end(), l.begin(), l.end());
  g.push_back({0, "ENDSEC"});
  g.push_back({0, "EOF"});
  std::string dxf;
  for (const auto& [code, value] : g) dxf += std::to_string(code) + "\n" + value + "\n";

  Drawing d;
  d.db = OdDbDatabase::createEmpty();
  readDxfData(*d.db, dxf.data(), dxf.size());
  size_t notDrawn = 0;
  const render::BgrRaster r = d.page(400, 400, 2, &notDrawn);
  struct Probe {
    const char* what;
    double x, y;
    bool inked;
  } probes[] = {
      // Scale 2: a tick 6 long from (15,20), (35,20)... across the horizontal line.
      {"tick", 15, 24, true},
      {"next tick", 35, 24, true},
      {"between ticks", 25, 24, false},
      {"before the first", 5, 24, false},
      // Turned 90 degrees with the line: the tick lies along it, back into the gap.
      {"turned tick", 12, 50, true},
      {"turned, not across", 15, 54, false},
      // Up a vertical line, a tick turned with it points to the line's left (west).
      {"left of the upward line", 146, 95, true},
      {"not along it", 150, 97, false},
      // Absolute rotation 0: the tick points north whatever the line does.
      {"absolute tick", 180, 97, true},
      {"absolute, not west", 176, 95, false},
      {"the lost shape's dash", 5, 170, true},
      {"the lost shape", 15, 172, false},
  };
  for (const Probe& p : probes)
    EXPECT_EQ(inkNear(r, p.x, p.y, 2, 400), p.inked) << p.what << " at " << p.x << "," << p.y;
  // The text stands in the gap from x = 12, between 2 and 6 above the line.
  const Box2 text = inkBox(r, 2 * 10, 400 - 2 * 148, 2 * 20, 400 - 2 * 141);
  ASSERT_FALSE(text.minX > text.maxX) << "no text in the gap";
  EXPECT_NEAR(text.minX / 2, 12, 1.0);
  EXPECT_NEAR((400 - text.minY) / 2, 146, 1.0);  // top of "H": 2 + 4 above the line
  EXPECT_NEAR((400 - text.maxY) / 2, 142, 1.0);
  EXPECT_EQ(notDrawn, 1u);  // the lost shape, once for its linetype
}

// The sample drawing's SHAPE names "MY-SHAPE" of a shape-file style whose file is given by
// a Windows path: the file beside the drawing is found, and the shape's ink covers the
// box of its strokes at size 1.
TEST(ShapesOnPage, SampleShapeFromTheShapeFileBesideTheDrawing) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const std::filesystem::path dxfPath =
      testsupport::samplesFolder() / "acadsharp/sample_AC1032_ascii.dxf";
  std::ifstream in(dxfPath, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(data.empty());
  auto file = render::ShxFont::load((dxfPath.parent_path() / "test_shape.shx").string());
  ASSERT_TRUE(file);
  const render::Glyph* glyph = file->shape(file->shapeNumber("my-shape"));
  ASSERT_NE(glyph, nullptr);
  Box2 box;
  for (const Vec2& p : glyph->points) box.add(p * file->shapeUnit());

  Drawing d;
  d.db = OdDbDatabase::createEmpty();
  readDxfData(*d.db, data.data(), data.size());
  d.db->setFilename(OdString::fromUtf8(dxfPath.string()));
  const DbShape* shape = nullptr;
  for (const auto& e : d.ms()->entities)
    if (e->type == DbEntityType::Shape) shape = static_cast<const DbShape*>(e.get());
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->size, 1.0);
  ASSERT_EQ(shape->rotation, 0.0);
  // Only the shape: the page frames its box with a margin of a tenth on each side.
  for (auto& e : d.ms()->entities)
    if (e.get() != shape) e->visible = false;
  const double margin = 0.1 * std::max(box.maxX - box.minX, box.maxY - box.minY);
  const Vec2 origin{shape->position.x + box.minX - margin, shape->position.y + box.minY - margin};
  const double s = 400 / (std::max(box.maxX - box.minX, box.maxY - box.minY) + 2 * margin);
  size_t notDrawn = 99;
  const render::BgrRaster r = d.page(400, 400, s, &notDrawn, origin);
  EXPECT_EQ(notDrawn, 0u);
  const Box2 inked = inkBox(r, 0, 0, 400, 400);
  ASSERT_FALSE(inked.minX > inked.maxX) << "the shape drew nothing";
  EXPECT_NEAR(inked.minX / s + origin.x, shape->position.x + box.minX, 2 / s);
  EXPECT_NEAR(inked.maxX / s + origin.x, shape->position.x + box.maxX, 2 / s);
  EXPECT_NEAR((400 - inked.maxY) / s + origin.y, shape->position.y + box.minY, 2 / s);
  EXPECT_NEAR((400 - inked.minY) / s + origin.y, shape->position.y + box.maxY, 2 / s);
}
