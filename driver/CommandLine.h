// Scanning the argument text into the run settings and the input values.
//
// The scan works on one zero-terminated working text that it consumes from the front.
// An option is a dash and one case-sensitive letter; its value follows after one or more
// blanks, or in double quotes when it holds blanks. Only the space character is a blank.
//
// Every value is taken into a buffer of fixed size (below). A value that does not fit
// its buffer is refused: it is consumed from the text like any value, but the option
// then acts as if no value had been given (the buffer rule of platform/text.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Buffer sizes of the scan; each holds its longest text and the terminating zero.
inline constexpr std::size_t kWorkingTextSize = 1024;  // the argument text
inline constexpr std::size_t kNumberValueSize = 12;    // -x -y -q -b -c
inline constexpr std::size_t kColourValueSize = 32;    // -d
inline constexpr std::size_t kWordValueSize = 64;      // -l -w -h
inline constexpr std::size_t kNameValueSize = 260;     // -m -i -o
inline constexpr std::size_t kExePathSize = 256;       // the executable's full path
inline constexpr std::size_t kHelpPathSize = 260;      // the help page path

// The input values: one text per -i value, in command-line order.
extern std::vector<std::string> g_inputValues;

// Removes the leading and trailing blanks (0x20 only) of `text` in place.
void trimBlanks(char* text);

// 1 when `text` begins with '-' and is not exactly "-" (text unchanged). Otherwise removes
// the first word (for a text with a blank, keeps the rest from that blank on, trimmed)
// and returns 0.
int atOption(char* text);

// `text` starts at the option letter. A letter standing alone is removed, the text
// trimmed, and 1 returned; a letter with other characters glued to it is removed with
// its whole word, the text trimmed, and 0 returned.
int takeFlagOption(char* text);

// `text` starts at the option letter. On 1 the value (possibly empty) has been copied
// into `value` of `valueSize` bytes; on 0 `value` is untouched: the letter was glued to
// other text, no value followed, the value began with '-', or it did not fit `valueSize`.
int takeOptionValue(char* text, char* value, std::size_t valueSize);

// TIFF compression code of a -c value: "none" 0, "lzw" 1, "jpg"/"jpeg" 2, "packbits" 3,
// "group4" 4, "group3" 5, "rle" 6 (ASCII case ignored, whole text compared); anything
// else 0.
std::int32_t parseCompression(const char* text);

// Decimal conversion: leading white space skipped, one optional sign, decimal digits up
// to the first other character, accumulated in 32 bits (a longer number wraps around).
// No digits give 0.
std::int32_t decimalValue(const char* text);

// Hexadecimal conversion: leading white space, one optional sign, an optional 0x or 0X,
// hexadecimal digits of either case. No digits give 0; a magnitude beyond the signed
// 32-bit range gives 0x7FFFFFFF, or 0x80000000 when negative.
std::uint32_t hexValue(const char* text);

// Writes the executable's folder, with its trailing '/', into `destination` (at least
// kExePathSize bytes) when one is given. Returns false, leaving `destination` untouched,
// when the executable's path cannot be read or needs more than 255 characters.
bool exeFolder(char* destination);

// Opens "help.html" of the executable's folder with the desktop's handler, without
// waiting. Does nothing when that path cannot be built within kHelpPathSize bytes.
void openHelpPage();

// Scans `working` (consumed) into g_settings and g_inputValues, options taking effect
// in command-line order.
void scanArguments(char* working);
