/*
 * BitWriter packs values most significant bit first, and every encoder here writes through one.
 * encodeObject turns an ObjectDef into a framed object; encodeHeader walks dwg::headerLayout() to
 * produce the header variables. buildFile then lays out the fixed file header, the
 * header-variables and classes sections, and the objects, recording each object's offset. From
 * those offsets it builds the object map, and it fills the locators last because they need every
 * section's offset and size. The owner and layer handles in the object helpers match the
 * HeaderValues defaults, so minimalDrawing's objects and the default header refer to each other.
 */
#pragma once
// Builds small R2000 DWG files in memory for the reader's tests: a bit writer, objects
// with their frame and CRC, the header variables written along the reader's layout
// table, empty classes and the object map. Each test makes the file it needs.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drawingkit/dwg/DwgCrc.h"
#include "drawingkit/dwg/DwgLayouts.h"

namespace dwgtest {

// Appends bits to a byte vector; m_bits counts the bits written, so the last byte may be partly
// filled and its unused low bits stay zero.
class BitWriter {
 public:
  void B(bool v) {
    // A zero byte is added each time the count reaches a byte boundary, so m_buf.back() is always
    // the byte that holds bit m_bits.
    if (m_bits % 8 == 0) m_buf.push_back(0);
    if (v) m_buf.back() |= static_cast<uint8_t>(0x80 >> (m_bits % 8));
    ++m_bits;
  }
  // Writes the n low bits of v, highest first; for example, bits(0x5A, 3) writes 010.
  void bits(uint64_t v, unsigned n) {
    for (unsigned k = n; k-- > 0;) B((v >> k) & 1);
  }
  void BB(unsigned v) { bits(v, 2); }
  void RC(uint8_t v) { bits(v, 8); }
  // Writes little-endian through RC, so it works at any bit position, aligned or not.
  void RS(int16_t v) {
    RC(static_cast<uint8_t>(v & 0xFF));
    RC(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
  }
  void RL(int32_t v) {
    for (int k = 0; k < 4; ++k)
      RC(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF));
  }
  void RD(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int k = 0; k < 8; ++k) RC(static_cast<uint8_t>((u >> (8 * k)) & 0xFF));
  }
  // The two-bit code picks the form: 2 for zero, 3 for 256 with no payload, 1 for 1..255 with one
  // byte, and 0 for a full RS. So 7 costs 10 bits, while -2 or 0x1234 cost 18.
  void BS(int v) {
    if (v == 0)
      BB(2);
    else if (v == 256)
      BB(3);
    else if (v > 0 && v < 256) {
      BB(1);
      RC(static_cast<uint8_t>(v));
    } else {
      BB(0);
      RS(static_cast<int16_t>(v));
    }
  }
  // Uses the same codes as BS but has no 256 shortcut, so negatives and values from 256 up take
  // the 34-bit full form.
  void BL(int32_t v) {
    if (v == 0)
      BB(2);
    else if (v > 0 && v < 256) {
      BB(1);
      RC(static_cast<uint8_t>(v));
    } else {
      BB(0);
      RL(v);
    }
  }
  // Only values comparing equal to 0.0 or 1.0 get short forms; -0.0 compares equal to 0.0 and is
  // written as code 2.
  void BD(double d) {
    if (d == 0.0)
      BB(2);
    else if (d == 1.0)
      BB(1);
    else {
      BB(0);
      RD(d);
    }
  }
  void DDfull(double d) {
    BB(3);
    RD(d);
  }  // a BitDouble-with-default stored in full
  // Writes the length as a BS and then the raw bytes, with no terminator.
  void T(const std::string& s) {
    BS(static_cast<int>(s.size()));
    for (char c : s) RC(static_cast<uint8_t>(c));
  }
  // n counts significant bytes. For example, code 5 with 0x1F gives 0x51 0x1F, and a value of 0
  // writes only the code byte 0x50. The value bytes follow high byte first.
  void H(unsigned code, uint64_t value) {
    unsigned n = 0;
    for (uint64_t v = value; v; v >>= 8) ++n;
    RC(static_cast<uint8_t>((code << 4) | n));
    for (unsigned k = n; k-- > 0;) RC(static_cast<uint8_t>((value >> (8 * k)) & 0xFF));
  }
  // Overwrites 32 bits already written at bitPos, laid out as RL lays them out: stream bit k
  // carries bit 7-(k%8) of byte k/8, so the first eight bits hold the low byte. m_buf is indexed
  // without growing, so those bits must already exist.
  void patchRL(size_t bitPos, int32_t v) {
    for (int k = 0; k < 32; ++k) {
      const size_t p = bitPos + static_cast<size_t>(k);
      const int byteIdx = k / 8, bit = 7 - (k % 8);
      const bool set = (static_cast<uint32_t>(v) >> (8 * byteIdx + bit)) & 1;
      uint8_t& b = m_buf[p / 8];
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (p % 8));
      b = set ? (b | mask) : (b & ~mask);
    }
  }
  size_t position() const { return m_bits; }
  const std::vector<uint8_t>& bytes() const { return m_buf; }

 private:
  std::vector<uint8_t> m_buf;
  size_t m_bits = 0;
};

