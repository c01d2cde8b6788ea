/*
 * Tests the command-line scanner and the pieces it uses: blank trimming, option detection, flag
 * and valued options, decimal and hex conversion, compression names, and the full scan that fills
 * g_settings and g_inputValues. The scan helper resets both globals before every scan, so each
 * case starts from the defaults and no case leaks into the next. Most tests are tables checked in
 * a loop, with the input printed on failure. Many cases fix edge behaviour: a refused value leaves
 * the earlier setting, a later option overrides an earlier one, and a value too long for its
 * buffer is dropped.
 */
#include "driver/CommandLine.h"
#include "driver/ConversionSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Defaults, then the scan of `text`, as the entry does it.
void scan(const std::string& text) {
  // Both resets are needed because g_settings and g_inputValues are globals shared by every test;
  // without them one case's options would carry into the next.
  resetSettings();
  g_inputValues.clear();
  // The text is copied into a writable, NUL-terminated vector because the scanning pieces tested
  // below rewrite their buffer in place, which a const c_str() would not allow.
  std::vector<char> working(text.begin(), text.end());
  working.push_back('\0');
  scanArguments(working.data());
}

}  // namespace

// Only spaces count as blanks: a tab-wrapped text comes back unchanged, and an all-space text
// becomes empty.
TEST(ScanPieces, TrimBlanksTouchesSpacesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"  a b  ", "a b"}, {"    ", ""}, {"\ta\t", "\ta\t"}, {"", ""}, {"x", "x"},
  };
  for (const auto& [in, want] : cases) {
    char buf[32];
    std::strcpy(buf, in);
    trimBlanks(buf);
    EXPECT_STREQ(buf, want) << '"' << in << '"';
  }
  trimBlanks(nullptr);  // a missing text is left alone
}

// atOption returns 1 and leaves the buffer alone when it starts with a dash followed by any
// character, even a space. Otherwise it drops text up to the next dash-led word and returns 0,
// leaving an empty buffer when none follows; a lone "-" counts as no option. Quotes get no special
// treatment here.
TEST(ScanPieces, AtOptionKeepsOptionsAndDropsOtherWords) {
  struct Case {
    const char* in;
    int result;
    const char* after;
  };
  const Case cases[] = {
      {"-o x", 1, "-o x"}, {"--o", 1, "--o"}, {"-", 0, ""}, {"word  -o x", 0, "-o x"},
      {"word", 0, ""},     {"- x", 1, "- x"}, {"", 0, ""},  {"\"q\"rest -w 1", 0, "-w 1"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(atOption(buf), c.result) << c.in;
    EXPECT_STREQ(buf, c.after) << c.in;
  }
}

// The buffer starts at the option letter. The flag counts only when the letter stands alone,
// followed by the end or a blank; either way the letter and any glued text are consumed, so "g5"
// leaves an empty buffer and "gx -w 5" leaves "-w 5".
TEST(ScanPieces, TakeFlagOption) {
  struct Case {
    const char* in;
    int result;
    const char* after;
  };
  const Case cases[] = {
      {"g", 1, ""},
      {"g   -w 5", 1, "-w 5"},
      {"gx -w 5", 0, "-w 5"},
      {"g5", 0, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(takeFlagOption(buf), c.result) << c.in;
    EXPECT_STREQ(buf, c.after) << c.in;
  }
}

// A value must follow the letter after at least one space; a quote opens a value that may hold
// blanks and runs to the next quote or the end of the text. A value beginning with a dash, quoted
// or not, is refused and left in place as the next option.
TEST(ScanPieces, TakeOptionValue) {
  struct Case {
    const char* in;
    int result;
    const char* value;  // the buffer after the call ("untouched" when refused)
    const char* after;
  };
  const Case cases[] = {
      {"w 800", 1, "800", ""},
      {"w    800 -h 1", 1, "800", "-h 1"},
      {"w \"8 0\" -h 1", 1, "8 0", "\" -h 1"},  // the closing quote stays for atOption
      {"w800 -h 1", 0, "untouched", "-h 1"},
      {"w", 0, "untouched", ""},
      {"w -h 600", 0, "untouched", "-h 600"},
      {"w \"-h\"", 0, "untouched", "-h\""},
      {"w \"\"", 1, "", "\""},
      {"w \"a b -o x", 1, "a b -o x", ""},  // unterminated quote: the rest of the line
      {"w a\"b", 1, "a\"b", ""},            // a quote inside a word is ordinary
      {"w\t5", 0, "untouched", ""},         // a tab after the letter is glued text
      {"w \" lead \"", 1, " lead ", "\""},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    // Pre-filling the value buffer with a marker shows whether a refused call wrote to it.
    char value[32] = "untouched";
    EXPECT_EQ(takeOptionValue(buf, value, sizeof value), c.result) << c.in;
    EXPECT_STREQ(value, c.value) << c.in;
    EXPECT_STREQ(buf, c.after) << c.in;
  }
}

// The size passed in includes the terminating NUL, so the longest accepted value is one character
// shorter than the buffer; an oversize value still moves the buffer past itself, so scanning
// resumes at the next option.
TEST(ScanPieces, TakeOptionValueRefusesAValueBeyondItsBuffer) {
  char buf[64] = "x 12345678901 -w 5";  // 11 characters fit a 12-byte buffer
  char value[12] = "untouched";
  EXPECT_EQ(takeOptionValue(buf, value, sizeof value), 1);
  EXPECT_STREQ(value, "12345678901");
  std::strcpy(buf, "x 123456789012 -w 5");
  std::strcpy(value, "untouched");
  EXPECT_EQ(takeOptionValue(buf, value, sizeof value), 0);
  EXPECT_STREQ(value, "untouched");
  EXPECT_STREQ(buf, "-w 5");  // consumed all the same
}

// Leading whitespace and one sign are skipped, digits are read until the first non-digit, and the
// result keeps only the low 32 bits: 4294967297 is 2^32 + 1 and becomes 1, 2147483648 becomes
// INT32_MIN. A space between sign and digits gives 0.
TEST(Conversions, DecimalWrapsInThirtyTwoBits) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"800", 800},      {"  \t\n+42x", 42},        {"-5", -5}, {"abc", 0}, {"", 0}, {"8bit", 8},
      {"4294967297", 1}, {"2147483648", INT32_MIN}, {"- 5", 0},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decimalValue(in), want) << in;
}

