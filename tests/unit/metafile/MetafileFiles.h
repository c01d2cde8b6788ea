// Test support for the metafile tests: a small reader of EMF and WMF files that walks the
// records one by one (checking every size against the file), a BMP maker for fixtures,
// and a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace metafile_test {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);

inline std::uint16_t u16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("u16 past the end");
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t u32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) throw std::out_of_range("u32 past the end");
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
inline std::int32_t i32(const Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(u32(b, at));
}
inline std::int16_t i16(const Bytes& b, std::size_t at) {
  return static_cast<std::int16_t>(u16(b, at));
}
inline Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  if (at > b.size() || n > b.size() - at) throw std::out_of_range("slice past the end");
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// One EMF record: its type and all its bytes (type and size included).
struct EmfRecord {
  std::uint32_t type;
  Bytes bytes;
};
// Throws std::runtime_error when a record size is not a multiple of 4, runs past the file
// or the file does not end with the end record exactly.
std::vector<EmfRecord> parseEmf(const Bytes& file);

// WMF header fields and records (function code and all bytes).
struct WmfRecord {
  std::uint16_t function;
  Bytes bytes;
};
struct WmfFile {
  std::uint16_t type;
  std::uint16_t headerWords;
  std::uint16_t version;
  std::uint32_t sizeWords;
  std::uint16_t objects;
  std::uint32_t maxRecordWords;
  std::vector<WmfRecord> records;
};
WmfFile parseWmf(const Bytes& file);

// EMF record types and WMF functions that the tests name.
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

std::vector<std::uint32_t> emfTypes(const std::vector<EmfRecord>& records);
std::vector<std::uint16_t> wmfFunctions(const WmfFile& file);

// A BMP file: 40-byte header with the given pixels per metre, `palette` entries (blue,
// green, red, 0 each) for 1, 4 and 8 bits, and `rows` holding the padded rows bottom-up.
struct BmpPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 24;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  Bytes palette;  // 4 bytes an entry
  Bytes rows;
  std::size_t stride() const { return (std::size_t(width) * bitCount + 31) / 32 * 4; }
  Bytes infoHeader() const;  // the 40-byte header as the file holds it
  Bytes file() const;
};

// 24-bit picture whose pixel (x, y from the top) has the colour `color(x, y)` as 0xRRGGBB.
template <class F>
BmpPicture makeRgbPicture(int width, int height, F color) {
  BmpPicture p;
  p.width = width;
  p.height = height;
  p.bitCount = 24;
  p.rows.assign(p.stride() * std::size_t(height), 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = p.rows.data() + std::size_t(height - 1 - y) * p.stride();
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = color(x, y);
      row[3 * x] = static_cast<std::uint8_t>(c);
      row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  return p;
}

// A fresh folder under the system's temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace metafile_test
