#include "drawingkit/dwg/DwgFile.h"

#include <algorithm>
#include <cstring>

#include "drawingkit/dwg/DwgCrc.h"

namespace dwg {

namespace {

const uint8_t kHeaderEndSentinel[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                        0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
const uint8_t kVariablesSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                        0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const uint8_t kClassesSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                      0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The bytes that hold an object's sizes and type at the most (a modular short of three
// words, a modular char of nine bytes, the type): the reader of an object's head is
// limited to them, so that it reads nothing of the objects' pages not yet in place.
constexpr size_t kObjectHeadBytes = 32;

}  // namespace

DwgBitReader stringStream(const uint8_t* data, size_t bytes, uint64_t endBit, size_t dataStart,
                          DwgVersion version) {
  // The bit before the end says whether there is a string stream; its size (in bits)
  // is the short before that bit, with a second short for sizes past 15 bits.
  if (endBit == 0 || endBit > uint64_t(bytes) * 8) return DwgBitReader();
  DwgBitReader r(data, bytes, version);
  r.seek(endBit - 1);
  if (!r.B()) return DwgBitReader();
  uint64_t at = endBit - 1;
  if (at < 16) throw DwgError("DWG string stream outside its object");
  at -= 16;
  r.seek(at);
  uint64_t n = static_cast<uint16_t>(r.RS());
  if (n & 0x8000) {
    if (at < 16) throw DwgError("DWG string stream outside its object");
    at -= 16;
    r.seek(at);
    n = (n & 0x7FFF) | (uint64_t(static_cast<uint16_t>(r.RS())) << 15);
  }
  if (n > at || at - n < dataStart) throw DwgError("DWG string stream outside its object");
  DwgBitReader s(data, bytes, version);
  s.limit(at);
  s.seek(at - n);
  return s;
}

void readViewportView(DwgBitReader& r, DwgRecord& rec) {
  // The items of one application's data: a code (the DXF group less 1000), then its value.
  // The view is the data that starts with the string "MVIEW": target and direction as the
  // first two points, then twist (degrees), view height and view centre as reals, and the
  // frozen layers as layer references.
  bool mview = false;
  int points = 0, reals = 0;
  Point2 center;
  try {
    while (r.remainingBits() >= 8) {
      const int code = r.RC();
      switch (code) {
        case 0: {
          const size_t len = r.RC();
          r.RS();  // code page
          std::string text(len, '\0');
          r.bytes(reinterpret_cast<uint8_t*>(text.data()), len);
          if (!mview && points == 0 && reals == 0) mview = text == "MVIEW";
          break;
        }
        case 2: r.RC(); break;
        case 3:
        case 5: {
          uint64_t h = 0;
          for (int k = 0; k < 8; ++k) h = (h << 8) | r.RC();
          if (mview && code == 3) rec.add("frozenLayers", HandleValue{h, 5});
          break;
        }
        case 4: {
          const size_t len = r.RC();
          if (len > r.remainingBits() / 8) return;
          r.seek(r.position() + len * 8);
          break;
        }
        case 10:
        case 11:
        case 12:
        case 13: {
          const Point3 p = r.RD3();
          if (!mview) break;
          ++points;
          if (points == 1) rec.add("viewTarget", p);
          if (points == 2) rec.add("viewDirection", p);
          break;
        }
        case 40:
        case 41:
        case 42: {
          const double v = r.RD();
          if (!mview) break;
          ++reals;
          if (reals == 1) rec.add("twist", v * 3.14159265358979323846 / 180.0);
          if (reals == 2) rec.add("viewHeight", v);
          if (reals == 3) center.x = v;
          if (reals == 4) {
            center.y = v;
            rec.add("viewCenter", center);
          }
          break;
        }
        case 70: r.RS(); break;
        case 71: r.RL(); break;
        default: return;  // an item this reader does not know: the rest is not read
      }
    }
  } catch (const DwgError&) {
    // A view cut short keeps what was read before.
  }
}

void readDimensionOverrides(DwgBitReader& r, uint64_t app, DwgRecord& rec) {
  // The items of one application's data: a code (the DXF group less 1000), then its value.
  // The overrides follow the string "DSTYLE", between braces: a variable's group code
  // (a 1070), then its value; only numbers are kept (handles and texts are passed over).
  enum { None, Dstyle, Pairs } state = None;
  int64_t pendingVar = -1;
  auto value = [&](double v) {
    if (state == Pairs && pendingVar >= 0) {
      rec.add("dstyleApp", HandleValue{app, 5});
      rec.add("dstyleCode", pendingVar);
      rec.add("dstyleValue", v);
    }
    pendingVar = -1;
  };
  try {
    while (r.remainingBits() >= 8) {
      const int code = r.RC();
      switch (code) {
        case 0: {
          // Up to 2004 a byte length, the code page and single bytes; from 2007 on a
          // 16-bit length and UTF-16 characters.
          const bool wide = r.atLeast(DwgVersion::R2007);
          const size_t len = wide ? static_cast<uint16_t>(r.RS()) : r.RC();
          if (!wide) r.RS();  // code page
          const size_t unit = wide ? 2 : 1;
          if (len > r.remainingBits() / 8 / unit) return;
          std::string text;
          for (size_t k = 0; k < len; ++k) {
            const unsigned c = unit == 2 ? static_cast<uint16_t>(r.RS()) : r.RC();
            text += c < 0x80 ? static_cast<char>(c) : '?';
          }
          if (state == None && text == "DSTYLE")
            state = Dstyle;
          else if (state == Pairs)
            pendingVar = -1;
          break;
        }
        case 2: {
          const int brace = r.RC();
          if (state == Dstyle && brace == 0) {
            state = Pairs;
            pendingVar = -1;
          } else if (state == Pairs) {
            return;  // the overrides end at the next brace
          }
          break;
        }
        case 3:
        case 5:
          for (int k = 0; k < 8; ++k) r.RC();
          if (state == Pairs) pendingVar = -1;
          break;
        case 4: {
          const size_t len = r.RC();
          if (len > r.remainingBits() / 8) return;
          r.seek(r.position() + len * 8);
          if (state == Pairs) pendingVar = -1;
          break;
        }
        case 10:
        case 11:
        case 12:
        case 13:
          r.RD3();
          if (state == Pairs) pendingVar = -1;
          break;
        case 40:
        case 41:
        case 42: value(r.RD()); break;
        case 70: {
          const int16_t v = r.RS();
          if (state == Pairs && pendingVar < 0)
            pendingVar = v;
          else
            value(v);
          break;
        }
        case 71: value(r.RL()); break;
        default: return;  // an item this reader does not know: the rest is not read
      }
    }
  } catch (const DwgError&) {
    // Overrides cut short keep those read before.
  }
}

std::optional<DwgVersion> dwgVersionOf(const uint8_t* data, size_t size) {
  if (size < 6 || std::memcmp(data, "AC10", 4) != 0) return std::nullopt;
  const int n = (data[4] - '0') * 10 + (data[5] - '0');
  switch (1000 + n) {
    case 1012: return DwgVersion::R13;
    case 1014: return DwgVersion::R14;
    case 1015: return DwgVersion::R2000;
    case 1018: return DwgVersion::R2004;
    case 1021: return DwgVersion::R2007;
    case 1024: return DwgVersion::R2010;
    case 1027: return DwgVersion::R2013;
    case 1032: return DwgVersion::R2018;
    default: return std::nullopt;
  }
}

DwgFile::DwgFile(const uint8_t* data, size_t size, std::pmr::memory_resource* memory)
    : m_file(data),
      m_fileSize(size),
      m_data(data),
      m_size(size),
      m_header(memory),
      m_map(memory),
      m_index(memory) {
  const auto v = dwgVersionOf(data, size);
  if (!v) throw DwgError("not a DWG file");
  m_version = *v;
  if (m_version >= DwgVersion::R2004) {
    if (size < 0x15) throw DwgError("DWG file header is truncated");
    m_codePage = le16(data + 0x13);
    if (m_version == DwgVersion::R2007)
      readContainer2007(data, size, m_paged);
    else
      readContainer2004(data, size, m_paged);
    m_warnings = std::move(m_paged.warnings);
    m_paged.warnings.clear();
    m_data = m_paged.objects.data();
    m_size = m_paged.objects.size();
    readHeaderVariables({m_paged.header.data(), m_paged.header.size()});
    readClasses({m_paged.classes.data(), m_paged.classes.size()});
    readObjectMap({m_paged.handles.data(), m_paged.handles.size()});
    readTemplate({m_paged.templ.data(), m_paged.templ.size()});
    return;
  }
  readFileHeader();
  readHeaderVariables(locatedSection(0, "header variables"));
  readClasses(locatedSection(1, "classes"));
  readObjectMap(locatedSection(2, "object map"));
  for (const auto& s : m_sections)
    if (s.number == 4 && s.seeker <= m_size && s.size <= m_size - s.seeker)
      readTemplate({m_data + s.seeker, s.size});
}

// The optional template section: a description (RS length and bytes) and MEASUREMENT.
// A section that does not fit is passed over: the variable keeps its default.
void DwgFile::readTemplate(Span s) {
  if (s.n < 4) return;
  const size_t descLen = le16(s.p);
  if (descLen + 4 > s.n) return;
  m_measurement = le16(s.p + 2 + descLen) ? 1 : 0;
}

void DwgFile::readFileHeader() {
  if (m_size < 0x19) throw DwgError("DWG file header is truncated");
  m_codePage = le16(m_data + 0x13);
  const uint32_t count = le32(m_data + 0x15);
  // Each locator is 9 bytes; then a CRC and the end sentinel.
  if (count > 16 || 0x19 + size_t(count) * 9 + 2 + 16 > m_size)
    throw DwgError("DWG section locators do not fit in the file");
  const uint8_t* p = m_data + 0x19;
  for (uint32_t k = 0; k < count; ++k, p += 9) {
    DwgSectionLocator s;
    s.number = p[0];
    s.seeker = le32(p + 1);
    s.size = le32(p + 5);
    m_sections.push_back(s);
  }
  const size_t crcAt = 0x19 + size_t(count) * 9;
  uint16_t crc = dwgCrc16(0, m_data, crcAt);
  switch (count) {
    case 3: crc ^= 0xA598; break;
    case 4: crc ^= 0x8101; break;
    case 5: crc ^= 0x3CC4; break;
    case 6: crc ^= 0x8461; break;
    default: break;
  }
  if (crc != le16(m_data + crcAt)) m_warnings.push_back("DWG file header CRC mismatch");
  if (std::memcmp(m_data + crcAt + 2, kHeaderEndSentinel, 16) != 0)
    m_warnings.push_back("DWG file header sentinel missing");
}

// The bytes from a section locator's place to the end of the file.
DwgFile::Span DwgFile::locatedSection(int number, const char* what) const {
  const DwgSectionLocator* loc = nullptr;
  for (const auto& s : m_sections)
    if (s.number == number) loc = &s;
  if (!loc) throw DwgError(std::string("DWG file has no ") + what + " section");
  if (loc->seeker > m_fileSize)
    throw DwgError(std::string("DWG ") + what + " section outside the file");
  return {m_file + loc->seeker, m_fileSize - loc->seeker};
}

// A sentinel-framed section: sentinel, RL size, (for 2010 and later files an RL that
// would hold the size's high half), data, RS CRC. Returns the data, checked against the
// bytes the section has.
DwgFile::Span DwgFile::framedSection(Span s, const uint8_t* sentinel, const char* what) {
  const bool highSize =
      m_version >= DwgVersion::R2018 || (m_version >= DwgVersion::R2010 && m_paged.maintenance > 3);
  const size_t head = 16 + 4 + (highSize ? 4 : 0);
  if (s.n < head + 2) throw DwgError(std::string("DWG ") + what + " section outside the file");
  if (std::memcmp(s.p, sentinel, 16) != 0)
    m_warnings.push_back(std::string("DWG ") + what + " section sentinel missing");
  const uint32_t n = le32(s.p + 16);
  if (n > s.n - head - 2)
    throw DwgError(std::string("DWG ") + what + " section larger than the file");
  const uint16_t crc = dwgCrc16(0xC0C1, s.p + 16, head - 16 + size_t(n));
  if (crc != le16(s.p + head + n))
    m_warnings.push_back(std::string("DWG ") + what + " section CRC mismatch");
  return {s.p + head, n};
}

// From 2007 on a section's data begins with its size in bits (an RL): the texts lie in a
// string stream at the end of those bits, and for the header variables the handles
// follow them.
void DwgFile::readHeaderVariables(Span s) {
  const Span d = framedSection(s, kVariablesSentinel, "header variables");
  DwgBitReader r(d.p, d.n, m_version);
  DecodeContext ctx{&r, &r, 0, &m_header};
  DwgBitReader strings, handles;
  if (m_version >= DwgVersion::R2007) {
    if (d.n < 4) throw DwgError("DWG header variables section is truncated");
    const uint32_t endBit = le32(d.p);
    strings = stringStream(d.p, d.n, endBit, 32, m_version);
    handles = DwgBitReader(d.p, d.n, m_version);
    handles.seek(endBit);
    ctx.strings = &strings;
    ctx.headerHandles = &handles;
  }
  runProgram(ctx, headerProgram(m_version));
}

void DwgFile::readClasses(Span s) {
  const Span d = framedSection(s, kClassesSentinel, "classes");
  DwgBitReader r(d.p, d.n, m_version);
  DwgBitReader strings;
  DwgBitReader* text = &r;
  if (m_version >= DwgVersion::R2007) {
    if (d.n < 4) throw DwgError("DWG classes section is truncated");
    const uint32_t endBit = static_cast<uint32_t>(r.RL());
    strings = stringStream(d.p, d.n, endBit, 32, m_version);
    r.limit(endBit);
    text = &strings;
  }
  // From 2004 on the highest class number comes first: the records stop there, and the
  // bits after it are padding.
  int highest = 0x7FFF;
  if (r.atLeast(DwgVersion::R2004)) {
    highest = static_cast<uint16_t>(r.BS());
    r.RC();
    r.RC();
    r.B();
  }
  // A class record takes at least 10 bits; what is left after the last one is padding.
  // Room for the classes that the highest number gives (2004 and later), else for what
  // most drawings hold: the list grows from there.
  const size_t expected = highest >= 500 && highest < 0x7FFF ? size_t(highest - 499) : 64;
  m_classes.reserve(std::min<size_t>({r.remainingBits() / 24, expected, 1024}));
  while (r.remainingBits() >= 24 && (m_classes.empty() || m_classes.back().number < highest)) {
    DwgClassDef c;
    c.number = static_cast<uint16_t>(r.BS());
    c.proxyFlags = static_cast<uint16_t>(r.BS());
    text->skipT();  // application name and C++ class name: not used
    text->skipT();
    c.dxfName = text->TV();
    c.wasZombie = r.B();
    c.itemClassId = static_cast<uint16_t>(r.BS());
    if (r.atLeast(DwgVersion::R2004)) {
      r.BL();  // objects of this class in the drawing
      r.BL();  // the version and maintenance release that made the class
      r.BL();
      r.BL();
      r.BL();
    }
    c.kind = kindOfClass(c.dxfName);
    // Multileaders came with 2007: earlier files hold them in a form of their own.
    if (c.kind == Kind::MLeader && m_version < DwgVersion::R2007) c.kind = Kind::Unknown;
    m_classes.push_back(std::move(c));
  }
}

void DwgFile::readObjectMap(Span s) {
  const uint8_t* base = s.p;
  // R13-R2000 files give the map's size in its locator; later sections end with the map.
  size_t end = s.n;
  if (m_version < DwgVersion::R2004) {
    for (const auto& l : m_sections)
      if (l.number == 2) {
        if (l.size > s.n) throw DwgError("DWG object map outside the file");
        end = l.size;
      }
  }
  size_t at = 0;
  bool crcBad = false;
  for (;;) {
    // Each section starts again from handle 0 and offset 0.
    uint64_t handle = 0;
    int64_t offset = 0;
    if (end - at < 2) throw DwgError("DWG object map is truncated");
    const size_t sectionSize = (size_t(base[at]) << 8) | base[at + 1];
    if (sectionSize == 2) break;
    if (sectionSize < 2 || sectionSize > end - at || end - at - sectionSize < 2)
      throw DwgError("DWG object map section larger than the map");
    // Pairs of modular chars, byte by byte: the handle's step, then the offset's
    // (signed: 0x40 of its last byte).
    const uint8_t* p = base + at + 2;
    const uint8_t* const stop = base + at + sectionSize;
    const auto modular = [&](bool isSigned) -> int64_t {
      uint64_t v = 0;
      for (unsigned shift = 0;; shift += 7) {
        if (shift > 56) throw DwgError("DWG modular char too long");
        if (p == stop) throw DwgError("DWG bit stream ran out");
        const uint8_t b = *p++;
        if (b & 0x80) {
          v |= uint64_t(b & 0x7F) << shift;
        } else if (isSigned) {
          v |= uint64_t(b & 0x3F) << shift;
          return (b & 0x40) ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        } else {
          return static_cast<int64_t>(v | (uint64_t(b) << shift));
        }
      }
    };
    while (p != stop) {
      handle += static_cast<uint64_t>(modular(false));
      offset += modular(true);
      if (offset < 0 || static_cast<uint64_t>(offset) >= m_size)
        throw DwgError("DWG object map points outside the objects");
      m_map.emplace_back(handle, static_cast<uint32_t>(offset));
    }
    const uint16_t stored =
        static_cast<uint16_t>((base[at + sectionSize] << 8) | base[at + sectionSize + 1]);
    if (dwgCrc16(0xC0C1, base + at, sectionSize) != stored) crcBad = true;
    at += sectionSize + 2;
  }
  if (crcBad) m_warnings.push_back("DWG object map CRC mismatch");
  // The index: one offset per handle, the later map entry winning; the map keeps the
  // first place of each handle.
  // Maps written in rising handle order (the usual case) are their own index.
  if (std::adjacent_find(m_map.begin(), m_map.end(), [](const auto& a, const auto& b) {
        return a.first >= b.first;
      }) == m_map.end()) {
    m_mapIsIndex = true;
    return;
  }
  m_index = m_map;
  std::stable_sort(m_index.begin(), m_index.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t out = 0;
  for (size_t k = 0; k < m_index.size(); ++k) {
    if (out > 0 && m_index[out - 1].first == m_index[k].first)
      m_index[out - 1] = m_index[k];
    else
      m_index[out++] = m_index[k];
  }
  m_index.resize(out);
  std::pmr::vector<std::pair<uint64_t, uint32_t>> unique(m_map.get_allocator());
  unique.reserve(m_index.size());
  std::pmr::vector<bool> taken(m_index.size(), false, m_map.get_allocator());
  for (const auto& e : m_map) {
    const auto it = std::lower_bound(m_index.begin(), m_index.end(), e.first,
                                     [](const auto& a, uint64_t h) { return a.first < h; });
    const size_t pos = static_cast<size_t>(it - m_index.begin());
    if (taken[pos]) continue;
    taken[pos] = true;
    unique.emplace_back(e.first, it->second);
  }
  m_map = std::move(unique);
}

std::vector<std::string> DwgFile::warnings() const {
  std::vector<std::string> all = m_warnings;
  for (auto& w : m_paged.allWarnings()) all.push_back(std::move(w));
  return all;
}

std::optional<uint32_t> DwgFile::offsetOf(uint64_t handle) const {
  const auto& index = m_mapIsIndex ? m_map : m_index;
  const auto it = std::lower_bound(index.begin(), index.end(), handle,
                                   [](const auto& a, uint64_t h) { return a.first < h; });
  if (it == index.end() || it->first != handle) return std::nullopt;
  return it->second;
}

Kind DwgFile::kindOfType(int type) const {
  if (type >= 500) {
    const size_t idx = static_cast<size_t>(type - 500);
    if (idx < m_classes.size()) return m_classes[idx].kind;
    return Kind::Unknown;
  }
  return static_cast<Kind>(type);
}

bool DwgFile::isEntityType(int type) const {
  if (type >= 500) {
    const size_t idx = static_cast<size_t>(type - 500);
    return idx < m_classes.size() && m_classes[idx].itemClassId == 0x1F2;
  }
  return isEntityKind(static_cast<Kind>(type));
}

std::optional<int> DwgFile::peekType(uint64_t handle) const {
  const auto at = offsetOf(handle);
  if (!at) return std::nullopt;
  return peekTypeAt(*at);
}

int DwgFile::peekTypeAt(uint32_t offset) const {
  if (offset >= m_size) throw DwgError("DWG object outside the file");
  need(offset, kObjectHeadBytes);
  DwgBitReader r(m_data + offset, std::min<size_t>(m_size - offset, kObjectHeadBytes), m_version);
  r.MS();
  if (r.atLeast(DwgVersion::R2010)) r.MCu();  // the handle stream's size
  return r.OT();
}

std::optional<DwgObject> DwgFile::readObject(uint64_t handle) const {
  const auto found = offsetOf(handle);
  if (!found) return std::nullopt;
  return readObjectAt(*found);
}

DwgObject DwgFile::readObjectAt(uint32_t offset, std::pmr::memory_resource* memory) const {
  DwgObject o(memory);
  readObjectInto(offset, o);
  return o;
}

void DwgFile::readObjectInto(uint32_t offset, DwgObject& o) const {
  if (offset >= m_size) throw DwgError("DWG object outside the file");
  const size_t at = offset;
  need(at, kObjectHeadBytes);
  DwgBitReader head(m_data + at, std::min<size_t>(m_size - at, kObjectHeadBytes), m_version);
  const uint32_t objSize = head.MS();
  // 2010 and later give the handle stream's size in bits next; the object's data (its
  // size in bytes) follows, and its data stream ends where the handle stream starts.
  uint64_t handleBits = 0;
  if (head.atLeast(DwgVersion::R2010)) handleBits = head.MCu();
  const size_t msBytes = head.position() / 8;
  if (objSize > m_size - at - msBytes) throw DwgError("DWG object larger than the file");
  need(at, msBytes + size_t(objSize) + 2);  // the object and its CRC
  const uint8_t* obj = m_data + at + msBytes;

  // The readers see the bytes after the object too (its CRC, the next objects), so that
  // their eight-byte loads serve up to the object's last bit; each is limited to the
  // object.
  const size_t readable = m_size - at - msBytes;
  DwgBitReader r(obj, readable, m_version);
  r.limit(size_t(objSize) * 8);
  o.type = r.OT();
  o.kind = kindOfType(o.type);
  o.entity = isEntityType(o.type);
  uint64_t bitSize = 0;
  if (r.atLeast(DwgVersion::R2010)) {
    if (handleBits > uint64_t(objSize) * 8)
      throw DwgError("DWG object handle stream larger than its object");
    bitSize = uint64_t(objSize) * 8 - handleBits;
  } else if (r.atLeast(DwgVersion::R2000)) {
    bitSize = static_cast<uint32_t>(r.RL());
  }
  const HandleRef own = r.H();
  o.handle = own.value;
  // Extended data: skipped, the database does not keep it; but the paper-space viewports
  // of R13 and R14 keep their view there.
  for (;;) {
    const size_t n = static_cast<uint16_t>(r.BS());
    if (n == 0) break;
    const HandleRef app = r.H();
    if (n > r.remainingBits() / 8) throw DwgError("DWG extended data larger than its object");
    if (o.kind == Kind::Viewport && r.before(DwgVersion::R2000)) {
      DwgBitReader eed = r;
      eed.limit(r.position() + n * 8);
      readViewportView(eed, o.rec);
    }
    if (o.kind >= Kind::DimOrdinate && o.kind <= Kind::DimDiameter) {
      DwgBitReader eed = r;
      eed.limit(r.position() + n * 8);
      readDimensionOverrides(eed, app.absolute(o.handle), o.rec);
    }
    r.seek(r.position() + n * 8);
  }
  size_t numReactors = 0;
  int plotStyleFlags = 0, materialFlags = 0;
  bool xdicMissing = false, visualStyles[3] = {false, false, false};
  if (o.entity) {
    if (r.B()) {
      const uint64_t g = r.atLeast(DwgVersion::R2010) ? r.BLL() : static_cast<uint32_t>(r.RL());
      if (g > r.remainingBits() / 8) throw DwgError("DWG entity graphics larger than the object");
      o.graphicsData = obj;
      o.graphicsDataBytes = objSize;
      o.graphicsBit = r.position();
      o.graphicsBytes = g;
      r.seek(r.position() + size_t(g) * 8);
    }
    if (r.before(DwgVersion::R2000)) bitSize = static_cast<uint32_t>(r.RL());
    o.entmode = static_cast<int>(r.BB());
    numReactors = static_cast<uint32_t>(r.BL());
    if (r.atLeast(DwgVersion::R2004)) xdicMissing = r.B();
    if (r.atLeast(DwgVersion::R2013)) r.B();  // data in the data store section
    bool byLayerLt = false;
    if (r.before(DwgVersion::R2000)) byLayerLt = r.B();
    // Links to the previous and next entity: a flag up to 2000; later files have none.
    o.noLinks = r.before(DwgVersion::R2004) ? r.B() : true;
    o.color = r.ENC();
    o.linetypeScale = r.BD();
    if (r.atLeast(DwgVersion::R2000)) {
      o.linetypeFlags = static_cast<int>(r.BB());
      plotStyleFlags = static_cast<int>(r.BB());
    } else {
      o.linetypeFlags = byLayerLt ? 0 : 3;
    }
    if (r.atLeast(DwgVersion::R2007)) {
      materialFlags = static_cast<int>(r.BB());
      r.RC();  // shadow flags
    }
    if (r.atLeast(DwgVersion::R2010))
      for (bool& v : visualStyles) v = r.B();
    o.invisible = r.BS() & 1;
    if (r.atLeast(DwgVersion::R2000)) {
      const int lw = r.RC();
      static const int kWeights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                     53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
      if (lw < 24)
        o.lineweight = kWeights[lw];
      else if (lw == 29)
        o.lineweight = -1;
      else if (lw == 30)
        o.lineweight = -2;
      else
        o.lineweight = -3;
    }
  } else {
    if (r.before(DwgVersion::R2000)) bitSize = static_cast<uint32_t>(r.RL());
    numReactors = static_cast<uint32_t>(r.BL());
    if (r.atLeast(DwgVersion::R2004)) xdicMissing = r.B();
    if (r.atLeast(DwgVersion::R2013)) r.B();  // data in the data store section
  }
  if (bitSize > size_t(objSize) * 8 || bitSize < r.position())
    throw DwgError("DWG object data size does not fit its object");

  // The handle stream follows the data; the data stream ends where it starts. From 2007
  // on, the texts lie in a string stream at the end of the data.
  DwgBitReader hr(obj, readable, m_version);
  hr.limit(size_t(objSize) * 8);
  hr.seek(bitSize);
  DwgBitReader strings;
  bool hasStrings = false;
  if (r.atLeast(DwgVersion::R2007)) {
    hasStrings = true;
    strings = stringStream(obj, objSize, bitSize, r.position(), m_version);
    r.limit(bitSize);
  } else {
    r.limit(bitSize);
  }
  if (numReactors > hr.remainingBits() / 8)
    throw DwgError("DWG object with more reactors than data");

  if (!o.entity || o.entmode == 0) o.owner = hr.H().absolute(o.handle);
  for (size_t k = 0; k < numReactors; ++k) hr.H();  // reactors: not used by the database
  if (!xdicMissing) o.xdictionary = hr.H().absolute(o.handle);
  if (o.entity) {
    if (r.before(DwgVersion::R2000)) {
      o.layer = hr.H().absolute(o.handle);
      if (o.linetypeFlags == 3) o.linetype = hr.H().absolute(o.handle);
    }
    if (!o.noLinks && r.before(DwgVersion::R2004)) {
      o.previous = hr.H().absolute(o.handle);
      o.next = hr.H().absolute(o.handle);
    }
    if (r.atLeast(DwgVersion::R2004) && o.color.hasColorHandle) hr.H();  // colour book entry
    if (r.atLeast(DwgVersion::R2000)) {
      o.layer = hr.H().absolute(o.handle);
      if (o.linetypeFlags == 3) o.linetype = hr.H().absolute(o.handle);
      if (materialFlags == 3) hr.H();   // material: not used by the database
      if (plotStyleFlags == 3) hr.H();  // plot style: not used by the database
      for (bool v : visualStyles)
        if (v) hr.H();
    }
  }

  const FieldProgram* program = objectProgram(o.kind, m_version);
  // The CRC is checked for the objects whose content is decoded: the others (data of
  // applications, proxies) are passed over whole, and so are the tables and OLE frames,
  // of whose long data only the head is read.
  if (program && o.kind != Kind::Table && o.kind != Kind::Ole2Frame &&
      m_size - at - msBytes - objSize >= 2) {
    const uint16_t stored = le16(obj + objSize);
    if (dwgCrc16(0xC0C1, m_data + at, msBytes + objSize) != stored) ++objectCrcMismatches;
  }
  if (!program) return;
  DecodeContext ctx{&r, &hr, o.handle, &o.rec};
  if (hasStrings) ctx.strings = &strings;
  runProgram(ctx, *program);
}

}  // namespace dwg
