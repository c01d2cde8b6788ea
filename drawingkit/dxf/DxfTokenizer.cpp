#include "drawingkit/dxf/DxfTokenizer.h"

#include <charconv>
#include <cmath>
#include <cstring>

DxfValueKind dxfValueKind(int code) {
  if (code < 0) return DxfValueKind::String;
  if (code <= 9) return DxfValueKind::String;
  if (code <= 59) return DxfValueKind::Double;
  if (code <= 79) return DxfValueKind::Int16;
  if (code <= 89) return DxfValueKind::String;  // unassigned
  if (code <= 99) return DxfValueKind::Int32;
  if (code <= 109) return DxfValueKind::String;
  if (code <= 149) return DxfValueKind::Double;
  if (code <= 159) return DxfValueKind::String;  // unassigned
  if (code <= 169) return DxfValueKind::Int64;
  if (code <= 179) return DxfValueKind::Int16;
  if (code <= 209) return DxfValueKind::String;  // unassigned
  if (code <= 239) return DxfValueKind::Double;
  if (code <= 269) return DxfValueKind::String;  // unassigned
  if (code <= 289) return DxfValueKind::Int16;
  if (code <= 299) return DxfValueKind::Bool;
  if (code <= 309) return DxfValueKind::String;
  if (code <= 319) return DxfValueKind::Binary;
  if (code <= 369) return DxfValueKind::String;
  if (code <= 389) return DxfValueKind::Int16;
  if (code <= 399) return DxfValueKind::String;
  if (code <= 409) return DxfValueKind::Int16;
  if (code <= 419) return DxfValueKind::String;
  if (code <= 429) return DxfValueKind::Int32;
  if (code <= 439) return DxfValueKind::String;
  if (code <= 459) return DxfValueKind::Int32;
  if (code <= 469) return DxfValueKind::Double;
  if (code <= 481) return DxfValueKind::String;
  if (code < 1000) return DxfValueKind::String;
  if (code == 1004) return DxfValueKind::Binary;
  if (code <= 1009) return DxfValueKind::String;
  if (code <= 1059) return DxfValueKind::Double;
  if (code <= 1070) return DxfValueKind::Int16;
  if (code == 1071) return DxfValueKind::Int32;
  return DxfValueKind::String;
}

namespace {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next line end. DXF lines are short (a code, a number, a name), so a plain loop
// over the first bytes beats a library call; long text values go to memchr.
inline const char* findNewline(const char* p, const char* end) {
  const char* stop = end - p > 32 ? p + 32 : end;
  for (; p < stop; ++p) {
    if (*p == '\n') return p;
  }
  if (p == end) return nullptr;
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
}

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (isBlank(s[b]) || s[b] == '\n')) ++b;
  while (e > b && (isBlank(s[e - 1]) || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// Reads little-endian values without alignment assumptions.
template <class T>
T readLe(const char* p) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, p, sizeof(T));
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(b[i]) << (8 * i);
  T out;
  if constexpr (sizeof(T) == 8 && std::is_floating_point_v<T>) {
    std::memcpy(&out, &v, 8);
  } else {
    out = static_cast<T>(v);
  }
  return out;
}

}  // namespace

DxfTokenizer::DxfTokenizer(const char* data, size_t size) : m_data(data), m_size(size) {
  m_binary = looksBinary(data, size);
  if (m_binary) {
    m_pos = kBinarySentinel.size();
    // The first group is 0 SECTION. With two-byte codes the bytes are 00 00 'S'; with
    // the one-byte codes of old releases they are 00 'S'.
    if (m_pos + 2 <= m_size && m_data[m_pos] == 0 && m_data[m_pos + 1] != 0) m_shortCodes = true;
  } else if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    m_pos = 3;  // UTF-8 byte-order mark
  }
}

bool DxfTokenizer::looksBinary(const char* data, size_t size) {
  return size >= kBinarySentinel.size() &&
         std::memcmp(data, kBinarySentinel.data(), kBinarySentinel.size()) == 0;
}