// Hex digits may carry a 0x or 0X prefix but not '#'. Positive values saturate at 0x7FFFFFFF, so
// 80000000 and longer texts give that maximum; a leading minus negates in 32 bits, so -1 is
// 0xFFFFFFFF and anything at or below -80000000 stops at 0x80000000.
TEST(Conversions, HexadecimalSaturatesLikeSignedThirtyTwoBits) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"0000ff", 0x0000FF},
      {"0xFF0000", 0xFF0000},
      {"0XffFFff", 0xFFFFFF},
      {"#FF0000", 0},
      {"80000000", 0x7FFFFFFF},
      {"FFFFFFFFFFFF", 0x7FFFFFFF},
      {"-1", 0xFFFFFFFF},
      {"-80000000", 0x80000000},
      {"-80000001", 0x80000000},
      {"  +7fffffff", 0x7FFFFFFF},
      {"0xg", 0},
      {"", 0},
      {"12zz", 0x12},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(hexValue(in), want) << in;
}

// Names match without regard to case but otherwise exactly: an unknown name or one with a trailing
// space gives 0, the same code as none.
TEST(Conversions, CompressionNames) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"none", 0},   {"lzw", 1},    {"LZW", 1}, {"jpg", 2}, {"JPEG", 2}, {"PackBits", 3},
      {"group4", 4}, {"group3", 5}, {"rle", 6}, {"zip", 0}, {"lzw ", 0}, {"", 0},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parseCompression(in), want) << in;
}

// The temporary folder is the one setting without a fixed value; the test only requires it to be
// non-empty and to end in '/', since the temporary BMP names are formed by appending the title
// directly to it.
TEST(Scan, DefaultsBeforeAnyOption) {
  scan("");
  EXPECT_EQ(g_settings.width, 800);
  EXPECT_EQ(g_settings.height, 600);
  EXPECT_EQ(g_settings.xDpi, 96);
  EXPECT_EQ(g_settings.yDpi, 96);
  EXPECT_EQ(g_settings.bitsPerPixel, 24);
  EXPECT_EQ(g_settings.quality, 75);
  EXPECT_EQ(g_settings.compression, 0);
  EXPECT_EQ(g_settings.grayscale, 0);
  EXPECT_EQ(g_settings.merge, 0);
  EXPECT_EQ(g_settings.layoutMode, 2);
  EXPECT_EQ(g_settings.outputFormat, 3);
  EXPECT_EQ(g_settings.background, 0xFFFFFFu);
  EXPECT_STREQ(g_settings.outputFolder, "");
  EXPECT_STREQ(g_settings.mergeName, "");
  const std::string temp = g_settings.tempFolder;
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
}

