/*
 * Consumes the argument text from the front, one option at a time. scanArguments finds each dash
 * with atOption and reads the letter after it. A flag is handled directly: ? opens the help page
 * and g sets grayscale. Any other letter is looked up in the value-option table, its value is
 * taken into a stack buffer limited to that option's size, and the value goes to the option's
 * handler, which writes g_settings or appends to g_inputValues. Every helper edits the one working
 * text in place and leaves it trimmed at the next word. Numeric handlers clamp out-of-range values
 * or replace them with defaults.
 */
#include "driver/CommandLine.h"

#include "driver/ConversionSettings.h"
#include "platform/process.h"
#include "platform/text.h"

#include <strings.h>
#include <cstring>

// Filled by addInput in the order the -i options appear; repeated values are all kept.
std::vector<std::string> g_inputValues;

namespace {

// Removes the first `count` characters of `text`.
void dropFront(char* text, std::size_t count) {
  // Moving len - count + 1 bytes carries the terminating zero along; a count reaching the length
  // just empties the text.
  const std::size_t len = std::strlen(text);
  if (count >= len) {
    text[0] = '\0';
    return;
  }
  std::memmove(text, text + count, len - count + 1);
}

// Removes the word at the front of `text` (up to its first blank, or all of it) and
// trims what is left.
void dropWord(char* text) {
  // dropFront keeps the blank itself and the trim then removes it, so "ab cd" becomes "cd".
  const char* blank = std::strchr(text, ' ');
  if (blank == nullptr)
    text[0] = '\0';
  else
    dropFront(text, static_cast<std::size_t>(blank - text));
  trimBlanks(text);
}

bool isWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The -1 for a non-hex character is what ends the digit loop in hexValue.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::int32_t clampValue(std::int32_t v, std::int32_t low, std::int32_t high) {
  return v < low ? low : (v > high ? high : v);
}

// The handlers of the value options. Each gets the value as taken from the text.
void setWidth(char* v) {
  trimBlanks(v);
  // A result below 1 (no digits, zero or negative) falls back to the default 800, as the height
  // falls back to 600 below.
  const std::int32_t n = decimalValue(v);
  g_settings.width = n < 1 ? 800 : n;
}

void setHeight(char* v) {
  trimBlanks(v);
  const std::int32_t n = decimalValue(v);
  g_settings.height = n < 1 ? 600 : n;
}

void setXDpi(char* v) {
  trimBlanks(v);
  // Out-of-range resolutions are clamped, not refused: "50000" gives 9600, while "10" and no
  // digits give 72.
  g_settings.xDpi = clampValue(decimalValue(v), 72, 9600);
}

void setYDpi(char* v) {
  trimBlanks(v);
  g_settings.yDpi = clampValue(decimalValue(v), 72, 9600);
}

void setQuality(char* v) {
  trimBlanks(v);
  g_settings.quality = clampValue(decimalValue(v), 1, 100);
}

void setBitsPerPixel(char* v) {
  // No trim is needed because decimalValue skips leading white space and stops at the first
  // non-digit; any depth but the four listed becomes 24.
  const std::int32_t n = decimalValue(v);
  g_settings.bitsPerPixel = (n == 1 || n == 4 || n == 8 || n == 24) ? n : 24;
}

// An unknown name gives 0, the same code as "none".
void setCompression(char* v) { g_settings.compression = parseCompression(v); }

void setBackground(char* v) { g_settings.background = hexValue(v); }

void setLayoutMode(char* v) {
  // Names are compared ignoring case; anything else, empty included, selects the active layout,
  // which is also the reset default.
  if (strcasecmp(v, "all") == 0)
    g_settings.layoutMode = kLayoutsAll;
  else if (strcasecmp(v, "model") == 0)
    g_settings.layoutMode = kLayoutModel;
  else if (strcasecmp(v, "paper") == 0)
    g_settings.layoutMode = kLayoutsPaper;
  else
    g_settings.layoutMode = kLayoutActive;
}

void addInput(char* v) { g_inputValues.emplace_back(v); }

void setOutputFolder(char* v) {
  // The folder must fit with the '/' that is appended when it is missing.
  const std::size_t len = std::strlen(v);
  const bool needsSlash = len == 0 || v[len - 1] != '/';
  // With the 260-byte field, a 259-character value ending in '/' fits with its zero, but one
  // without the slash would need 261 bytes and is refused, leaving the previous folder in place.
  if (len + (needsSlash ? 1 : 0) >= sizeof g_settings.outputFolder) return;
  std::memcpy(g_settings.outputFolder, v, len + 1);
  if (needsSlash) std::memcpy(g_settings.outputFolder + len, "/", 2);
}

void setMergeName(char* v) {
  // An empty value keeps the earlier name, although scanArguments has already set the merge flag.
  if (v[0] != '\0') copyText(g_settings.mergeName, sizeof g_settings.mergeName, v);
}

// bufferSize bounds the value accepted for this letter and must not exceed kNameValueSize, the
// size of the buffer scanArguments passes in.
struct ValueOption {
  char letter;
  std::size_t bufferSize;
  void (*apply)(char* value);
};

// The options that take a value, with the buffer that each value is taken into.
const ValueOption kValueOptions[] = {
    {'i', kNameValueSize, addInput},          {'o', kNameValueSize, setOutputFolder},
    {'w', kWordValueSize, setWidth},          {'h', kWordValueSize, setHeight},
    {'x', kNumberValueSize, setXDpi},         {'y', kNumberValueSize, setYDpi},
    {'b', kNumberValueSize, setBitsPerPixel}, {'c', kNumberValueSize, setCompression},
    {'q', kNumberValueSize, setQuality},      {'d', kColourValueSize, setBackground},
    {'l', kWordValueSize, setLayoutMode},     {'m', kNameValueSize, setMergeName},
};

struct CompressionName {
  const char* name;
  std::int32_t code;
};

// Searched in order and the first match is returned, so "jpg" and "jpeg" both give 2.
const CompressionName kCompressionNames[] = {
    {"none", 0},     {"lzw", 1},    {"jpg", 2},    {"jpeg", 2},
    {"packbits", 3}, {"group4", 4}, {"group3", 5}, {"rle", 6},
};

}  // namespace