// One object: its type, handle, and how it writes its data and its handles.
struct ObjectDef {
  int type = 0;
  uint64_t handle = 0;
  bool entity = false;
  int entmode = 2;        // entities: 2 model space, 1 paper space, 0 owner handle
  uint64_t owner = 0;     // objects, and entities with entmode 0
  uint64_t layer = 0x10;  // entities
  int color = 256;        // entities
  std::function<void(BitWriter&)> data;
  std::function<void(BitWriter&)> handles;
  // Extended data: each application's handle with its items' bytes.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> xdata;
  std::vector<uint8_t> graphics;  // entities: the graphics they carry (none when empty)
};

// A class of the classes section: its number (500 and up) and DXF name; entities' classes
// have the item class 0x1F2.
struct ClassDef {
  int number = 500;
  std::string dxfName;
  bool entity = true;
};

// Writes the whole object into one bit stream: type, a placeholder size, handle, extended data,
// the common entity or object fields, data(), and then the handles. The placeholder is patched
// once data() is done.
inline std::vector<uint8_t> encodeObject(const ObjectDef& o) {
  BitWriter w;
  w.BS(o.type);
  // Remembers where the 32-bit size goes, because its value is known only after data() has run.
  const size_t sizeAt = w.position();
  w.RL(0);
  w.H(0, o.handle);
  for (const auto& [app, bytes] : o.xdata) {
    w.BS(static_cast<int>(bytes.size()));
    w.H(5, app);
    for (uint8_t b : bytes) w.RC(b);
  }
  w.BS(0);  // end of the extended data
  if (o.entity) {
    // The flag is followed by an RL byte count and the bytes only when graphics is non-empty.
    w.B(!o.graphics.empty());
    if (!o.graphics.empty()) {
      w.RL(static_cast<int32_t>(o.graphics.size()));
      for (uint8_t b : o.graphics) w.RC(b);
    }
    w.BB(static_cast<unsigned>(o.entmode));
    w.BL(0);    // reactors
    w.B(true);  // no links
    w.BS(o.color);
    w.BD(1.0);  // linetype scale
    w.BB(0);    // linetype ByLayer
    w.BB(0);    // plot style ByLayer
    w.BS(0);    // visible
    w.RC(29);   // lineweight ByLayer
  } else {
    w.BL(0);  // reactors
  }
  if (o.data) o.data(w);
  // Stores the bit count from the start of the type up to here, counting the size field's own 32
  // bits; the handle stream begins at that bit.
  w.patchRL(sizeAt, static_cast<int32_t>(w.position()));
  // Objects, and entities with entmode 0, get an owner handle; model and paper space entities get
  // none.
  if (!o.entity || o.entmode == 0) w.H(4, o.owner);
  w.H(3, 0);  // no extension dictionary
  if (o.entity) w.H(5, o.layer);
  if (o.handles) o.handles(w);
  std::vector<uint8_t> body = w.bytes();
  std::vector<uint8_t> out;
  // Modular short size (objects here stay below 32 KiB).
  out.push_back(static_cast<uint8_t>(body.size() & 0xFF));
  out.push_back(static_cast<uint8_t>((body.size() >> 8) & 0x7F));
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers the two size bytes and the body, starts from seed 0xC0C1, and is stored low
  // byte first. A 300-byte body, for example, gets size bytes 0x2C 0x01.
  const uint16_t crc = dwg::dwgCrc16(0xC0C1, out.data(), out.size());
  out.push_back(static_cast<uint8_t>(crc & 0xFF));
  out.push_back(static_cast<uint8_t>(crc >> 8));
  return out;
}

