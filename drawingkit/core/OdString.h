// The kit's string: wide text (wchar_t, one element per Unicode character on this
// platform), optionally born as 8-bit text in a code page and widened on first use.
// Also the kit's code pages and the conversions between 8-bit text and wide text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Code-page ids of the kit. Ids 1 to 44 are the named code pages that drawings record
// (the numbering of the DWG and DXF code-page fields); 0 is the undefined code page,
// converted as the system's code page, which is UTF-8 whatever the locale; 45 is the id
// that the converter passes with every 8-bit path or text it exchanges with the kit,
// served like 0 except that it reads no \U+XXXX escapes: a path names the same file for
// the kit as for the C library.
enum OdCodePageId : int {
  CP_UNDEFINED = 0,
  CP_ASCII = 1,
  CP_8859_1 = 2,
  CP_8859_2 = 3,
  CP_8859_3 = 4,
  CP_8859_4 = 5,
  CP_8859_5 = 6,
  CP_8859_6 = 7,
  CP_8859_7 = 8,
  CP_8859_8 = 9,
  CP_8859_9 = 10,
  CP_DOS437 = 11,
  CP_DOS850 = 12,
  CP_DOS852 = 13,
  CP_DOS855 = 14,
  CP_DOS857 = 15,
  CP_DOS860 = 16,
  CP_DOS861 = 17,
  CP_DOS863 = 18,
  CP_DOS864 = 19,
  CP_DOS865 = 20,
  CP_DOS869 = 21,
  CP_DOS932 = 22,
  CP_MACINTOSH = 23,
  CP_BIG5 = 24,
  CP_KSC5601 = 25,
  CP_JOHAB = 26,
  CP_DOS866 = 27,
  CP_ANSI_1250 = 28,
  CP_ANSI_1251 = 29,
  CP_ANSI_1252 = 30,
  CP_GB2312 = 31,
  CP_ANSI_1253 = 32,
  CP_ANSI_1254 = 33,
  CP_ANSI_1255 = 34,
  CP_ANSI_1256 = 35,
  CP_ANSI_1257 = 36,
  CP_ANSI_874 = 37,
  CP_ANSI_932 = 38,
  CP_ANSI_936 = 39,
  CP_ANSI_949 = 40,
  CP_ANSI_950 = 41,
  CP_ANSI_1361 = 42,
  CP_ANSI_1200 = 43,
  CP_ANSI_1258 = 44,
  CP_THREAD_ANSI = 45,
};

// The kit's name of a named code page ("ansi_1252"), "" for ids without a name.
const char* odCodePageName(OdCodePageId id);
// The id for a code-page name as drawings write it ("ANSI_1252", "ansi_1252", "DOS437"),
// compared without regard to case; CP_UNDEFINED when the name is unknown.
OdCodePageId odCodePageFromName(std::string_view name);

// 8-bit text to wide text under a code page. Bytes below 0x80 stand for themselves; the
// seven characters \U+XXXX (four hexadecimal digits, either case) stand for character XXXX
// (an escaped high and low surrogate pair stands for the one character they encode),
// except under id 45; other bytes are converted through the code page: ids 0 and 45 as
// UTF-8, whatever the locale, named ids through the system's converter for that code
// page. Under ids 0 and 45 a byte that is not part of a well-formed UTF-8 character
// becomes the wide value 0xDC00 + byte (a lone low surrogate, which no character uses),
// so that odWideToNarrow gives the byte back; under a named id it becomes U+FFFD.
std::wstring odNarrowToWide(std::string_view text, OdCodePageId codePage);
// Wide text to 8-bit text under a code page. Characters below 0x80 stand for themselves;
// under ids 0 and 45 the values 0xDC80 to 0xDCFF are the bytes 0x80 to 0xFF again and
// every character is written as UTF-8; under a named id a character is converted through
// the code page when it comes back unchanged from it. What remains (a character that the
// code page lacks, a surrogate, a value beyond Unicode) becomes \U+XXXX with four
// uppercase hexadecimal digits (characters above U+FFFF as two such escapes, high and
// low surrogate).
std::string odWideToNarrow(std::wstring_view text, OdCodePageId codePage);