void trimBlanks(char* text) {
  // Only 0x20 counts as a blank, so tabs are kept; an all-blank text ends empty after the trailing
  // loop, and the leading loop then finds nothing.
  if (text == nullptr || text[0] == '\0') return;
  std::size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == ' ') text[--len] = '\0';
  std::size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  if (lead > 0) std::memmove(text, text + lead, len - lead + 1);
}

int atOption(char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  // A lone "-" is not an option and is dropped as a word.
  if (text[0] == '-' && text[1] != '\0') return 1;
  dropWord(text);
  return 0;
}

int takeFlagOption(char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  // The letter counts as a flag only when the text ends after it or a blank follows it.
  if (text[1] == '\0' || text[1] == ' ') {
    dropFront(text, 1);
    trimBlanks(text);
    return 1;
  }
  dropWord(text);
  return 0;
}

int takeOptionValue(char* text, char* value, std::size_t valueSize) {
  if (text == nullptr || text[0] == '\0') return 0;
  // The letter glued to other text: the whole word goes.
  if (text[1] != '\0' && text[1] != ' ') {
    dropWord(text);
    return 0;
  }
  // A letter at the very end has no value; emptying the text ends the scan.
  if (text[1] == '\0') {
    text[0] = '\0';
    return 0;
  }
  dropFront(text, 1);
  trimBlanks(text);
  bool quoted = false;
  if (text[0] == '"') {
    dropFront(text, 1);
    quoted = true;
  }
  // A dash here starts the next option, so the text is left for the scan. An empty quoted value
  // still passes this test and yields an empty value.
  if (text[0] == '\0' || text[0] == '-') return 0;

  // Trace of "w 1024 -h 768": the value ends at the blank, len is 4, "1024" is copied and the text
  // becomes "-h 768". A quoted value ends at its closing quote, which stays in the text and is
  // later dropped as a word by atOption. Without a closing quote the value runs to the end.
  const char* end = std::strchr(text, quoted ? '"' : ' ');
  const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
  // A value too long for its buffer is still consumed below, so the scan moves past it.
  const bool fits = value != nullptr && len < valueSize;
  if (fits) {
    std::memcpy(value, text, len);
    value[len] = '\0';
  }
  if (end != nullptr) {
    dropFront(text, len);
    trimBlanks(text);
  } else {
    text[0] = '\0';
  }
  return fits ? 1 : 0;
}