// Header variables: every field of the reader's layout for R2000 with a zero value,
// except those given.
struct HeaderValues {
  // Keys are step names in the header layout; these defaults are the handles that minimalDrawing
  // gives its objects.
  std::map<std::string, uint64_t> handles{{"BLOCK_CONTROL", 0x1},
                                          {"LAYER_CONTROL", 0x2},
                                          {"STYLE_CONTROL", 0x3},
                                          {"LTYPE_CONTROL", 0x5},
                                          {"VPORT_CONTROL", 0x8},
                                          {"DIMSTYLE_CONTROL", 0xA},
                                          {"CLAYER", 0x10},
                                          {"BLOCK_RECORD_MODEL_SPACE", 0x1F},
                                          {"BLOCK_RECORD_PAPER_SPACE", 0x1B},
                                          {"HANDSEED", 0x100}};
  std::map<std::string, double> doubles{{"LTSCALE", 1.0}};
  std::map<std::string, int> ints{{"TILEMODE", 1}};
};

// Emits one value per layout step that applies to R2000, looked up by the step's name.
inline std::vector<uint8_t> encodeHeader(const HeaderValues& v) {
  using dwg::Op;
  BitWriter w;
  auto named = [](const dwg::Step& s) { return s.name ? std::string(s.name) : std::string(); };
  bool guarded = false;  // inside the CEPSNTYPE == 3 block, which is left out
  for (const auto& s : dwg::headerLayout()) {
    // If sets the guard and EndIf clears it before the version check, so every step between them
    // is skipped; the EndIf step itself falls to the default case.
    if (s.op == Op::If) guarded = true;
    if (s.op == Op::EndIf) guarded = false;
    if (guarded || s.vmin > dwg::kR2000 || s.vmax < dwg::kR2000) continue;
    const std::string n = named(s);
    // Names not in the maps, including unnamed steps, read as 0; one name can feed either an int
    // or a double step.
    const int iv = v.ints.count(n) ? v.ints.at(n) : 0;
    const double dv = v.doubles.count(n) ? v.doubles.at(n) : 0.0;
    switch (s.op) {
      case Op::B: w.B(iv != 0); break;
      case Op::BB: w.BB(static_cast<unsigned>(iv)); break;
      case Op::BS: w.BS(iv); break;
      case Op::BL: w.BL(iv); break;
      case Op::RC: w.RC(static_cast<uint8_t>(iv)); break;
      case Op::RL: w.RL(iv); break;
      case Op::BD: w.BD(dv); break;
      case Op::RD: w.RD(dv); break;
      // Point steps always write zeros, whatever the maps hold.
      case Op::RD2:
        w.RD(0);
        w.RD(0);
        break;
      case Op::BD2:
        w.BD(0);
        w.BD(0);
        break;
      case Op::BD3:
        w.BD(0);
        w.BD(0);
        w.BD(0);
        break;
      case Op::T:
      case Op::TV: w.T(""); break;
      // Colours are written as the BS index 256.
      case Op::CMC: w.BS(256); break;
      case Op::HS:
      // HANDSEED uses code 0 and the others use code 5; an unknown name writes value 0, which is
      // just the code byte.
      case Op::HD: w.H(n == "HANDSEED" ? 0 : 5, v.handles.count(n) ? v.handles.at(n) : 0); break;
      default: break;
    }
  }
  return w.bytes();
}

inline void put16le(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32le(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>((v >> (8 * k)) & 0xFF));
}