// The member pointer lets one table check different fields. Width refuses a glued value, a missing
// one, a dash-led one, zero, negatives and text, keeping 800; 2147483648 wraps to INT32_MIN and is
// refused as negative, while 4294967297 wraps to 1 and is kept.
TEST(Scan, NumberOptionsWithClampsAndIgnoredForms) {
  struct Case {
    const char* text;
    std::int32_t ConversionSettings::*field;
    std::int32_t want;
  };
  // Width values go through a longer buffer than DPI values: 63 characters still give 640, while
  // the 64-character form is refused and leaves 800.
  const std::string longWidth = "-w " + std::string(60, '0') + "640";  // 63 characters
  const std::string tooLongWidth = "-w " + std::string(61, '0') + "640";
  // DPI is clamped to 72..9600 and quality to 1..100, so text that converts to 0 lands on the
  // lower bound. An unknown layout name, or one with a leading space, gives 2. The -m letter takes
  // a value yet sets merge even when glued, while -gx is no grayscale flag. Upper-case -W and
  // unknown options are skipped.
  const Case cases[] = {
      {"-w 1024", &ConversionSettings::width, 1024},
      {"-w    1024", &ConversionSettings::width, 1024},
      {"-w \"1024\"", &ConversionSettings::width, 1024},
      {"-w \" 1024 \"", &ConversionSettings::width, 1024},
      {"-w1024", &ConversionSettings::width, 800},
      {"-w", &ConversionSettings::width, 800},
      {"-w -h 700", &ConversionSettings::width, 800},
      {"-w -h 700", &ConversionSettings::height, 700},
      {"-w 0", &ConversionSettings::width, 800},
      {"-w -5", &ConversionSettings::width, 800},
      {"-w abc", &ConversionSettings::width, 800},
      {"-w 640 -w 320", &ConversionSettings::width, 320},
      {"-w 4294967297", &ConversionSettings::width, 1},
      {"-w 2147483648", &ConversionSettings::width, 800},
      {"-w 100000", &ConversionSettings::width, 100000},
      {longWidth.c_str(), &ConversionSettings::width, 640},
      {tooLongWidth.c_str(), &ConversionSettings::width, 800},
      {"-h 0", &ConversionSettings::height, 600},
      {"-x 50", &ConversionSettings::xDpi, 72},
      {"-x 20000", &ConversionSettings::xDpi, 9600},
      {"-x abc", &ConversionSettings::xDpi, 72},
      {"-x 00000000300", &ConversionSettings::xDpi, 300},
      {"-x 000000000300", &ConversionSettings::xDpi, 96},  // beyond its 11 characters
      {"-y 50", &ConversionSettings::yDpi, 72},
      {"-y 600", &ConversionSettings::yDpi, 600},
      {"-q 0", &ConversionSettings::quality, 1},
      {"-q 150", &ConversionSettings::quality, 100},
      {"-q abc", &ConversionSettings::quality, 1},
      {"-q 90", &ConversionSettings::quality, 90},
      {"-b 16", &ConversionSettings::bitsPerPixel, 24},
      {"-b 8bit", &ConversionSettings::bitsPerPixel, 8},
      {"-b 1", &ConversionSettings::bitsPerPixel, 1},
      {"-b 4", &ConversionSettings::bitsPerPixel, 4},
      {"-c LZW", &ConversionSettings::compression, 1},
      {"-c jpg", &ConversionSettings::compression, 2},
      {"-c JPEG", &ConversionSettings::compression, 2},
      {"-c zip", &ConversionSettings::compression, 0},
      {"-c group3", &ConversionSettings::compression, 5},
      {"-c \"lzw \"", &ConversionSettings::compression, 0},
      {"-c lzw -c none", &ConversionSettings::compression, 0},
      {"-l Model", &ConversionSettings::layoutMode, 3},
      {"-l all", &ConversionSettings::layoutMode, 1},
      {"-l PAPER", &ConversionSettings::layoutMode, 4},
      {"-l all -l foo", &ConversionSettings::layoutMode, 2},
      {"-l \" all\"", &ConversionSettings::layoutMode, 2},
      {"-g 5", &ConversionSettings::grayscale, 1},
      {"-g", &ConversionSettings::grayscale, 1},
      {"-gx", &ConversionSettings::grayscale, 0},
      {"-m", &ConversionSettings::merge, 1},
      {"-mx", &ConversionSettings::merge, 1},
      {"-m -w 5", &ConversionSettings::merge, 1},
      {"-W 640", &ConversionSettings::width, 800},
      {"--w 640", &ConversionSettings::width, 640},
      {"- -w 640", &ConversionSettings::width, 640},
      {"-w 640 -", &ConversionSettings::width, 640},
      {"-5 -w 640", &ConversionSettings::width, 640},
      {"-Z 9 -w 640", &ConversionSettings::width, 640},
      {"640 -w 320 junk", &ConversionSettings::width, 320},
  };
  // Each case rescans from defaults, so a field no option sets shows its default, and the last of
  // repeated options wins.
  for (const Case& c : cases) {
    scan(c.text);
    EXPECT_EQ(g_settings.*c.field, c.want) << c.text;
  }
}

