/*
 * Converts between the kit's 8-bit text and wide strings, and implements OdString on top of that.
 * Named code pages go through iconv descriptors cached per thread, with UTF-32LE as the wide side.
 * Locale pages, which also cover undefined and out-of-range ids, are treated as UTF-8. Characters
 * a target cannot hold become \U+XXXX escapes, which narrow-to-wide decodes again except with
 * CP_THREAD_ANSI. Stray bytes in UTF-8 text keep their value as lone low surrogates. OdString can
 * hold narrow bytes until syncWide converts them, which each mutator here calls first.
 */
#include "drawingkit/core/OdString.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>

const OdString OdString::kEmpty;

namespace {

// Each entry's array position is its OdCodePageId, since lookups index kCodePages by id. The kit
// names are what odCodePageName returns and what odCodePageFromName matches first.
struct CodePageName {
  const char* kitName;  // as the kit and drawings spell it
  const char* iconvName;
};

// Indexed by OdCodePageId; entry 0 (undefined) converts through the thread's locale.
constexpr std::array<CodePageName, 45> kCodePages = {{
    {"undefined", nullptr},
    {"ascii", "ASCII"},
    {"iso8859-1", "ISO-8859-1"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "ISO-8859-9"},
    {"dos437", "CP437"},
    {"dos850", "CP850"},
    {"dos852", "CP852"},
    {"dos855", "CP855"},
    {"dos857", "CP857"},
    {"dos860", "CP860"},
    {"dos861", "CP861"},
    {"dos863", "CP863"},
    {"dos864", "CP864"},
    {"dos865", "CP865"},
    {"dos869", "CP869"},
    {"dos932", "CP932"},
    {"mac-roman", "MACINTOSH"},
    {"big5", "BIG5"},
    {"ksc5601", "CP949"},
    {"johab", "JOHAB"},
    {"dos866", "CP866"},
    {"ansi_1250", "CP1250"},
    {"ansi_1251", "CP1251"},
    {"ansi_1252", "CP1252"},
    {"gb2312", "GB2312"},
    {"ansi_1253", "CP1253"},
    {"ansi_1254", "CP1254"},
    {"ansi_1255", "CP1255"},
    {"ansi_1256", "CP1256"},
    {"ansi_1257", "CP1257"},
    {"ansi_874", "CP874"},
    {"ansi_932", "CP932"},
    {"ansi_936", "GBK"},
    {"ansi_949", "CP949"},
    {"ansi_950", "BIG5"},
    {"ansi_1361", "JOHAB"},
    {"ansi_1200", "UTF-16LE"},
    {"ansi_1258", "CP1258"},
}};

// Extra spellings that drawings use for some code pages.
struct CodePageAlias {
  const char* name;
  OdCodePageId id;
};
// Searched only after the main table, so a spelling found in both, such as ksc5601, resolves
// through the table.
constexpr CodePageAlias kAliases[] = {
    {"iso8859_1", CP_8859_1},    {"iso8859_2", CP_8859_2},    {"iso8859_3", CP_8859_3},
    {"iso8859_4", CP_8859_4},    {"iso8859_5", CP_8859_5},    {"iso8859_6", CP_8859_6},
    {"iso8859_7", CP_8859_7},    {"iso8859_8", CP_8859_8},    {"iso8859_9", CP_8859_9},
    {"8859_1", CP_8859_1},       {"8859_2", CP_8859_2},       {"8859_3", CP_8859_3},
    {"8859_4", CP_8859_4},       {"8859_5", CP_8859_5},       {"8859_6", CP_8859_6},
    {"8859_7", CP_8859_7},       {"8859_8", CP_8859_8},       {"8859_9", CP_8859_9},
    {"mac_roman", CP_MACINTOSH}, {"macintosh", CP_MACINTOSH}, {"ksc5601", CP_KSC5601},
    {"gb2312", CP_GB2312},       {"big5", CP_BIG5},
};

constexpr wchar_t kReplacement = 0xFFFD;

// Wide values 0xDC80 to 0xDCFF stand for the bytes 0x80 to 0xFF of 8-bit text in the
// system code page that are not part of a UTF-8 character.
constexpr unsigned long kRawByteBase = 0xDC00;

// The length of the well-formed UTF-8 sequence of a character starting at `pos` (no
// overlong form, no surrogate, nothing beyond U+10FFFF), or 0 when none starts there.
std::size_t utf8SequenceAt(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const unsigned char b = byte(0);
  // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF give no length, since they could only start overlong
  // forms or values past U+10FFFF.
  const std::size_t length = b >= 0xC2 && b <= 0xDF   ? 2
                             : b >= 0xE0 && b <= 0xEF ? 3
                             : b >= 0xF0 && b <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || pos + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(k) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(1);
  // These second-byte limits catch what the lead byte alone cannot: after E0, below A0 is
  // overlong; after ED, from A0 on is a surrogate; after F0, below 90 is overlong; after F4, from
  // 90 on passes U+10FFFF.
  if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second >= 0xA0) ||
      (b == 0xF0 && second < 0x90) || (b == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

// Folds only ASCII letters, so code page names match the same way under any locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of a \U+XXXX escape at `pos`, or -1 when there is none.
long escapeAt(std::string_view text, std::size_t pos) {
  // All seven characters must be present: backslash, U, plus and four hex digits of either case.
  if (pos + 7 > text.size() || text[pos] != '\\' || text[pos + 1] != 'U' || text[pos + 2] != '+')
    return -1;
  long value = 0;
  for (std::size_t k = 3; k < 7; ++k) {
    int h = hexValue(text[pos + k]);
    if (h < 0) return -1;
    value = value * 16 + h;
  }
  return value == 0 ? -1 : value;  // \U+0000 is kept as text: the kit's text holds no NUL
}

// Decodes an escape at `pos` (with a following low-surrogate escape for a high one) and
// advances `pos`; false when no escape starts there.
bool takeEscape(std::string_view text, std::size_t& pos, std::wstring& out) {
  long v = escapeAt(text, pos);
  if (v < 0) return false;
  pos += 7;
  // A high surrogate joins a following low escape into one character. E.g. \U+D83D\U+DE00 gives
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired one is kept as its own value.
  if (v >= 0xD800 && v <= 0xDBFF) {
    long low = escapeAt(text, pos);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      pos += 7;
      v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  out.push_back(static_cast<wchar_t>(v));
  return true;
}

void appendEscape(std::string& out, unsigned long ch) {
  static const char kHex[] = "0123456789ABCDEF";
  auto one = [&](unsigned long unit) {
    char buf[7] = {'\\',
                   'U',
                   '+',
                   kHex[(unit >> 12) & 15],
                   kHex[(unit >> 8) & 15],
                   kHex[(unit >> 4) & 15],
                   kHex[unit & 15]};
    out.append(buf, 7);
  };
  if (ch > 0x10FFFF) ch = kReplacement;  // not a character: only its replacement can be named
  // Above 0xFFFF the value is written as a surrogate pair, which takeEscape joins again: 0x1F600
  // minus 0x10000 is 0xF600, giving D83D and DE00.
  if (ch > 0xFFFF) {
    ch -= 0x10000;
    one(0xD800 + (ch >> 10));
    one(0xDC00 + (ch & 0x3FF));
  } else {
    one(ch & 0xFFFF);
  }
}

// Per-thread iconv descriptors for the named code pages, opened on first use.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& d : m_toWide)
      if (d != kNone && d != kFailed) iconv_close(d);
    for (auto& d : m_fromWide)
      if (d != kNone && d != kFailed) iconv_close(d);
  }
  // Null when the system has no converter for the code page.
  iconv_t toWide(OdCodePageId id) {
    return get(m_toWide[id], "UTF-32LE", kCodePages[id].iconvName);
  }
  iconv_t fromWide(OdCodePageId id) {
    return get(m_fromWide[id], kCodePages[id].iconvName, "UTF-32LE");
  }

 private:
  // Zero marks a slot not yet opened, and iconv_open's failure value marks one that failed. A
  // missing converter is therefore tried once per thread, not on every call.
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(0);
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);
  static iconv_t get(iconv_t& slot, const char* to, const char* from) {
    if (slot == kNone) slot = iconv_open(to, from);
    if (slot == kFailed) return nullptr;
    // Resetting makes each use start without shift state left by the previous conversion.
    iconv(slot, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return slot;
  }
  std::array<iconv_t, 45> m_toWide{};
  std::array<iconv_t, 45> m_fromWide{};
};

IconvCache& iconvCache() {
  // One cache per thread, so no two threads share a descriptor and its conversion state; the
  // descriptors close when the thread ends.
  thread_local IconvCache cache;
  return cache;
}

bool isLocaleCodePage(OdCodePageId cp) {
  // Ids below zero or above CP_THREAD_ANSI are treated like the locale pages, so they never index
  // the converter arrays.
  return cp == CP_UNDEFINED || cp == CP_THREAD_ANSI || cp < 0 || cp > CP_THREAD_ANSI;
}

// Converts one run of bytes (no escapes in it) through a named code page.
void namedRunToWide(std::string_view run, iconv_t cd, std::wstring& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(run.data());
  std::size_t inLeft = run.size();
  while (inLeft > 0) {
    char buf[256];
    char* outp = buf;
    std::size_t outLeft = sizeof buf;
    std::size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    // iconv writes four little-endian bytes per character, assembled here low byte first; only
    // whole four-byte units are read from the buffer.
    for (char* q = buf; q + 4 <= outp; q += 4) {
      std::uint32_t v = static_cast<unsigned char>(q[0]) | static_cast<unsigned char>(q[1]) << 8 |
                        static_cast<unsigned char>(q[2]) << 16 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(q[3])) << 24;
      out.push_back(static_cast<wchar_t>(v));
    }
    // E2BIG only means the 256-byte buffer is full, so the loop simply goes on converting.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // An invalid or incomplete sequence: one replacement character per bad byte. Some
      // converters pass over a bad sequence themselves, even the last of the input.
      out.push_back(kReplacement);
      if (inLeft > 0) {
        ++in;
        --inLeft;
      }
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

}  // namespace

const char* odCodePageName(OdCodePageId id) {
  // Undefined, lower and locale ids get an empty name instead of indexing the table.
  if (id <= CP_UNDEFINED || id >= CP_THREAD_ANSI) return "";
  return kCodePages[id].kitName;
}

OdCodePageId odCodePageFromName(std::string_view name) {
  // Case is ignored, so ANSI_1252 finds ansi_1252. Entry 0 is skipped, and an unknown name gives
  // CP_UNDEFINED.
  for (std::size_t i = 1; i < kCodePages.size(); ++i)
    if (iequals(name, kCodePages[i].kitName)) return static_cast<OdCodePageId>(i);
  for (const auto& a : kAliases)
    if (iequals(name, a.name)) return a.id;
  return CP_UNDEFINED;
}

std::wstring odNarrowToWide(std::string_view text, OdCodePageId codePage) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  if (isLocaleCodePage(codePage)) {
    // The system code page is UTF-8 whatever the locale. A byte that does not start a
    // well-formed sequence is kept as the one wide value 0xDC00 + byte, which no
    // character uses (a lone low surrogate), so that the way back gives the same byte.
    const bool escapes = codePage != CP_THREAD_ANSI;
    while (i < text.size()) {
      const unsigned char b = static_cast<unsigned char>(text[i]);
      if (b == '\\' && escapes && takeEscape(text, i, out)) continue;
      if (b < 0x80) {
        out.push_back(static_cast<wchar_t>(b));
        ++i;
        continue;
      }
      const std::size_t length = utf8SequenceAt(text, i);
      if (length == 0) {
        // E.g. a lone 0xE9 becomes 0xDCE9, which odWideToNarrow turns back into 0xE9 for a locale
        // page.
        out.push_back(static_cast<wchar_t>(kRawByteBase + b));
        ++i;
      } else {
        out += odUtf8ToWide(text.substr(i, length));
        i += length;
      }
    }
    return out;
  }
  // A null descriptor means the system lacks this converter; the text is still split at escapes,
  // so they decode either way.
  iconv_t cd = iconvCache().toWide(codePage);
  std::size_t runStart = 0;
  auto flush = [&](std::size_t end) {
    if (end <= runStart) return;
    std::string_view run = text.substr(runStart, end - runStart);
    if (cd) {
      namedRunToWide(run, cd, out);
    } else {  // no converter on this system: keep ASCII, mark the rest
      for (char c : run)
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c)
                                                           : kReplacement);
    }
  };
  while (i < text.size()) {
    // Escapes split the text into runs, each converted in one call so a multibyte character inside
    // a run stays together.
    if (text[i] == '\\' && escapeAt(text, i) >= 0) {
      flush(i);
      takeEscape(text, i, out);
      runStart = i;
    } else {
      ++i;
    }
  }
  flush(text.size());
  return out;
}

