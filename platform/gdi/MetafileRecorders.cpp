// The two metafile recorders: each GDI call on a metafile context becomes one record (or
// an object record followed by the selection) of the Enhanced Metafile or the Windows
// Metafile format. Records go to the file as they come; the header, whose totals are
// known only at the end, is reserved first and written when the file is closed.
#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace gdi {

// Closes a file that finish never closed, for instance when start fails after opening it.
RecordFile::~RecordFile() {
  if (m_file) std::fclose(m_file);
}

// Mode "wb" creates the file or truncates an existing one.
bool RecordFile::open(const char* path) {
  m_file = std::fopen(path, "wb");
  return m_file != nullptr;
}

// Once a write fails, the file stays failed and later writes do nothing, so callers check failed()
// once after a group of writes. m_written grows only by writes that completed in full.
void RecordFile::write(const void* data, std::uint64_t size) {
  if (!m_file || m_failed) {
    m_failed = true;
    return;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t left = size;
  while (left > 0) {
    // Writes in pieces of at most 1 << 26 bytes (64 MiB), so a 64-bit size is never narrowed to
    // size_t in a single call.
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 26));
    if (std::fwrite(p, 1, chunk, m_file) != chunk) {
      m_failed = true;
      return;
    }
    p += chunk;
    left -= chunk;
  }
  m_written += size;
}

// Both recorders pass a head the size of the placeholder they wrote first, so it replaces that
// placeholder exactly. The file is closed even when an earlier step failed, and m_file is cleared
// so the destructor does not close it again.
bool RecordFile::finish(const RecordBytes& head) {
  if (!m_file) return false;
  bool ok = !m_failed && std::fflush(m_file) == 0 && std::fseek(m_file, 0, SEEK_SET) == 0 &&
            std::fwrite(head.data().data(), 1, head.size(), m_file) == head.size();
  ok = std::fclose(m_file) == 0 && ok;
  m_file = nullptr;
  return ok;
}

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Normalised rectangle helpers in 64 bits, so that no corner arithmetic overflows.
struct Span {
  std::int64_t lo;
  std::int64_t hi;  // exclusive
};

// A negative extent is flipped: span(10, -4) gives {6, 10}, and span(6, 4) gives the same.
Span span(std::int64_t a, std::int64_t extent) {
  return extent < 0 ? Span{a + extent, a} : Span{a, a + extent};
}

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Lowest free index of an object table, from `first` on; -1 when the table is full.
long freeSlot(std::vector<GdiObject*>& table, std::size_t first, std::size_t limit) {
  for (std::size_t i = first; i < table.size(); ++i)
    if (!table[i]) return static_cast<long>(i);
  // Freed holes are reused before the table grows; growth stops at `limit` entries.
  if (table.size() >= limit) return -1;
  table.push_back(nullptr);
  return static_cast<long>(table.size() - 1);
}

// Linear search; -1 when `o` is in no slot.
long findSlot(const std::vector<GdiObject*>& table, const GdiObject* o) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == o) return static_cast<long>(i);
  return -1;
}

