// Inner structures of the GDI layer, shared by the context calls and the two metafile
// recorders. Not for use outside platform/gdi/.
#pragma once

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct GdiObject {
  enum class Kind { Pen, Brush };
  Kind kind = Kind::Pen;
  bool stock = false;
  int stockIndex = -1;      // GetStockObject index for stock objects
  std::uint32_t style = 0;  // pen style or brush style
  std::int32_t width = 0;   // pen width
  COLORREF color = 0;
  std::uint32_t hatch = 0;  // brush hatch
};

namespace gdi {

// A checked view of a device-independent bitmap handed to StretchDIBits.
struct DibView {
  const std::uint8_t* info = nullptr;  // header, then masks or colour table
  std::uint32_t infoBytes = 0;
  const std::uint8_t* bits = nullptr;
  std::uint64_t bitsBytes = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative for a top-down bitmap
};

// Parses `bitmapInfo`; false when the header is not one that can be recorded.
bool parseDib(const void* bitmapInfo, const void* bits, unsigned usage, DibView& out);

// Little-endian record builder.
class RecordBytes {
 public:
  void u8(std::uint8_t v) { m_bytes.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void rect(const GdiRect& r) {
    i32(r.left);
    i32(r.top);
    i32(r.right);
    i32(r.bottom);
  }
  void zeros(std::size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
  const std::vector<std::uint8_t>& data() const { return m_bytes; }
  std::size_t size() const { return m_bytes.size(); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Output file of a recorder: counts what it wrote and remembers any failure.
class RecordFile {
 public:
  ~RecordFile();
  bool open(const char* path);
  void write(const void* data, std::uint64_t size);
  void write(const RecordBytes& bytes) { write(bytes.data().data(), bytes.size()); }
  // Rewrites `bytes` at the start of the file and closes it; false on any failure.
  bool finish(const RecordBytes& head);
  std::uint64_t written() const { return m_written; }
  bool failed() const { return m_failed; }

 private:
  std::FILE* m_file = nullptr;
  std::uint64_t m_written = 0;
  bool m_failed = false;
};

}  // namespace gdi

struct GdiDeviceContext {
  virtual ~GdiDeviceContext() = default;

  ReferenceScreen device{};  // what GetDeviceCaps reports
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  int stretchMode = BLACKONWHITE;

  virtual bool isScreen() const { return false; }
  // Recording hooks of metafile contexts; the screen records nothing.
  virtual bool recordSelect(GdiObject*) { return true; }
  virtual void recordDelete(GdiObject*) {}
  virtual bool recordRectangle(int, int, int, int) { return false; }
  virtual bool recordStretchMode(int) { return true; }
  virtual bool recordStretchDib(int, int, int, int, int, int, int, int, const gdi::DibView&,
                                std::uint32_t) {
    return false;
  }
};

struct GdiEnhMetaFile {
  std::string path;
};

struct GdiMetaFile {
  std::string path;
};

namespace gdi {

// The recorders, created by CreateEnhMetaFileA and CreateMetaFileA.
GdiDeviceContext* createEmfRecorder(const ReferenceScreen& device, const char* path,
                                    const GdiRect* frame, const char* description);
GdiDeviceContext* createWmfRecorder(const ReferenceScreen& device, const char* path);
// Writes the end record and the final header; true when the whole file was written.
// 0 = not a recorder of that kind.
enum class CloseResult { NotThatKind, Failed, Done };
CloseResult closeEmfRecorder(GdiDeviceContext* dc);
CloseResult closeWmfRecorder(GdiDeviceContext* dc);

}  // namespace gdi