// A whole R2000 file: header, header variables, classes, objects, object map.
// `aliases` adds map entries (handle, handle of the object whose offset it repeats).
inline std::vector<uint8_t> buildFile(
    const std::vector<ObjectDef>& objects, const HeaderValues& header = {},
    const std::vector<std::pair<uint64_t, uint64_t>>& aliases = {},
    const std::vector<ClassDef>& classes = {}) {
  static const uint8_t kEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                   0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
  static const uint8_t kVars[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                    0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
  static const uint8_t kVarsEnd[16] = {0x30, 0x84, 0xE0, 0xDC, 0x02, 0x21, 0xC7, 0x56,
                                       0xA0, 0x83, 0x97, 0x47, 0xB1, 0x92, 0xCC, 0xA0};
  static const uint8_t kClasses[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                       0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
  static const uint8_t kClassesEnd[16] = {0x72, 0x5E, 0x3B, 0x47, 0x3B, 0x56, 0x07, 0x3A,
                                          0x3F, 0x23, 0x0B, 0xA0, 0x18, 0x30, 0x49, 0x75};
  // 0x19 bytes before the locators, three 9-byte locators, a 2-byte CRC and a 16-byte sentinel
  // make 70 bytes.
  const size_t fileHeaderSize = 0x19 + 3 * 9 + 2 + 16;
  std::vector<uint8_t> vars = encodeHeader(header);

  std::vector<uint8_t> f = {'A', 'C', '1', '0', '1', '5', 0, 0, 0, 0, 0, 0};
  f.push_back(1);
  put32le(f, 0);   // image seeker
  put16le(f, 0);   // unknown
  put16le(f, 30);  // code page ANSI_1252
  put32le(f, 3);   // three locators
  // The fields above total 12+1+4+2+2+4 = 25 = 0x19 bytes. The zeroed locators are filled in at
  // the end.
  const size_t locAt = f.size();
  f.resize(f.size() + 27, 0);
  f.resize(fileHeaderSize, 0);

  // The section is a start sentinel, an RL data size, the data, a CRC and an end sentinel;
  // varsSize counts both sentinels.
  const size_t varsAt = f.size();
  f.insert(f.end(), kVars, kVars + 16);
  const size_t varsDataAt = f.size();
  put32le(f, static_cast<uint32_t>(vars.size()));
  f.insert(f.end(), vars.begin(), vars.end());
  // The CRC covers the size field and the data but not the sentinels.
  put16le(f, dwg::dwgCrc16(0xC0C1, f.data() + varsDataAt, f.size() - varsDataAt));
  f.insert(f.end(), kVarsEnd, kVarsEnd + 16);
  const size_t varsSize = f.size() - varsAt;

  const size_t classesAt = f.size();
  f.insert(f.end(), kClasses, kClasses + 16);
  const size_t classesDataAt = f.size();
  BitWriter cw;
  // Each class is written as bits into one stream, whose last byte is zero-padded.
  for (const auto& c : classes) {
    cw.BS(c.number);
    cw.BS(0);  // proxy flags
    cw.T("");  // application name
    cw.T("");  // C++ class name
    cw.T(c.dxfName);
    cw.B(false);
    // Entity classes get 0x1F2 and other classes 0x1F3.
    cw.BS(c.entity ? 0x1F2 : 0x1F3);
  }
  put32le(f, static_cast<uint32_t>(cw.bytes().size()));
  f.insert(f.end(), cw.bytes().begin(), cw.bytes().end());
  put16le(f, dwg::dwgCrc16(0xC0C1, f.data() + classesDataAt, f.size() - classesDataAt));
  f.insert(f.end(), kClassesEnd, kClassesEnd + 16);
  const size_t classesSize = f.size() - classesAt;

  // Pairs each handle with the file offset of its object's first byte, the size field.
  std::vector<std::pair<uint64_t, size_t>> where;
  for (const auto& o : objects) {
    where.emplace_back(o.handle, f.size());
    const auto bytes = encodeObject(o);
    f.insert(f.end(), bytes.begin(), bytes.end());
  }
  // n is fixed before the inner loop, so an alias never targets an alias added here; a target
  // missing from the objects adds nothing.
  for (const auto& [alias, target] : aliases)
    for (size_t k = 0, n = where.size(); k < n; ++k)
      if (where[k].first == target) where.emplace_back(alias, where[k].second);
  // Sorting by handle keeps the handle deltas non-negative; a pair with the same handle is ordered
  // by offset.
  std::sort(where.begin(), where.end());

  // Object map: one section with handle and offset deltas as modular chars.
  const size_t mapAt = f.size();
  BitWriter m;
  // Writes seven value bits per byte, with 0x80 marking that another byte follows. In the signed
  // form the last byte keeps 0x40 for the sign. For example, 4610 gives 0x82 0x24, and -1413 gives
  // 0x85 0x4B.
  auto mc = [&](int64_t v, bool isSigned) {
    const bool neg = isSigned && v < 0;
    uint64_t u = static_cast<uint64_t>(neg ? -v : v);
    for (;;) {
      const unsigned room = isSigned ? 0x3F : 0x7F;
      if (u <= room) {
        m.RC(static_cast<uint8_t>(u | (neg ? 0x40 : 0)));
        return;
      }
      m.RC(static_cast<uint8_t>((u & 0x7F) | 0x80));
      u >>= 7;
    }
  };
  uint64_t lastHandle = 0;
  int64_t lastOffset = 0;
  for (const auto& [h, at] : where) {
    // Each entry stores deltas from the previous one, and the first from handle 0 and offset 0.
    mc(static_cast<int64_t>(h - lastHandle), false);
    // An alias repeats an earlier object's offset, so the offset delta can be negative, which is
    // why it uses the signed form.
    mc(static_cast<int64_t>(at) - lastOffset, true);
    lastHandle = h;
    lastOffset = static_cast<int64_t>(at);
  }
  std::vector<uint8_t> section;
  // The size counts its own two bytes and is big-endian, as is this section's CRC.
  const size_t sectionSize = m.bytes().size() + 2;
  section.push_back(static_cast<uint8_t>(sectionSize >> 8));
  section.push_back(static_cast<uint8_t>(sectionSize & 0xFF));
  section.insert(section.end(), m.bytes().begin(), m.bytes().end());
  const uint16_t sc = dwg::dwgCrc16(0xC0C1, section.data(), section.size());
  section.push_back(static_cast<uint8_t>(sc >> 8));
  section.push_back(static_cast<uint8_t>(sc & 0xFF));
  // A second section whose size is 2 and which holds no data closes the map.
  section.push_back(0);
  section.push_back(2);
  const uint16_t ec = dwg::dwgCrc16(0xC0C1, section.data() + section.size() - 2, 2);
  section.push_back(static_cast<uint8_t>(ec >> 8));
  section.push_back(static_cast<uint8_t>(ec & 0xFF));
  f.insert(f.end(), section.begin(), section.end());
  const size_t mapSize = f.size() - mapAt;

  // Each 9-byte locator holds its record number, then the offset and the size, both as 4
  // little-endian bytes.
  auto locator = [&](int k, size_t at, size_t size) {
    uint8_t* p = f.data() + locAt + 9 * static_cast<size_t>(k);
    p[0] = static_cast<uint8_t>(k);
    for (int b = 0; b < 4; ++b) p[1 + b] = static_cast<uint8_t>((at >> (8 * b)) & 0xFF);
    for (int b = 0; b < 4; ++b) p[5 + b] = static_cast<uint8_t>((size >> (8 * b)) & 0xFF);
  };
  locator(0, varsAt, varsSize);
  locator(1, classesAt, classesSize);
  locator(2, mapAt, mapSize);
  // The CRC is taken with seed 0 over every byte before it, xored with 0xA598, and stored low byte
  // first.
  const uint16_t crc = dwg::dwgCrc16(0, f.data(), locAt + 27) ^ 0xA598;
  f[locAt + 27] = static_cast<uint8_t>(crc & 0xFF);
  f[locAt + 28] = static_cast<uint8_t>(crc >> 8);
  // The sentinel fills bytes 54 to 69, ending exactly at fileHeaderSize.
  std::memcpy(f.data() + locAt + 29, kEnd, 16);
  return f;
}

// ---- The objects of a minimal drawing.

inline ObjectDef tableControl(int type, uint64_t handle, std::vector<uint64_t> entries,
                              std::vector<uint64_t> extra = {}) {
  // The data holds a count of entries only; the extra handles are written with code 3 and are not
  // counted.
  ObjectDef o;
  o.type = type;
  o.handle = handle;
  o.data = [entries](BitWriter& w) { w.BL(static_cast<int32_t>(entries.size())); };
  o.handles = [entries, extra](BitWriter& w) {
    for (uint64_t h : entries) w.H(2, h);
    for (uint64_t h : extra) w.H(3, h);
  };
  return o;
}

// Owned by 0x2, the layer control's handle in minimalDrawing and in the default header. The flags
// BS is 16|(31<<5) = 1008.
inline ObjectDef layer(uint64_t handle, const std::string& name, int color) {
  ObjectDef o;
  o.type = 51;
  o.handle = handle;
  o.owner = 0x2;
  o.data = [name, color](BitWriter& w) {
    w.T(name);
    w.B(true);
    w.BS(0);
    w.B(false);
    w.BS(16 | (31 << 5));  // plotted, default lineweight
    w.BS(color);
  };
  o.handles = [](BitWriter& w) {
    w.H(5, 0);  // xref block
    w.H(5, 0);  // plot style
    w.H(5, 0);  // linetype
  };
  return o;
}

// Owned by 0x1, the block control. first and last go out as code-4 handles; minimalDrawing passes
// 0 for both.
inline ObjectDef blockHeader(uint64_t handle, const std::string& name, uint64_t first,
                             uint64_t last) {
  ObjectDef o;
  o.type = 49;
  o.handle = handle;
  o.owner = 0x1;
  o.data = [name](BitWriter& w) {
    w.T(name);
    w.B(true);
    w.BS(0);
    w.B(false);
    for (int k = 0; k < 5; ++k) w.B(false);  // anonymous, attdefs, xref, overlaid, loaded
    w.BD(0);
    w.BD(0);
    w.BD(0);
    w.T("");
    w.RC(0);  // no inserts
    w.T("");
    w.BL(0);  // no preview
  };
  o.handles = [first, last](BitWriter& w) {
    w.H(5, 0);
    w.H(3, 0);  // BLOCK entity (not written)
    w.H(4, first);
    w.H(4, last);
    w.H(3, 0);  // ENDBLK entity (not written)
    w.H(5, 0);  // layout
  };
  return o;
}

// DDfull stores x2 and y2 in full, so they never depend on the default the reader passes, x1 or
// y1.
inline ObjectDef line(uint64_t handle, double x1, double y1, double x2, double y2,
                      uint64_t layerHandle = 0x10) {
  ObjectDef o;
  o.type = 19;
  o.handle = handle;
  o.entity = true;
  o.layer = layerHandle;
  o.data = [=](BitWriter& w) {
    w.B(true);  // z values are zero
    w.RD(x1);
    w.DDfull(x2);
    w.RD(y1);
    w.DDfull(y2);
    w.B(true);  // thickness 0
    w.B(true);  // extrusion 0,0,1
  };
  return o;
}

// With entmode 0, encodeObject also writes owner, so owner should then be a real handle.
inline ObjectDef insert(uint64_t handle, uint64_t block, int entmode = 2, uint64_t owner = 0) {
  ObjectDef o;
  o.type = 7;
  o.handle = handle;
  o.entity = true;
  o.entmode = entmode;
  o.owner = owner;
  o.data = [](BitWriter& w) {
    w.BD(5.0);
    w.BD(6.0);
    w.BD(0.0);  // insertion point
    w.BB(3);    // scale 1, 1, 1
    w.BD(0.0);  // rotation
    w.BD(0.0);
    w.BD(0.0);
    w.BD(1.0);   // extrusion
    w.B(false);  // no attributes
  };
  o.handles = [block](BitWriter& w) { w.H(5, block); };
  return o;
}

// The tables, model and paper space of a drawing, with `entities` after them.
inline std::vector<ObjectDef> minimalDrawing(std::vector<ObjectDef> entities,
                                             std::vector<uint64_t> extraBlocks = {},
                                             std::vector<ObjectDef> extraObjects = {}) {
  // The block control lists extraBlocks as entries and model and paper space as extra handles.
  // extraObjects come before entities, and all are moved out of the by-value arguments.
  std::vector<ObjectDef> v;
  v.push_back(tableControl(48, 0x1, extraBlocks, {0x1F, 0x1B}));
  v.push_back(tableControl(50, 0x2, {0x10}));
  v.push_back(layer(0x10, "0", 7));
  v.push_back(blockHeader(0x1F, "*Model_Space", 0, 0));
  v.push_back(blockHeader(0x1B, "*Paper_Space", 0, 0));
  for (auto& o : extraObjects) v.push_back(std::move(o));
  for (auto& e : entities) v.push_back(std::move(e));
  return v;
}

}  // namespace dwgtest