// UTF-8 conversions (independent of the locale); invalid UTF-8 gives U+FFFD.
std::wstring odUtf8ToWide(std::string_view text);
std::string odWideToUtf8(std::wstring_view text);

// A string born from 8-bit text widens itself on first use of its wide text, so one that
// is shared between threads is widened (syncWide) before it is shared.
class OdString {
 public:
  static const OdString kEmpty;

  OdString() = default;
  OdString(const wchar_t* text);  // null gives the empty string
  OdString(const wchar_t* text, std::size_t length);
  OdString(std::wstring text) : m_wide(std::move(text)) {}
  OdString(std::wstring_view text) : m_wide(text) {}
  OdString(wchar_t ch, std::size_t count) : m_wide(count, ch) {}

  // A string that holds only its 8-bit text in `codePage` until its wide text is needed.
  static OdString fromNarrow(std::string_view text, OdCodePageId codePage);
  static OdString fromUtf8(std::string_view text) { return OdString(odUtf8ToWide(text)); }

  // True while the string holds only its 8-bit text (before its wide text was built).
  bool holdsOnlyNarrow() const { return m_narrowOnly; }
  // Builds the wide text from the held 8-bit text; nothing when there is none.
  void syncWide() const;

  const wchar_t* c_str() const { return wide().c_str(); }
  const std::wstring& wide() const {
    if (m_narrowOnly) syncWide();
    return m_wide;
  }
  std::wstring_view view() const { return wide(); }
  std::string toUtf8() const { return odWideToUtf8(wide()); }
  // 8-bit text in `codePage` under the kit's rule (see odWideToNarrow).
  std::string toNarrow(OdCodePageId codePage) const { return odWideToNarrow(wide(), codePage); }

  int getLength() const { return static_cast<int>(wide().size()); }
  std::size_t size() const { return wide().size(); }
  bool isEmpty() const { return m_narrowOnly ? m_narrow.empty() : m_wide.empty(); }
  wchar_t getAt(int index) const { return wide().at(static_cast<std::size_t>(index)); }
  wchar_t operator[](int index) const { return getAt(index); }

  // Exact comparison, and comparison without regard to letter case (towlower per
  // character, independent of the locale for ASCII letters).
  int compare(const OdString& other) const;
  int iCompare(const OdString& other) const;

  OdString& makeUpper();
  OdString& makeLower();
  OdString left(int count) const;
  OdString right(int count) const;
  OdString mid(int start, int count = -1) const;
  int find(wchar_t ch, int start = 0) const;
  int find(const OdString& sub, int start = 0) const;
  int reverseFind(wchar_t ch) const;
  int replace(const OdString& from, const OdString& to);
  OdString& trimLeft();
  OdString& trimRight();

  OdString& operator+=(const OdString& other);
  OdString& operator+=(wchar_t ch);
  friend OdString operator+(const OdString& a, const OdString& b) {
    OdString r(a.wide());
    r += b;
    return r;
  }
  friend bool operator==(const OdString& a, const OdString& b) { return a.wide() == b.wide(); }
  friend bool operator==(const OdString& a, const wchar_t* b) { return a.wide() == (b ? b : L""); }
  friend bool operator<(const OdString& a, const OdString& b) { return a.wide() < b.wide(); }

 private:
  mutable std::wstring m_wide;
  mutable std::string m_narrow;
  OdCodePageId m_codePage = CP_UNDEFINED;
  mutable bool m_narrowOnly = false;
};

template <>
struct std::hash<OdString> {
  std::size_t operator()(const OdString& s) const noexcept {
    return std::hash<std::wstring>()(s.wide());
  }
};

// The kit operations through which the converter exchanges 8-bit text with the kit.
// A new kit string that holds `text` in `codePage` (8-bit form only until widened).
OdString kitStringFromNarrow(const char* text, OdCodePageId codePage = CP_THREAD_ANSI);
// The 8-bit text of a kit string under code-page id 45.
std::string kitStringNarrow(const OdString& text, OdCodePageId codePage = CP_THREAD_ANSI);
// Builds the wide text of a string that holds only its 8-bit text.
void kitStringSyncWide(const OdString& text);
// A kit string holding a wide text.
OdString kitStringFromWide(const wchar_t* text);
