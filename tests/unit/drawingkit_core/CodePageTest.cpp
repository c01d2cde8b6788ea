// The code-page rule: 8-bit text to the kit's wide text and back, in the system code page
// (ids 0 and 45, UTF-8 whatever the locale) and under named code pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawingkit/core/OdString.h"
#include "unit/drawingkit_core/KitTestSupport.h"

namespace {

// One conversion case: a label for messages, the 8-bit bytes and the wide text they must match.
struct NarrowCase {
  const char* what;
  std::string narrow;
  std::wstring wide;
};

// The locales that a run may meet: the system code page is UTF-8 under each of them.
std::vector<std::string> locales() {
  std::vector<std::string> names = {"C", "POSIX", "C.UTF-8"};
  // An empty name means no Latin-1 locale is available on this system, and it is left out.
  const std::string latin1 = kittest::latin1Locale();
  if (!latin1.empty()) names.push_back(latin1);
  return names;
}

TEST(SystemCodePage, NarrowToWideIsUtf8WhateverTheLocale) {
  // Bytes that do not form valid UTF-8 map one by one to 0xDC00 plus the byte, e.g. 0xE9 to
  // 0xDCE9, so they can be turned back into the same byte.
  const NarrowCase cases[] = {
      {"ascii path", "dir/plan.dwg", L"dir/plan.dwg"},
      {"two-byte characters", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"three-byte character", "\xE4\xB8\xAD", L"\u4E2D"},
      {"four-byte character", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"latin-1 byte", "caf\xE9", std::wstring(L"caf") + wchar_t(0xDCE9)},
      {"truncated sequence at end", "\xE4\xB8", {wchar_t(0xDCE4), wchar_t(0xDCB8)}},
      {"sequence beyond U+10FFFF",
       "\xF4\x90\x80\x80",
       {wchar_t(0xDCF4), wchar_t(0xDC90), wchar_t(0xDC80), wchar_t(0xDC80)}},
      {"encoded surrogate", "\xED\xB3\xA9", {wchar_t(0xDCED), wchar_t(0xDCB3), wchar_t(0xDCA9)}},
      {"overlong slash", "\xC0\xAF", {wchar_t(0xDCC0), wchar_t(0xDCAF)}},
  };
  for (const std::string& locale : locales()) {
    // The locale applies only to this thread and only for this loop pass, so each pass sees one
    // locale.
    kittest::ThreadLocale scoped(locale);
    ASSERT_TRUE(scoped.ok()) << locale;
    for (const auto& c : cases) {
      EXPECT_EQ(odNarrowToWide(c.narrow, CP_THREAD_ANSI), c.wide) << c.what << " in " << locale;
      EXPECT_EQ(odNarrowToWide(c.narrow, CP_UNDEFINED), c.wide) << c.what << " in " << locale;
      // Converting back must restore every byte, the 0xDCxx values included.
      EXPECT_EQ(odWideToNarrow(c.wide, CP_THREAD_ANSI), c.narrow) << c.what << " in " << locale;
    }
  }
}

// Escapes are decoded in drawing text (id 0), never in the converter's paths (id 45).
TEST(SystemCodePage, EscapesAreDrawingTextNotPaths) {
  // An escape is \U+ with exactly four hex digits of either case; shorter forms, a lower-case u
  // and U+0000 stay as text.
  const NarrowCase escapes[] = {
      {"escape", "\\U+0041", L"A"},
      {"escape with lowercase digits", "a\\U+00e9b", L"a\u00E9b"},
      {"escaped surrogate pair is one character", "\\U+D83D\\U+DE00", L"\U0001F600"},
      {"short escape stays text", "\\U+12", L"\\U+12"},
      {"lowercase u is no escape", "\\u+0041", L"\\u+0041"},
      {"escape of NUL stays text", "\\U+0000", L"\\U+0000"},
  };
  for (const auto& c : escapes) {
    EXPECT_EQ(odNarrowToWide(c.narrow, CP_UNDEFINED), c.wide) << c.what;
    // The system code page decodes no escapes, so its result must equal plain UTF-8 decoding.
    EXPECT_EQ(odNarrowToWide(c.narrow, CP_THREAD_ANSI), odUtf8ToWide(c.narrow)) << c.what;
  }
  // A path made from narrow text keeps \U+0041 as seven characters in both directions.
  const OdString path = kitStringFromNarrow("in/\\U+0041.dxf");
  EXPECT_EQ(path.wide(), L"in/\\U+0041.dxf");
  EXPECT_EQ(path.toNarrow(CP_THREAD_ANSI), "in/\\U+0041.dxf");
}

// Only values UTF-8 cannot carry become \U+ escapes; a wide 0xDC80 to 0xDCFF stands for a kept
// byte, so 0xDC7F, just below, is escaped.
TEST(SystemCodePage, WideToNarrowEscapesOnlyWhatUtf8CannotCarry) {
  const NarrowCase cases[] = {
      {"ascii", "Layout1", L"Layout1"},
      {"accented", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
      {"cjk", "\xE5\xB9\xB3\xE9\x9D\xA2", L"\u5E73\u9762"},
      {"beyond the BMP", "\xF0\x9F\x98\x80", L"\U0001F600"},
      {"a high surrogate has no 8-bit form", "\\U+D800", std::wstring(1, wchar_t(0xD800))},
      {"nor a low one outside the kept bytes", "\\U+DC7F", std::wstring(1, wchar_t(0xDC7F))},
      {"escape text below 0x80 stays as it is", "\\U+0041", L"\\U+0041"},
      {"a value beyond Unicode", "\\U+FFFD", std::wstring(1, wchar_t(0x110000))},
  };
  for (const std::string& locale : locales()) {
    kittest::ThreadLocale scoped(locale);
    for (const auto& c : cases)
      EXPECT_EQ(odWideToNarrow(c.wide, CP_THREAD_ANSI), c.narrow) << c.what;
  }
}

// Any bytes pass through the kit's wide text and back unchanged, under any locale.
TEST(SystemCodePage, EveryByteRoundTrips) {
  // Byte 0 is left out because kitStringFromNarrow below takes a C string, which would stop at it.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string texts[] = {all, "pl\xE4n.dxf", "\xFF\xFE\xC3", "\xC3\xA4\xE4\xC3\xA4",
                               "a\\U+0041"};
  for (const std::string& locale : locales()) {
    kittest::ThreadLocale scoped(locale);
    for (const std::string& text : texts) {
      const OdString s = kitStringFromNarrow(text.c_str());
      EXPECT_EQ(kitStringNarrow(s), text) << locale;
      EXPECT_EQ(odWideToNarrow(odNarrowToWide(text, CP_THREAD_ANSI), CP_THREAD_ANSI), text)
          << locale;
    }
  }
}

TEST(SystemCodePage, KitStringHoldsNarrowTextUntilWidened) {
  // The string keeps only its 8-bit form until kitStringSyncWide builds the wide text.
  OdString s = kitStringFromNarrow("\xC3\xA9t\xC3\xA9.dwg", CP_THREAD_ANSI);
  EXPECT_TRUE(s.holdsOnlyNarrow());
  EXPECT_FALSE(s.isEmpty());
  kitStringSyncWide(s);
  EXPECT_FALSE(s.holdsOnlyNarrow());
  EXPECT_EQ(s.wide(), L"\u00E9t\u00E9.dwg");
  EXPECT_EQ(kitStringNarrow(s), "\xC3\xA9t\xC3\xA9.dwg");
  // A null pointer gives an empty string.
  EXPECT_TRUE(kitStringFromNarrow(nullptr).isEmpty());
  EXPECT_EQ(kitStringFromWide(L"WinOpenGL.gs").wide(), L"WinOpenGL.gs");
}

TEST(SystemCodePage, NameThroughEightBitFormAndBack) {
  // A kit name passed once through its 8-bit form and back keeps every character, the
  // seven characters \U+0041 written in a name included.
  kittest::ThreadLocale c("C");
  const std::wstring names[] = {L"Grundriss \u00C4", L"\u5E73\u9762\u56FE", L"x\U0001F600y",
                                L"Plan\\U+0041"};
  for (const auto& name : names) {
    std::string narrow = kitStringNarrow(OdString(name));
    EXPECT_EQ(kitStringFromNarrow(narrow.c_str()).wide(), name);
  }
}

TEST(NamedCodePages, ConvertThroughTheirTables) {
  struct Case {
    OdCodePageId cp;
    std::string narrow;
    std::wstring wide;
  };
  const Case cases[] = {
      {CP_ANSI_1252, "\x80\xE9", L"\u20AC\u00E9"},
      {CP_ANSI_1252, "x\\U+4E2Dy", L"x\u4E2Dy"},
      {CP_DOS437, "\x82\x9C", L"\u00E9\u00A3"},
      {CP_ANSI_1251, "\xCF\xEB\xE0\xED", L"\u041F\u043B\u0430\u043D"},
      // Shift-JIS: the trail byte 0x7B of the second character is not a '{'.
      {CP_ANSI_932, "\x93\xFA\x96\x7B", L"\u65E5\u672C"},
      {CP_ANSI_936, "\xC6\xBD\xC3\xE6", L"\u5E73\u9762"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(odNarrowToWide(c.narrow, c.cp), c.wide) << odCodePageName(c.cp);
    EXPECT_EQ(odWideToNarrow(c.wide, c.cp), c.narrow) << odCodePageName(c.cp);
  }
  // A character that Windows-1252 lacks becomes \U+ escape text.
  EXPECT_EQ(odWideToNarrow(L"\u5E73", CP_ANSI_1252), "\\U+5E73");
  EXPECT_EQ(odNarrowToWide("\x81", CP_ANSI_1252), L"\uFFFD");  // unassigned in 1252
  // A bad pair at the very end that the converter passes over itself: the text ends there.
  EXPECT_EQ(odNarrowToWide("a\xA2\xE8", CP_KSC5601), L"a\uFFFD");
}

TEST(NamedCodePages, NamesAndIds) {
  struct Case {
    const char* name;
    OdCodePageId id;
  };
  // Names match without regard to case, and an unknown name gives CP_UNDEFINED.
  const Case cases[] = {{"ANSI_1252", CP_ANSI_1252}, {"ansi_1258", CP_ANSI_1258},
                        {"DOS437", CP_DOS437},       {"ANSI_932", CP_ANSI_932},
                        {"ISO8859-1", CP_8859_1},    {"no such page", CP_UNDEFINED}};
  for (const auto& c : cases) EXPECT_EQ(odCodePageFromName(c.name), c.id) << c.name;
  // CP_THREAD_ANSI is the id right after the last named page and has an empty name.
  EXPECT_EQ(CP_THREAD_ANSI, CP_ANSI_1258 + 1);
  EXPECT_STREQ(odCodePageName(CP_ANSI_1258), "ansi_1258");
  EXPECT_STREQ(odCodePageName(CP_THREAD_ANSI), "");
}

TEST(Utf8, ConversionsIndependentOfLocale) {
  EXPECT_EQ(odUtf8ToWide("A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), L"A\u00E9\u4E2D\U0001F600");
  EXPECT_EQ(odWideToUtf8(L"A\u00E9\u4E2D\U0001F600"), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // Overlong forms, encoded surrogates and stray continuation bytes are not characters.
  EXPECT_EQ(odUtf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");
  EXPECT_EQ(odUtf8ToWide("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(odUtf8ToWide("\x80z"), L"\uFFFDz");
}

// find and reverseFind return the index of the first hit, or -1 when there is none, and mid past
// the end gives an empty string.
TEST(OdStringOps, EditingAndComparison) {
  OdString s(L"  Layout1  ");
  s.trimLeft().trimRight();
  EXPECT_EQ(s, L"Layout1");
  EXPECT_EQ(s.left(3), L"Lay");
  EXPECT_EQ(s.right(2), L"t1");
  EXPECT_EQ(s.mid(3), L"out1");
  EXPECT_EQ(s.mid(10), L"");
  EXPECT_EQ(s.find(L'o'), 3);
  EXPECT_EQ(s.find(OdString(L"out")), 3);
  EXPECT_EQ(s.reverseFind(L'1'), 6);
  EXPECT_EQ(s.find(L'z'), -1);
  EXPECT_EQ(OdString(L"MODEL").iCompare(OdString(L"model")), 0);
  EXPECT_LT(OdString(L"a").iCompare(OdString(L"B")), 0);
  EXPECT_NE(OdString(L"MODEL").compare(OdString(L"model")), 0);
  OdString r(L"a.b.c");
  // replace returns the number of matches it replaced, here the two dots.
  EXPECT_EQ(r.replace(OdString(L"."), OdString(L"::")), 2);
  EXPECT_EQ(r, L"a::b::c");
  // Appending to a string that so far holds only narrow text must give the expected wide result.
  OdString narrowOnly = kitStringFromNarrow("abc");
  narrowOnly += L'd';
  EXPECT_EQ(narrowOnly, L"abcd");
  EXPECT_EQ(OdString(L"ab").makeUpper(), L"AB");
}

}  // namespace