std::string odWideToNarrow(std::wstring_view text, OdCodePageId codePage) {
  std::string out;
  out.reserve(text.size());
  const bool locale = isLocaleCodePage(codePage);
  iconv_t to = locale ? nullptr : iconvCache().fromWide(codePage);
  iconv_t back = locale ? nullptr : iconvCache().toWide(codePage);
  for (wchar_t wc : text) {
    // Going through the unsigned type keeps a negative wchar_t from sign-extending into a huge
    // value.
    unsigned long ch = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    // Raw-byte values map back only for locale pages, the same pages that produce them.
    if (locale && ch >= kRawByteBase + 0x80 && ch <= kRawByteBase + 0xFF) {
      out.push_back(static_cast<char>(ch - kRawByteBase));  // a byte kept from 8-bit text
      continue;
    }
    bool converted = false;
    // Surrogates and values beyond U+10FFFF are not characters, so they skip conversion and are
    // written as escapes.
    if (ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF)) {
      if (locale) {
        out += odWideToUtf8(std::wstring_view(&wc, 1));
        converted = true;
      } else if (to && back) {
        char in[4] = {static_cast<char>(ch & 0xFF), static_cast<char>((ch >> 8) & 0xFF),
                      static_cast<char>((ch >> 16) & 0xFF), static_cast<char>((ch >> 24) & 0xFF)};
        char buf[16];
        char* inp = in;
        std::size_t inLeft = 4;
        char* outp = buf;
        std::size_t outLeft = sizeof buf;
        iconv(to, nullptr, nullptr, nullptr, nullptr);
        // The second call, with a null input, writes any closing shift sequence, so the bytes
        // stand complete on their own.
        if (iconv(to, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
            iconv(to, nullptr, nullptr, &outp, &outLeft) != static_cast<std::size_t>(-1)) {
          std::string_view bytes(buf, static_cast<std::size_t>(outp - buf));
          std::wstring check;
          namedRunToWide(bytes, back, check);
          // Converting the bytes back must give exactly the one character. A converter that
          // substituted a lookalike or placeholder fails this, and the character is escaped
          // instead.
          if (check.size() == 1 && check[0] == wc) {
            out.append(bytes);
            converted = true;
          }
        }
      }
    }
    // E.g. U+20AC, which ASCII lacks, becomes the text \U+20AC.
    if (!converted) appendEscape(out, ch);
  }
  return out;
}

