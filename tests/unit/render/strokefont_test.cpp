/*
 * Parses a small font text in the LibreCAD format and checks its glyphs, including an arc, a
 * reference to another glyph and bad input lines. It then checks that the system font set resolves
 * drawing font names to installed fonts, with txt's font as the fallback. A last test covers UTF-8
 * decoding.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "drawingkit/render/StrokeFont.h"

namespace {

// Each glyph has a header with its hex code, then one stroke per line of x,y vertices split by
// ';'. A vertex may carry an A suffix for an arc, and C followed by a code copies another glyph.
const char* kSmallFont =
    "# Format: LibreCAD Font 1\n"
    "# LetterSpacing: 2\n"
    "# WordSpacing: 5\n"
    "\n"
    "[0041] A\n"
    "0,0;3,9;6,0\n"
    "1,3;5,3\n"
    "\n"
    "[0028] (\n"
    "1,10;1,-1,A0.5\n"
    "\n"
    "[00c4] A with dots\n"
    "C0041\n"
    "2,11;2,11\n"
    "\n"
    "[zz] broken header\n"
    "1,1;2,2\n"
    "[0042] B\n"
    "0,0;x,1;4,nan;4,4\n";

TEST(StrokeFont, ParsesStrokesArcsReferencesAndHeader) {
  auto font = render::StrokeFont::parse(kSmallFont, "small");
  EXPECT_DOUBLE_EQ(font->letterSpacing(), 2.0);
  EXPECT_DOUBLE_EQ(font->wordSpacing(), 5.0);
  const auto* a = font->glyph(U'A');
  ASSERT_NE(a, nullptr);
  // A's two strokes hold 3 + 2 = 5 points, and its width of 6 is its rightmost x.
  ASSERT_EQ(a->starts.size(), 2u);
  EXPECT_EQ(a->points.size(), 5u);
  EXPECT_DOUBLE_EQ(a->width, 6.0);
  // The arc of '(' bulges to the left of its downward chord.
  const auto* paren = font->glyph(U'(');
  ASSERT_NE(paren, nullptr);
  ASSERT_GT(paren->points.size(), 4u);
  // Both ends of the arc lie at x = 1, so a middle point left of 0 shows the curve bulging.
  EXPECT_LT(paren->points[paren->points.size() / 2].x, 0.0);
  // The reference copies A's strokes and adds its own.
  const auto* adots = font->glyph(0xC4);
  ASSERT_NE(adots, nullptr);
  // The two strokes copied from A, plus the one given on the next line, make 3.
  EXPECT_EQ(adots->starts.size(), 3u);
  // Bad vertices are skipped, good ones kept.
  const auto* b = font->glyph(U'B');
  ASSERT_NE(b, nullptr);
  // Of "0,0;x,1;4,nan;4,4", the vertices with x and nan are dropped, leaving 2.
  EXPECT_EQ(b->points.size(), 2u);
  EXPECT_EQ(font->glyph(U'Z'), nullptr);
  // Text with no glyphs is an error, not an empty font.
  EXPECT_THROW(render::StrokeFont::parse("# nothing\n", "none"), std::runtime_error);
}

TEST(StrokeFont, SystemFallbackFontsResolveDrawingFontNames) {
  if (!std::filesystem::exists("/usr/share/librecad/fonts/standard.lff"))
    GTEST_SKIP() << "librecad-data is not installed";
  auto& set = render::StrokeFontSet::instance();
  const render::StrokeFont* txt = set.fontFor("txt.shx");
  ASSERT_NE(txt, nullptr);
  EXPECT_NE(txt->name().find("standard.lff"), std::string::npos);
  const render::StrokeFont* romans = set.fontFor("C:\\Fonts\\ROMANS.SHX");
  ASSERT_NE(romans, nullptr);
  EXPECT_NE(romans->name().find("romans.lff"), std::string::npos);
  // Unknown names and path-like names both fall back to txt's font.
  EXPECT_EQ(set.fontFor("no-such-font.shx"), txt);
  EXPECT_EQ(set.fontFor("../../etc/passwd"), txt);
  const auto* capital = set.glyphFor(txt, U'H');
  ASSERT_NE(capital, nullptr);
  double top = 0;
  for (auto p : capital->points) top = std::max(top, p.y);
  // Glyphs are scaled so that a capital H reaches kCapHeight.
  EXPECT_NEAR(top, render::StrokeFont::kCapHeight, 0.01);
  // A CJK character comes from the wide-coverage font.
  EXPECT_NE(set.glyphFor(txt, U'\u4E2D'), nullptr);
}

TEST(Utf8, DecodesAndReplacesBadBytes) {
  EXPECT_EQ(render::decodeUtf8("A\xC3\x84\xE4\xB8\xAD"), std::u32string(U"A\u00C4\u4E2D"));
  // A lone 0xFF gives one U+FFFD, and the cut sequence E4 B8 gives one U+FFFD for each of its two
  // bytes.
  EXPECT_EQ(render::decodeUtf8("\xFF"
                               "a\xE4\xB8"),
            std::u32string(U"\uFFFDa\uFFFD\uFFFD"));
}

}  // namespace