std::int32_t parseCompression(const char* text) {
  if (text == nullptr) return 0;
  for (const CompressionName& entry : kCompressionNames)
    if (strcasecmp(text, entry.name) == 0) return entry.code;
  return 0;
}

std::int32_t decimalValue(const char* text) {
  if (text == nullptr) return 0;
  while (isWhite(*text)) ++text;
  bool negative = false;
  // At most one sign is taken, so "--5" gives 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint32_t n = 0;
  while (*text >= '0' && *text <= '9') n = n * 10u + static_cast<std::uint32_t>(*text++ - '0');
  // Accumulation and negation use unsigned arithmetic, so overflow wraps: "-7" gives -7, and
  // "4294967297" wraps to 1.
  if (negative) n = 0u - n;
  return static_cast<std::int32_t>(n);
}

std::uint32_t hexValue(const char* text) {
  if (text == nullptr) return 0;
  while (isWhite(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as the digit 0.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigit(text[2]) >= 0) text += 2;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (int d; (d = hexDigit(*text)) >= 0; ++text) {
    magnitude = magnitude * 16u + static_cast<std::uint64_t>(d);
    // Capping at 0x80000001 keeps the 64-bit accumulator bounded on long input while still marking
    // it out of range for either sign.
    if (magnitude > 0x80000000ull) {
      overflow = true;
      magnitude = 0x80000001ull;  // keep it bounded while the digits run on
    }
  }
  if (negative) {
    // 0x80000000 is the one magnitude accepted only when negative; "-1" gives 0xFFFFFFFF.
    if (overflow || magnitude > 0x80000000ull) return 0x80000000u;
    return static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(magnitude));
  }
  if (overflow || magnitude > 0x7FFFFFFFull) return 0x7FFFFFFFu;
  return static_cast<std::uint32_t>(magnitude);
}

bool exeFolder(char* destination) {
  char path[kExePathSize];
  if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) return false;
  // The path is cut just after its last '/', which is kept; a path without a '/' fails.
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  slash[1] = '\0';
  if (destination != nullptr) std::memcpy(destination, path, std::strlen(path) + 1);
  return true;
}

void openHelpPage() {
  char page[kHelpPathSize];
  // page has kHelpPathSize bytes, no fewer than the kExePathSize that exeFolder may write.
  if (!exeFolder(page) || !appendText(page, sizeof page, "help.html")) return;
  ShellExecuteA(nullptr, nullptr, page, nullptr, nullptr, SW_SHOWNORMAL);
}

void scanArguments(char* working) {
  if (working == nullptr) return;
  while (working[0] != '\0') {
    // atOption has already dropped a non-option word, so the loop just re-tests the shortened
    // text.
    if (atOption(working) == 0) continue;
    dropFront(working, 1);
    const char letter = working[0];
    if (letter == '?' || letter == 'g') {
      if (takeFlagOption(working) == 1) {
        if (letter == '?')
          openHelpPage();
        else
          g_settings.grayscale = 1;
      }
    } else {
      for (const ValueOption& option : kValueOptions) {
        if (option.letter != letter) continue;
        // The merge flag is set as soon as -m is seen, whether or not its value is accepted.
        if (letter == 'm') g_settings.merge = 1;
        // Sized for the largest bufferSize in the table.
        char value[kNameValueSize];
        if (takeOptionValue(working, value, option.bufferSize) == 1) option.apply(value);
        break;
      }
    }
    // An unknown letter consumes nothing here; on the next pass atOption drops it as a non-option
    // word.
    trimBlanks(working);
  }
}