// UTF-8 (the system code page) to UTF-16; bytes that do not decode become U+FFFD.
void appendUtf16(std::u16string& out, const char* text, std::size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    unsigned char c = s[i];
    std::uint32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      // A continuation byte (0x80-0xBF) or a byte from 0xF8 up as a lead gives need 0, which
      // becomes U+FFFD and advances one byte.
      std::size_t need = (c & 0xE0) == 0xC0   ? 2
                         : (c & 0xF0) == 0xE0 ? 3
                         : (c & 0xF8) == 0xF0 ? 4
                                              : 0;
      if (need && i + need <= length) {
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        std::uint32_t v = c & (0x7F >> need);
        bool ok = true;
        for (std::size_t k = 1; k < need; ++k) {
          if ((s[i + k] & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = v << 6 | (s[i + k] & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Overlong forms, surrogate values and anything above U+10FFFF are rejected. For example,
        // C0 80 decodes to 0, which is below 0x80, so it yields U+FFFD for C0 and then another for
        // the 0x80 byte.
        if (ok && v >= least[need] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
          cp = v;
          n = need;
        }
      }
    }
    // Split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D
    // and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
}

// ---------------------------------------------------------------------------------------
// Enhanced metafile

enum : std::uint32_t {
  EMR_HEADER = 0x01,
  EMR_EOF = 0x0E,
  EMR_SETSTRETCHBLTMODE = 0x15,
  EMR_SELECTOBJECT = 0x25,
  EMR_CREATEPEN = 0x26,
  EMR_CREATEBRUSHINDIRECT = 0x27,
  EMR_DELETEOBJECT = 0x28,
  EMR_RECTANGLE = 0x2B,
  EMR_STRETCHDIBITS = 0x51,
};

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
// The fixed part adds up as 8 (type, size) + 32 (bounds, frame) + 24 + 4 (palette) + 16 (device
// sizes) + 12 (pixel format, OpenGL) + 8 (micrometres) = 108.
constexpr std::uint32_t kEmfHeaderFixed = 108;       // header with both extensions
constexpr std::uint32_t kEmfEofSize = 20;
// In a select record this bit marks a stock object by its GetStockObject index, which has no slot
// in the object table.
constexpr std::uint32_t kStockFlag = 0x80000000;
constexpr std::size_t kEmfTableLimit = 0xFFFF;  // Handles is a 16-bit count

// First start writes a zero header and counts it as a record. The hooks then append one record per
// call, and close writes the end record and the real header. m_table maps object indexes to the
// GdiObject pointers created in this file; index 0 stays empty.
class EmfRecorder : public GdiDeviceContext {
 public:
  bool start(const ReferenceScreen& device, const char* path, const GdiRect* frame,
             const char* description) {
    m_device = device;
    if (frame) {
      m_frame = *frame;
      m_hasFrame = true;
    }
    // `description` must hold two zero-terminated strings; the title is read right after the
    // application name's zero byte.
    if (description) {
      // Application name and picture title, each ended by a zero byte.
      const char* app = description;
      const std::size_t appLength = std::strlen(app);
      const char* title = app + appLength + 1;
      const std::size_t titleLength = std::strlen(title);
      appendUtf16(m_description, app, appLength);
      m_description.push_back(0);
      appendUtf16(m_description, title, titleLength);
      m_description.push_back(0);
    }
    // UTF-16 bytes rounded up to 4: "App", zero, "Pic", zero is 8 units, or 16 bytes, giving a
    // 124-byte header; 7 units (14 bytes) also round to 16.
    m_headerSize =
        kEmfHeaderFixed + static_cast<std::uint32_t>((m_description.size() * 2 + 3) / 4 * 4);
    m_table.push_back(nullptr);  // index 0 stands for the metafile itself
    if (!m_file.open(path)) return false;
    RecordBytes placeholder;
    // The zero header reserves the space that close overwrites; m_records starts at 1 for it.
    placeholder.zeros(m_headerSize);
    m_file.write(placeholder);
    m_records = 1;
    return !m_file.failed();
  }

  bool recordSelect(GdiObject* o) override {
    // For example, WHITE_BRUSH selects index 0x80000000; no create record is written.
    if (o->stock) return emitSelect(kStockFlag | static_cast<std::uint32_t>(o->stockIndex));
    long index = findSlot(m_table, o);
    if (index < 0) {
      index = freeSlot(m_table, 1, kEmfTableLimit);
      if (index < 0) return false;
      RecordBytes r;
      if (o->kind == GdiObject::Kind::Pen) {
        r.u32(EMR_CREATEPEN);
        // 28 bytes in all: type, size, index, style, width as x, y 0, and colour.
        r.u32(28);
        r.u32(static_cast<std::uint32_t>(index));
        r.u32(o->style);
        r.i32(o->width);
        r.i32(0);
        r.u32(o->color);
      } else {
        r.u32(EMR_CREATEBRUSHINDIRECT);
        r.u32(24);
        r.u32(static_cast<std::uint32_t>(index));
        r.u32(o->style);
        r.u32(o->color);
        r.u32(o->hatch);
      }
      if (!emit(r)) return false;
      // The slot names the object only after its create record was written.
      m_table[static_cast<std::size_t>(index)] = o;
    }
    return emitSelect(static_cast<std::uint32_t>(index));
  }

  void recordDelete(GdiObject* o) override {
    const long index = findSlot(m_table, o);
    // Index 0 never holds an object, and -1 means this recorder never created it, so nothing is
    // written.
    if (index <= 0) return;
    RecordBytes r;
    r.u32(EMR_DELETEOBJECT);
    r.u32(12);
    r.u32(static_cast<std::uint32_t>(index));
    emit(r);
    m_table[static_cast<std::size_t>(index)] = nullptr;
  }

  // The corners may come in any order. For left 10 and right 5, the span is {5, 10} and the box
  // runs from 5 to 9. When both corners are equal, the box keeps right equal to left and adds no
  // bounds.
  bool recordRectangle(int left, int top, int right, int bottom) override {
    const Span x =
        span(std::min(left, right), std::int64_t(std::max(left, right)) - std::min(left, right));
    const Span y =
        span(std::min(top, bottom), std::int64_t(std::max(top, bottom)) - std::min(top, bottom));
    // The box is inclusive: the right column and bottom row of the call are not drawn.
    GdiRect box{clamp32(x.lo), clamp32(y.lo), clamp32(x.hi > x.lo ? x.hi - 1 : x.hi),
                clamp32(y.hi > y.lo ? y.hi - 1 : y.hi)};
    RecordBytes r;
    r.u32(EMR_RECTANGLE);
    r.u32(24);
    r.rect(box);
    if (!emit(r)) return false;
    // A pen wider than 1 pixel spreads beyond the edge: width 5 widens the bounds by 2 on every
    // side.
    std::int64_t grow = 0;
    if (pen && pen->style != static_cast<std::uint32_t>(PS_NULL) && pen->width > 1)
      grow = pen->width / 2;
    if (x.hi > x.lo && y.hi > y.lo)
      addBounds(x.lo - grow, y.lo - grow, x.hi - 1 + grow, y.hi - 1 + grow);
    return true;
  }

  bool recordStretchMode(int mode) override {
    RecordBytes r;
    r.u32(EMR_SETSTRETCHBLTMODE);
    r.u32(12);
    r.u32(static_cast<std::uint32_t>(mode));
    return emit(r);
  }

  bool recordStretchDib(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                        int srcWidth, int srcHeight, const DibView& dib,
                        std::uint32_t rop) override {
    // The fixed part adds up as 8 (type, size) + 16 (bounds) + 24 (six coordinates) + 16 (offsets
    // and sizes) + 8 (usage, rop) + 8 (destination size) = 80 bytes.
    constexpr std::uint32_t fixed = 80;
    const std::uint64_t size = fixed + std::uint64_t(dib.infoBytes) + dib.bitsBytes;
    // Checked before anything is written, so the casts of `size` and bitsBytes to 32 bits below
    // cannot truncate.
    if (!hasRoom(size)) return false;
    const Span x = span(xDest, destWidth);
    const Span y = span(yDest, destHeight);
    // Inclusive corners; with a zero extent, right ends below left.
    GdiRect bounds{clamp32(x.lo), clamp32(y.lo), clamp32(x.hi - 1), clamp32(y.hi - 1)};
    RecordBytes r;
    r.u32(EMR_STRETCHDIBITS);
    r.u32(static_cast<std::uint32_t>(size));
    r.rect(bounds);
    r.i32(xDest);
    r.i32(yDest);
    r.i32(xSrc);
    r.i32(ySrc);
    r.i32(srcWidth);
    r.i32(srcHeight);
    // The offsets count from the start of the record: the bitmap header follows the fixed part,
    // and the rows follow the header.
    r.u32(fixed);                                      // offBmiSrc
    r.u32(dib.infoBytes);                              // cbBmiSrc
    r.u32(fixed + dib.infoBytes);                      // offBitsSrc
    r.u32(static_cast<std::uint32_t>(dib.bitsBytes));  // cbBitsSrc
    r.u32(DIB_RGB_COLORS);
    r.u32(rop);
    r.i32(destWidth);
    r.i32(destHeight);
    // Three writes form one record, and a failure in any of them shows in failed().
    m_file.write(r);
    m_file.write(dib.info, dib.infoBytes);
    m_file.write(dib.bits, dib.bitsBytes);
    ++m_records;
    if (x.hi > x.lo && y.hi > y.lo) addBounds(x.lo, y.lo, x.hi - 1, y.hi - 1);
    return !m_file.failed();
  }

  bool close() {
    RecordBytes eof;
    eof.u32(EMR_EOF);
    eof.u32(kEmfEofSize);
    eof.u32(0);   // no palette entries
    eof.u32(16);  // where they would start
    eof.u32(kEmfEofSize);
    m_file.write(eof);
    ++m_records;
    // With nothing drawn, the bounds are {0, 0, -1, -1}, right and bottom below left and top.
    const GdiRect bounds = m_empty ? GdiRect{0, 0, -1, -1} : m_bounds;
    GdiRect frame = m_frame;
    if (!m_hasFrame) {
      // The drawn area in 0.01 mm on the reference device.
      auto toFrame = [](std::int64_t v, int mm, int px) { return clamp32(v * mm * 100 / px); };
      frame = m_empty
                  ? GdiRect{0, 0, 0, 0}
                  : GdiRect{toFrame(bounds.left, m_device.widthMillimetres, m_device.widthPixels),
                            toFrame(bounds.top, m_device.heightMillimetres, m_device.heightPixels),
                            toFrame(std::int64_t(bounds.right) + 1, m_device.widthMillimetres,
                                    m_device.widthPixels),
                            toFrame(std::int64_t(bounds.bottom) + 1, m_device.heightMillimetres,
                                    m_device.heightPixels)};
    }
    RecordBytes h;
    h.u32(EMR_HEADER);
    h.u32(m_headerSize);
    h.rect(bounds);
    h.rect(frame);
    h.u32(kEmfSignature);
    h.u32(0x00010000);  // version
    // Includes the end record, which was written just before.
    h.u32(static_cast<std::uint32_t>(m_file.written()));
    h.u32(m_records);
    // Counts every slot ever allocated, holes included.
    h.u16(static_cast<std::uint16_t>(m_table.size()));  // table size, index 0 included
    h.u16(0);
    h.u32(static_cast<std::uint32_t>(m_description.size()));
    // The description starts right after the fixed header.
    h.u32(m_description.empty() ? 0 : kEmfHeaderFixed);
    h.u32(0);  // no palette
    h.i32(m_device.widthPixels);
    h.i32(m_device.heightPixels);
    h.i32(m_device.widthMillimetres);
    h.i32(m_device.heightMillimetres);
    h.u32(0);  // no pixel format
    h.u32(0);
    h.u32(0);  // no OpenGL records
    h.u32(static_cast<std::uint32_t>(m_device.widthMillimetres) * 1000);
    h.u32(static_cast<std::uint32_t>(m_device.heightMillimetres) * 1000);
    for (char16_t c : m_description) h.u16(c);
    // Padding brings the header to the reserved size so that finish replaces the placeholder
    // exactly.
    h.zeros(m_headerSize - h.size());
    return m_file.finish(h);
  }

 private:
  // A record fits when the file with it and the end record stays within 32-bit sizes.
  bool hasRoom(std::uint64_t recordBytes) const {
    // The record and the end record must both still fit: the file size field is 32 bits, so the
    // total must stay at or below 4294967295 bytes.
    return m_file.written() + recordBytes + kEmfEofSize <= kMaxU32;
  }

  bool emit(const RecordBytes& r) {
    if (!hasRoom(r.size())) return false;
    m_file.write(r);
    ++m_records;
    return !m_file.failed();
  }

  bool emitSelect(std::uint32_t index) {
    RecordBytes r;
    r.u32(EMR_SELECTOBJECT);
    r.u32(12);
    r.u32(index);
    return emit(r);
  }

  // Each box is clamped to 32 bits and then merged into the running union.
  void addBounds(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    GdiRect add{clamp32(l), clamp32(t), clamp32(r), clamp32(b)};
    if (m_empty) {
      m_bounds = add;
      m_empty = false;
      return;
    }
    m_bounds.left = std::min(m_bounds.left, add.left);
    m_bounds.top = std::min(m_bounds.top, add.top);
    m_bounds.right = std::max(m_bounds.right, add.right);
    m_bounds.bottom = std::max(m_bounds.bottom, add.bottom);
  }

  RecordFile m_file;
  ReferenceScreen m_device{};
  std::uint32_t m_records = 0;
  std::uint32_t m_headerSize = kEmfHeaderFixed;
  std::vector<GdiObject*> m_table;
  bool m_hasFrame = false;
  GdiRect m_frame{};
  std::u16string m_description;
  // True until the first non-empty drawing adds bounds.
  bool m_empty = true;
  GdiRect m_bounds{};
};

// ---------------------------------------------------------------------------------------
// Windows metafile

enum : std::uint16_t {
  META_EOF = 0x0000,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SELECTOBJECT = 0x012D,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_RECTANGLE = 0x041B,
  META_STRETCHDIB = 0x0F43,
};

// Metafile type 2: the metafile is kept on disk.
constexpr std::uint16_t kDiskMetafile = 2;
constexpr std::uint16_t kMetaVersion300 = 0x0300;  // device-independent bitmaps allowed
// Nine 16-bit words.
constexpr std::uint32_t kWmfHeaderBytes = 18;
// The end record is 6 bytes: a size of 3 and function 0.
constexpr std::uint32_t kWmfEofWords = 3;
constexpr std::size_t kWmfTableLimit = 0xFFFF;  // NumberOfObjects is a 16-bit count

bool fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

// Every size is counted in 16-bit words and every coordinate is 16 bits. Objects take slots from
// index 0, stock ones included. Header fields are filled only at close.
class WmfRecorder : public GdiDeviceContext {
 public:
  bool start(const char* path) {
    if (!m_file.open(path)) return false;
    RecordBytes placeholder;
    placeholder.zeros(kWmfHeaderBytes);
    m_file.write(placeholder);
    return !m_file.failed();
  }

  // A Windows metafile has no stock object indexes: a stock pen or brush gets an
  // object record of its own the first time it is selected, and keeps its index.
  bool recordSelect(GdiObject* o) override {
    long index = findSlot(m_table, o);
    if (index < 0) {
      // Checked before a slot is taken, so a refusal takes no slot.
      if (o->kind == GdiObject::Kind::Pen && !fits16(o->width)) return false;
      index = freeSlot(m_table, 0, kWmfTableLimit);
      if (index < 0) return false;
      RecordBytes r;
      if (o->kind == GdiObject::Kind::Pen) {
        // 8 words, or 16 bytes: size, function, style, width as x, y 0, and colour.
        r.u32(8);
        r.u16(META_CREATEPENINDIRECT);
        r.u16(static_cast<std::uint16_t>(o->style));
        r.i16(static_cast<std::int16_t>(o->width));
        r.i16(0);
        r.u32(o->color);
      } else {
        // 7 words, or 14 bytes: size, function, style, colour and hatch.
        r.u32(7);
        r.u16(META_CREATEBRUSHINDIRECT);
        r.u16(static_cast<std::uint16_t>(o->style));
        r.u32(o->color);
        r.u16(static_cast<std::uint16_t>(o->hatch));
      }
      if (!emit(r)) {
        // Removes the slot this call just appended; a reused hole simply stays empty.
        if (static_cast<std::size_t>(index) + 1 == m_table.size()) m_table.pop_back();
        return false;
      }
      m_table[static_cast<std::size_t>(index)] = o;
      // The header's object count is the largest the table has ever been; it does not drop after
      // deletions.
      m_highWater = std::max(m_highWater, m_table.size());
    }
    RecordBytes r;
    r.u32(4);
    r.u16(META_SELECTOBJECT);
    r.u16(static_cast<std::uint16_t>(index));
    return emit(r);
  }

  void recordDelete(GdiObject* o) override {
    const long index = findSlot(m_table, o);
    if (index < 0) return;
    RecordBytes r;
    r.u32(4);
    r.u16(META_DELETEOBJECT);
    r.u16(static_cast<std::uint16_t>(index));
    emit(r);
    m_table[static_cast<std::size_t>(index)] = nullptr;
  }

  bool recordRectangle(int left, int top, int right, int bottom) override {
    // Out-of-range corners are refused rather than clamped. The corners are stored as given,
    // without normalising.
    if (!fits16(left) || !fits16(top) || !fits16(right) || !fits16(bottom)) return false;
    RecordBytes r;
    r.u32(7);
    r.u16(META_RECTANGLE);
    // Parameters are written in reverse order: bottom, right, top, left.
    r.i16(static_cast<std::int16_t>(bottom));
    r.i16(static_cast<std::int16_t>(right));
    r.i16(static_cast<std::int16_t>(top));
    r.i16(static_cast<std::int16_t>(left));
    return emit(r);
  }

  bool recordStretchMode(int mode) override {
    RecordBytes r;
    r.u32(5);
    r.u16(META_SETSTRETCHBLTMODE);
    r.u16(static_cast<std::uint16_t>(mode));
    r.u16(0);
    return emit(r);
  }

  bool recordStretchDib(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                        int srcWidth, int srcHeight, const DibView& dib,
                        std::uint32_t rop) override {
    for (int v : {xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight})
      if (!fits16(v)) return false;
    constexpr std::uint32_t fixed = 28;
    // For example, a 1064-byte bitmap header with 60 bytes of rows gives (28 + 1064 + 60) / 2 =
    // 576 words.
    const std::uint64_t words = (fixed + std::uint64_t(dib.infoBytes) + dib.bitsBytes) / 2;
    if (!hasRoom(words)) return false;
    RecordBytes r;
    r.u32(static_cast<std::uint32_t>(words));
    r.u16(META_STRETCHDIB);
    // Then the parameters in reverse: usage, source height, width, y, x, then destination height,
    // width, y, x.
    r.u32(rop);
    r.u16(static_cast<std::uint16_t>(DIB_RGB_COLORS));
    r.i16(static_cast<std::int16_t>(srcHeight));
    r.i16(static_cast<std::int16_t>(srcWidth));
    r.i16(static_cast<std::int16_t>(ySrc));
    r.i16(static_cast<std::int16_t>(xSrc));
    r.i16(static_cast<std::int16_t>(destHeight));
    r.i16(static_cast<std::int16_t>(destWidth));
    r.i16(static_cast<std::int16_t>(yDest));
    r.i16(static_cast<std::int16_t>(xDest));
    m_file.write(r);
    m_file.write(dib.info, dib.infoBytes);
    m_file.write(dib.bits, dib.bitsBytes);
    m_maxRecordWords = std::max<std::uint64_t>(m_maxRecordWords, words);
    return !m_file.failed();
  }

  bool close() {
    RecordBytes eof;
    eof.u32(kWmfEofWords);
    eof.u16(META_EOF);
    m_file.write(eof);
    RecordBytes h;
    h.u16(kDiskMetafile);
    h.u16(kWmfHeaderBytes / 2);
    h.u16(kMetaVersion300);
    // Includes the 18-byte placeholder and the end record.
    h.u32(static_cast<std::uint32_t>(m_file.written() / 2));  // size in words
    h.u16(static_cast<std::uint16_t>(m_highWater));
    h.u32(static_cast<std::uint32_t>(m_maxRecordWords));
    h.u16(0);
    return m_file.finish(h);
  }

 private:
  // Sizes are counted in 16-bit words in 32-bit fields.
  bool hasRoom(std::uint64_t recordWords) const {
    return m_file.written() / 2 + recordWords + kWmfEofWords <= kMaxU32;
  }

  bool emit(const RecordBytes& r) {
    const std::uint64_t words = r.size() / 2;
    if (!hasRoom(words)) return false;
    m_file.write(r);
    m_maxRecordWords = std::max<std::uint64_t>(m_maxRecordWords, words);
    return !m_file.failed();
  }

  RecordFile m_file;
  std::vector<GdiObject*> m_table;
  std::size_t m_highWater = 0;
  // Starts at the end record's size, so the largest-record field is never below 3 words.
  std::uint64_t m_maxRecordWords = kWmfEofWords;
};

}  // namespace

GdiDeviceContext* createEmfRecorder(const ReferenceScreen& device, const char* path,
                                    const GdiRect* frame, const char* description) {
  // A failed start frees the recorder and returns null, which registerContext passes on as a null
  // context.
  auto* recorder = new EmfRecorder;
  if (!recorder->start(device, path, frame, description)) {
    delete recorder;
    return nullptr;
  }
  return recorder;
}

// The device is not used by the recorder; the context still reports it through registerContext.
GdiDeviceContext* createWmfRecorder(const ReferenceScreen&, const char* path) {
  auto* recorder = new WmfRecorder;
  if (!recorder->start(path)) {
    delete recorder;
    return nullptr;
  }
  return recorder;
}

CloseResult closeEmfRecorder(GdiDeviceContext* dc) {
  // The dynamic type tells the kinds apart: a screen context or the other recorder gives
  // NotThatKind and is left open.
  auto* recorder = dynamic_cast<EmfRecorder*>(dc);
  if (!recorder) return CloseResult::NotThatKind;
  return recorder->close() ? CloseResult::Done : CloseResult::Failed;
}

CloseResult closeWmfRecorder(GdiDeviceContext* dc) {
  auto* recorder = dynamic_cast<WmfRecorder*>(dc);
  if (!recorder) return CloseResult::NotThatKind;
  return recorder->close() ? CloseResult::Done : CloseResult::Failed;
}

}  // namespace gdi
