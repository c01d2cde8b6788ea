#pragma once
// Group-code tokenizer for DXF data, ASCII and binary.
//
// The tokenizer walks a memory block once and hands out one (group code, value) pair
// at a time, with no allocation per group: string values are views into the block.
// A number is parsed when the reader asks for it. A value that does not parse as its
// group's type is repaired the way CAD programs read such files: the number it begins
// with is kept ("256QSW" reads as 256), and a group with no number at all is passed
// over as if it were not there; both are counted. Data whose group structure is broken
// (a code that is not a number, a value cut off) throws DxfFormatError with the byte
// offset where it was found.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class DxfFormatError : public std::runtime_error {
 public:
  DxfFormatError(const std::string& what, size_t offset)
      : std::runtime_error(what + " at byte " + std::to_string(offset)), m_offset(offset) {}
  size_t offset() const { return m_offset; }

 private:
  size_t m_offset;
};

// How a group code's value is stored in binary DXF (and how it is meant in ASCII).
enum class DxfValueKind : uint8_t { String, Double, Int16, Int32, Int64, Bool, Binary };

// The value kind of a group code, after the DXF table of code ranges.
DxfValueKind dxfValueKind(int code);

class DxfTokenizer {
 public:
  // Sentinel at the start of binary DXF data (22 bytes, with its NUL).
  static constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

  DxfTokenizer(const char* data, size_t size);

  // True when the data starts with the binary sentinel.
  static bool looksBinary(const char* data, size_t size);
  // True when the data looks like ASCII DXF: after an optional byte-order mark, white
  // space and 999 comments, the first group is 0 SECTION.
  static bool looksAscii(const char* data, size_t size);

  bool binary() const { return m_binary; }

  // Reads the next group. Returns false at the clean end of the data; throws
  // DxfFormatError for a group cut short or a code that is not a number.
  bool next();
  // Makes the next call of next() return the current group again.
  void pushBack() { m_pushedBack = true; }

  int code() const { return m_code; }
  // Offset of the current group's code in the data, for error messages.
  size_t offset() const { return m_groupOffset; }

  // The value as text: an ASCII value line without its line end, or a binary string.
  // For binary numbers, the number's text is not available: an empty view.
  std::string_view str() const { return m_text; }
  // The value as a number: a group of a text type is parsed on demand, the number it
  // begins with or 0.
  double real() const;
  int64_t integer() const;
  // The value as a hexadecimal handle; 0 for an empty value and for a value that is no
  // handle (a name where a handle belongs), which is counted.
  uint64_t handle() const;

  // Repairs made so far: values cut to the number they begin with, numeric groups
  // passed over for holding no number, handles that did not parse.
  size_t valuesCut() const { return m_valuesCut; }
  size_t groupsDropped() const { return m_groupsDropped; }
  size_t badHandles() const { return m_badHandles; }
  // True when the value equals the text exactly.
  bool is(std::string_view s) const { return m_text == s; }

 private:
  bool nextAscii();
  bool nextBinary();
  [[noreturn]] void fail(const char* what) const;
  // Parses the current ASCII value of a numeric group into m_num / m_int; false when
  // it holds no number at all.
  bool parseNumber();
  static bool looksNumeric(std::string_view text) {
    size_t k = 0;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k == text.size()) return false;
    const char c = text[k];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  // The slow path of a number group that does not start like a number: parsed now, or
  // counted as dropped (false).
  [[gnu::noinline]] bool repairNumber();

  const char* m_data;
  size_t m_size;
  size_t m_pos = 0;
  bool m_binary = false;
  bool m_shortCodes = false;  // binary data of old releases: one-byte group codes
  bool m_pushedBack = false;
  bool m_haveGroup = false;

  int m_code = 0;
  size_t m_groupOffset = 0;
  std::string_view m_text;
  DxfValueKind m_kind = DxfValueKind::String;
  bool m_hasNumber = false;  // binary number held in m_num / m_int
  double m_num = 0.0;
  int64_t m_int = 0;
  mutable size_t m_valuesCut = 0;
  size_t m_groupsDropped = 0;
  mutable size_t m_badHandles = 0;
};
