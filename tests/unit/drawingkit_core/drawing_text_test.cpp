// The one decoder of drawing text: code pages, \U+ and \M+ forms, to the model's UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "drawingkit/core/OdDrawingText.h"

namespace {

struct TextCase {
  const char* name;
  bool utf8;
  OdCodePageId codePage;
  std::string raw;
  std::string want;
};

TEST(DrawingText, DecodesEveryEncodingIntoUtf8) {
  const TextCase cases[] = {
      {"ascii_as_it_is", false, CP_ANSI_1252, "Plan A-1", "Plan A-1"},
      {"ansi_1252_high_bytes", false, CP_ANSI_1252, "\xe9t\xe9 \x80 \x81",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xef\xbf\xbd"},
      {"ansi_1251_cyrillic", false, CP_ANSI_1251, "\xcf\xeb\xe0\xed",
       "\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd"},
      {"escape_either_case", false, CP_ANSI_1252, "\\U+00E4 \\u+00e4", "\xc3\xa4 \xc3\xa4"},
      {"escape_in_1251_text", false, CP_ANSI_1251, "\\U+00E4\xcf", "\xc3\xa4\xd0\x9f"},
      {"surrogate_pair", true, CP_ANSI_1252, "\\U+D83D\\U+DE00", "\xf0\x9f\x98\x80"},
      {"lone_surrogate", true, CP_ANSI_1252, "a\\U+DC00b",
       "a\xef\xbf\xbd"
       "b"},
      {"nul_escape_stays_text", false, CP_ANSI_1252, "x\\U+0000\xe9", "x\\U+0000\xc3\xa9"},
      {"short_escape_stays_text", true, CP_ANSI_1252, "\\U+12", "\\U+12"},
      {"utf8_invalid_bytes_replaced", true, CP_ANSI_1252, "ok\xff", "ok\xef\xbf\xbd"},
      // Text runs between backslashes that are no escape, and escapes at either end.
      {"mtext_codes_kept", true, CP_ANSI_1252, "{\\fArial;x}\\P\\U+0041\\", "{\\fArial;x}\\PA\\"},
      {"escapes_at_both_ends", false, CP_ANSI_1252, "\\U+0041 mid \\\\ \\U+0042", "A mid \\\\ B"},
  };
  for (const TextCase& c : cases) {
    OdDrawingTextDecoder d{c.utf8, c.codePage};
    EXPECT_EQ(d.decode(c.raw), c.want) << c.name;
  }
}

// An escape or a byte above 127 is found wherever it lies in a text of any length (texts
// are looked at several bytes at a time).
TEST(DrawingText, EscapesAndHighBytesFoundAnywhere) {
  const OdDrawingTextDecoder ansi{false, CP_ANSI_1252}, utf8{true, CP_ANSI_1252};
  for (size_t n = 0; n <= 20; ++n) {
    for (size_t at = 0; at <= n; ++at) {
      const std::string before(at, 'a'), after(n - at, 'z');
      EXPECT_EQ(ansi.decode(before + "\\U+0041" + after), before + "A" + after) << n << " " << at;
      EXPECT_EQ(ansi.decode(before + "\xe9" + after), before + "\xc3\xa9" + after)
          << n << " " << at;
      EXPECT_EQ(utf8.decode(before + "\xc3\xa9" + after), before + "\xc3\xa9" + after);
      EXPECT_EQ(ansi.decode(before + "~" + after), before + "~" + after);
    }
  }
}

TEST(DrawingText, EscapeParsing) {
  EXPECT_EQ(odUnicodeEscapeAt("ab\\U+0041", 2), 0x41);
  EXPECT_EQ(odUnicodeEscapeAt("\\U+00G1", 0), -1);
  EXPECT_EQ(odUnicodeEscapeAt("\\U+004", 0), -1);  // cut short: no read past the end
  EXPECT_EQ(odHex4("x1aF9", 1), 0x1AF9);
  EXPECT_EQ(odHex4("1aF", 0), -1);
  EXPECT_EQ(odMultiByteCharacter(1, 0x82A0), U'\u3042');  // Japanese hiragana "a"
  EXPECT_EQ(odMultiByteCharacter(5, 0xB0A1), U'\u554A');  // Chinese simplified
  EXPECT_EQ(odMultiByteCharacter(9, 0x82A0), U'\uFFFD');  // no such code page
}

}  // namespace