bool DxfTokenizer::looksAscii(const char* data, size_t size) {
  if (looksBinary(data, size)) return false;
  // Only the first few kilobytes are looked at: enough for a few comments.
  size_t limit = size < 65536 ? size : 65536;
  try {
    DxfTokenizer t(data, limit);
    for (int i = 0; i < 64; ++i) {
      if (!t.next()) return false;
      if (t.code() == 999) continue;
      return t.code() == 0 && trim(t.str()) == "SECTION";
    }
  } catch (const DxfFormatError&) {
  }
  return false;
}

void DxfTokenizer::fail(const char* what) const { throw DxfFormatError(what, m_groupOffset); }

bool DxfTokenizer::next() {
  if (m_pushedBack) {
    m_pushedBack = false;
    return m_haveGroup;
  }
  m_haveGroup = m_binary ? nextBinary() : nextAscii();
  return m_haveGroup;
}

bool DxfTokenizer::nextAscii() {
  for (;;) {
    // White space before a group code (and blank lines after the last group) is
    // passed over.
    size_t p = m_pos;
    while (p < m_size && (isBlank(m_data[p]) || m_data[p] == '\n')) ++p;
    m_pos = p;
    if (p >= m_size) return false;
    m_groupOffset = m_pos;
    const char* nl = findNewline(m_data + m_pos, m_data + m_size);
    if (!nl) fail("group code without a value");
    std::string_view codeText = trim(std::string_view(m_data + m_pos, nl - (m_data + m_pos)));
    int code = 0;
    auto [ptr, ec] = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    if (ec != std::errc() || ptr != codeText.data() + codeText.size() || codeText.empty())
      fail("group code is not a number");
    size_t valueStart = static_cast<size_t>(nl - m_data) + 1;
    if (valueStart > m_size) fail("group code without a value");
    const char* vnl = findNewline(m_data + valueStart, m_data + m_size);
    size_t valueEnd = vnl ? static_cast<size_t>(vnl - m_data) : m_size;
    if (!vnl && valueStart == m_size) fail("group code without a value");
    m_pos = vnl ? valueEnd + 1 : m_size;
    size_t e = valueEnd;
    if (e > valueStart && m_data[e - 1] == '\r') --e;
    m_code = code;
    m_text = std::string_view(m_data + valueStart, e - valueStart);
    m_kind = dxfValueKind(code);
    m_hasNumber = false;
    if (code == 999) continue;  // comment
    // A number group is only looked at here: a value that starts like a number is parsed
    // when the reader asks for it (and cut to the number it begins with then), so groups
    // that a reader skips cost no parsing. One that does not is repaired now: passed over
    // when it holds no number at all.
    if (m_kind != DxfValueKind::String && m_kind != DxfValueKind::Binary) [[likely]] {
      if (!looksNumeric(m_text) && !repairNumber()) [[unlikely]]
        continue;  // a number group without a number: as if it were not there
    }
    return true;
  }
}

bool DxfTokenizer::nextBinary() {
  if (m_pos >= m_size) return false;
  m_groupOffset = m_pos;
  int code;
  if (m_shortCodes) {
    unsigned char c = static_cast<unsigned char>(m_data[m_pos]);
    if (c == 255) {
      if (m_pos + 3 > m_size) fail("truncated group code");
      code = readLe<int16_t>(m_data + m_pos + 1);
      m_pos += 3;
    } else {
      code = c;
      m_pos += 1;
    }
  } else {
    if (m_pos + 2 > m_size) fail("truncated group code");
    code = readLe<int16_t>(m_data + m_pos);
    m_pos += 2;
  }
  m_code = code;
  m_kind = dxfValueKind(code);
  m_hasNumber = false;
  m_text = std::string_view();
  auto need = [&](size_t n) {
    if (n > m_size - m_pos) fail("group code without a value");
  };
  switch (m_kind) {
    case DxfValueKind::String: {
      const char* z = static_cast<const char*>(std::memchr(m_data + m_pos, 0, m_size - m_pos));
      if (!z) fail("unterminated string");
      m_text = std::string_view(m_data + m_pos, z - (m_data + m_pos));
      m_pos = static_cast<size_t>(z - m_data) + 1;
      break;
    }
    case DxfValueKind::Double:
      need(8);
      m_num = readLe<double>(m_data + m_pos);
      m_int = std::isfinite(m_num) && std::fabs(m_num) < 9.2e18 ? static_cast<int64_t>(m_num) : 0;
      m_pos += 8;
      m_hasNumber = true;
      break;
    case DxfValueKind::Int16:
      need(2);
      m_int = readLe<int16_t>(m_data + m_pos);
      m_pos += 2;
      m_num = double(m_int);
      m_hasNumber = true;
      break;
    case DxfValueKind::Int32:
      need(4);
      m_int = readLe<int32_t>(m_data + m_pos);
      m_pos += 4;
      m_num = double(m_int);
      m_hasNumber = true;
      break;
    case DxfValueKind::Int64:
      need(8);
      m_int = readLe<int64_t>(m_data + m_pos);
      m_pos += 8;
      m_num = double(m_int);
      m_hasNumber = true;
      break;
    case DxfValueKind::Bool:
      need(1);
      m_int = static_cast<unsigned char>(m_data[m_pos]);
      m_pos += 1;
      m_num = double(m_int);
      m_hasNumber = true;
      break;
    case DxfValueKind::Binary: {
      need(1);
      size_t n = static_cast<unsigned char>(m_data[m_pos]);
      m_pos += 1;
      need(n);
      m_text = std::string_view(m_data + m_pos, n);
      m_pos += n;
      break;
    }
  }
  return true;
}