// Background goes through hexValue, so '#' gives 0 and 80000000 saturates to 0x7FFFFFFF. A
// trailing -d with no value keeps the earlier ff, and a dash-led value such as -1 is refused,
// leaving the default 0xFFFFFF.
TEST(Scan, BackgroundColour) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"-d 0000ff", 0x0000FF},     {"-d 0xFF0000", 0xFF0000}, {"-d #FF0000", 0},
      {"-d 80000000", 0x7FFFFFFF}, {"-d \" ff\"", 0xFF},      {"-d ff -d", 0xFF},
      {"-d -1", 0xFFFFFF},         {"-dff", 0xFFFFFF},  // a value never begins with a dash
  };
  for (const auto& [text, want] : cases) {
    scan(text);
    EXPECT_EQ(g_settings.background, want) << text;
  }
}

// The output folder gets a '/' appended when missing, even an empty quoted value, which becomes
// "/". Folder plus separator may reach 259 characters; one more is refused and the earlier /keep/
// stays. For -m an absent or empty value keeps the earlier name, and a glued one sets none.
TEST(Scan, OutputFolderAndMergeName) {
  struct Case {
    const char* text;
    const char* output;
    const char* merge;
  };
  const std::string fit = "/" + std::string(257, 'o');     // 258 + '/' = 259
  const std::string noRoom = "/" + std::string(258, 'o');  // 259 + '/' = 260
  const std::string fitWant = fit + "/";
  const std::string fitText = "-o " + fit;
  const std::string noRoomText = "-o /keep -o " + noRoom;
  const Case cases[] = {
      {"-o /out", "/out/", ""},
      {"-o /out/", "/out/", ""},
      {"-o \"\"", "/", ""},
      {"-o \"/my out\"", "/my out/", ""},
      {"-o rel", "rel/", ""},
      {"--o /out", "/out/", ""},
      {"-o /a -o /b", "/b/", ""},
      {fitText.c_str(), fitWant.c_str(), ""},
      {noRoomText.c_str(), "/keep/", ""},
      {"-m all.tif", "", "all.tif"},
      {"-m all.tif -m", "", "all.tif"},
      {"-m a.tif -m \"\"", "", "a.tif"},
      {"-m \"x y.tif\"", "", "x y.tif"},
      {"-mall.tif", "", ""},
  };
  for (const Case& c : cases) {
    scan(c.text);
    EXPECT_STREQ(g_settings.outputFolder, c.output) << c.text;
    EXPECT_STREQ(g_settings.mergeName, c.merge) << c.text;
  }
}

// Each -i appends its value to g_inputValues in command-line order, duplicates and an empty quoted
// value included. A bare word is dropped, as is a dash-led value or one glued to -i. An
// unterminated quote swallows the rest of the line, so the -o inside it is never seen.
TEST(Scan, InputValuesInOrderWithQuoting) {
  struct Case {
    const char* text;
    std::vector<std::string> values;
    const char* output;
  };
  const Case cases[] = {
      {"-i a.dwg -i b.dxf", {"a.dwg", "b.dxf"}, ""},
      {"-i a.dwg -i a.dwg", {"a.dwg", "a.dwg"}, ""},
      {"-i \"\" -o /o", {""}, "/o/"},
      {"/bare.dwg -o /o", {}, "/o/"},
      {"-i \"/in/a b.dwg\" -o /out", {"/in/a b.dwg"}, "/out/"},
      {"-i \"/in/a b.dwg -o /out", {"/in/a b.dwg -o /out"}, ""},
      {"-i \"x\"glued -o /o", {"x"}, "/o/"},
      {"-i a\"b", {"a\"b"}, ""},
      {"-i -o /o", {}, "/o/"},
      {"-ia.dwg -o /o", {}, "/o/"},
  };
  for (const Case& c : cases) {
    scan(c.text);
    EXPECT_EQ(g_inputValues, c.values) << c.text;
    EXPECT_STREQ(g_settings.outputFolder, c.output) << c.text;
  }
}