std::wstring odUtf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // Lead bytes 0x80 to 0xC1 and 0xF5 up get 0. Each bad byte yields one U+FFFD, and decoding
    // resumes at the next byte.
    int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
    if (b > 0xF4) len = 0;
    unsigned long cp = len == 4 ? (b & 0x07u) : len == 3 ? (b & 0x0Fu) : (b & 0x1Fu);
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      unsigned char c = byte(i + static_cast<std::size_t>(k));
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // Three-byte forms below 0x800 are overlong and those in the surrogate range are refused;
    // four-byte forms must lie in 0x10000 to 0x10FFFF. Two-byte forms need no check, since their
    // lead bytes start at 0xC2.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string odWideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    unsigned long c = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
    // Unencodable values become U+FFFD, so the output is always well-formed UTF-8.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------

OdString::OdString(const wchar_t* text) : m_wide(text ? text : L"") {}

// A null pointer gives an empty string whatever the length.
OdString::OdString(const wchar_t* text, std::size_t length)
    : m_wide(text ? std::wstring(text, length) : std::wstring()) {}

OdString OdString::fromNarrow(std::string_view text, OdCodePageId codePage) {
  OdString s;
  // Only the bytes and the code page are kept; conversion waits until syncWide runs.
  s.m_narrow.assign(text.data(), text.size());
  s.m_codePage = codePage;
  s.m_narrowOnly = true;
  return s;
}