namespace {

// Parses a number value: the group's own type first, so that a well-formed value is
// parsed once (integer groups also take decimal forms, "1.0"); otherwise the longer of
// the two readings. `cut` tells that characters followed the number.
bool parseNumberText(std::string_view text, DxfValueKind kind, double& num, int64_t& integer,
                     bool& cut) {
  std::string_view t = trim(text);
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  double d = 0.0;
  int64_t i = 0;
  const char* dp = b;
  const char* ip = b;
  bool realOk = false, intOk = false;
  auto readReal = [&] {
    auto r = std::from_chars(b, e, d);
    realOk = r.ec == std::errc() && r.ptr != b && std::isfinite(d);
    dp = r.ptr;
  };
  auto readInt = [&] {
    auto r = std::from_chars(b, e, i);
    intOk = r.ec == std::errc() && r.ptr != b;
    ip = r.ptr;
  };
  if (kind == DxfValueKind::Double) {
    readReal();
    if (!(realOk && dp == e)) readInt();
  } else {
    readInt();
    if (!(intOk && ip == e)) readReal();
  }
  if (!intOk && !realOk) return false;
  if (realOk && (!intOk || dp >= ip)) {
    cut = dp != e;
    num = d;
    integer = std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
  } else {
    cut = ip != e;
    integer = i;
    num = static_cast<double>(i);
  }
  return true;
}

}  // namespace

bool DxfTokenizer::repairNumber() {
  if (parseNumber()) return true;
  ++m_groupsDropped;
  return false;
}

bool DxfTokenizer::parseNumber() {
  bool cut = false;
  if (!parseNumberText(m_text, m_kind, m_num, m_int, cut)) return false;
  if (cut) ++m_valuesCut;
  m_hasNumber = true;
  return true;
}

double DxfTokenizer::real() const {
  if (m_hasNumber) return m_num;
  double d = 0.0;
  int64_t i = 0;
  bool cut = false;
  if (!parseNumberText(m_text, m_kind == DxfValueKind::String ? DxfValueKind::Double : m_kind, d, i,
                       cut))
    return 0.0;
  if (cut) ++m_valuesCut;
  return d;
}

int64_t DxfTokenizer::integer() const {
  if (m_hasNumber) return m_int;
  double d = 0.0;
  int64_t i = 0;
  bool cut = false;
  if (!parseNumberText(m_text, m_kind == DxfValueKind::String ? DxfValueKind::Int32 : m_kind, d, i,
                       cut))
    return 0;
  if (cut) ++m_valuesCut;
  return i;
}

uint64_t DxfTokenizer::handle() const {
  if (m_hasNumber) return static_cast<uint64_t>(m_int);
  std::string_view t = trim(m_text);
  if (t.empty()) return 0;
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
  if (t.size() > 16 || ec != std::errc() || ptr != t.data() + t.size()) {
    ++m_badHandles;  // a name or other text where a handle belongs: no reference
    return 0;
  }
  return v;
}