// Const because only the representation changes. The narrow copy is freed once converted, so later
// calls return at once.
void OdString::syncWide() const {
  if (!m_narrowOnly) return;
  m_wide = odNarrowToWide(m_narrow, m_codePage);
  m_narrow.clear();
  m_narrow.shrink_to_fit();
  m_narrowOnly = false;
}

// Compares wide code units, so the order is by code point value, not by locale collation.
int OdString::compare(const OdString& other) const { return wide().compare(other.wide()); }

int OdString::iCompare(const OdString& other) const {
  const std::wstring& a = wide();
  const std::wstring& b = other.wide();
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // towlower follows the current C locale, so results can differ between locales. A string that
    // is a prefix of the other sorts first.
    wint_t x = std::towlower(static_cast<wint_t>(a[i])),
           y = std::towlower(static_cast<wint_t>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

OdString& OdString::makeUpper() {
  syncWide();
  // syncWide comes first in each mutator: edits to m_wide made while narrow text is pending would
  // be overwritten when that text is converted.
  for (auto& c : m_wide) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return *this;
}

OdString& OdString::makeLower() {
  syncWide();
  for (auto& c : m_wide) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return *this;
}

OdString OdString::left(int count) const {
  if (count <= 0) return OdString();
  // substr clamps a count past the end, so left(100) on a 3-character string gives all 3.
  return OdString(wide().substr(0, static_cast<std::size_t>(count)));
}

OdString OdString::right(int count) const {
  const std::wstring& w = wide();
  if (count <= 0) return OdString();
  std::size_t c = std::min(w.size(), static_cast<std::size_t>(count));
  return OdString(w.substr(w.size() - c));
}

OdString OdString::mid(int start, int count) const {
  const std::wstring& w = wide();
  // A negative start counts as 0, a start at or past the end gives an empty string, and a negative
  // count takes the rest; e.g. mid(2, -1) of "abcde" gives "cde".
  if (start < 0) start = 0;
  if (static_cast<std::size_t>(start) >= w.size()) return OdString();
  if (count < 0) return OdString(w.substr(static_cast<std::size_t>(start)));
  return OdString(w.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

int OdString::find(wchar_t ch, int start) const {
  if (start < 0) start = 0;
  // A start past the end gives -1, since find then returns npos.
  std::size_t p = wide().find(ch, static_cast<std::size_t>(start));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int OdString::find(const OdString& sub, int start) const {
  if (start < 0) start = 0;
  std::size_t p = wide().find(sub.wide(), static_cast<std::size_t>(start));
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int OdString::reverseFind(wchar_t ch) const {
  std::size_t p = wide().rfind(ch);
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int OdString::replace(const OdString& from, const OdString& to) {
  syncWide();
  const std::wstring& f = from.wide();
  // An empty pattern would match at every position without end, so nothing is replaced.
  if (f.empty()) return 0;
  int count = 0;
  std::size_t pos = 0;
  while ((pos = m_wide.find(f, pos)) != std::wstring::npos) {
    m_wide.replace(pos, f.size(), to.wide());
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not rescanned: "aaa" with "a" to "aa" gives 3 and "aaaaaa".
    pos += to.wide().size();
    ++count;
  }
  return count;
}

OdString& OdString::trimLeft() {
  syncWide();
  std::size_t i = 0;
  while (i < m_wide.size() && std::iswspace(static_cast<wint_t>(m_wide[i]))) ++i;
  m_wide.erase(0, i);
  return *this;
}

OdString& OdString::trimRight() {
  syncWide();
  while (!m_wide.empty() && std::iswspace(static_cast<wint_t>(m_wide.back()))) m_wide.pop_back();
  return *this;
}

OdString& OdString::operator+=(const OdString& other) {
  syncWide();
  m_wide += other.wide();
  return *this;
}

OdString& OdString::operator+=(wchar_t ch) {
  syncWide();
  m_wide.push_back(ch);
  return *this;
}

OdString kitStringFromNarrow(const char* text, OdCodePageId codePage) {
  // A null pointer becomes empty text instead of a string_view over null.
  return OdString::fromNarrow(text ? std::string_view(text) : std::string_view(), codePage);
}

std::string kitStringNarrow(const OdString& text, OdCodePageId codePage) {
  // Converts from the wide form, so the result is in codePage even when the text was built from
  // narrow bytes in another page.
  return odWideToNarrow(text.wide(), codePage);
}

void kitStringSyncWide(const OdString& text) { text.syncWide(); }

OdString kitStringFromWide(const wchar_t* text) { return OdString(text); }
