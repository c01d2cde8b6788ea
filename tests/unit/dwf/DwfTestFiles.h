// DWF files made by the tests: W2D streams written opcode by opcode, and DWF 6 packages
// (zip archives through libzip) holding them.
#pragma once

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dwftest {

// A W2D stream built opcode by opcode.
class W2d {
 public:
  // The default header opens a full stream; W2d("") writes a bare fragment to splice into another
  // stream.
  explicit W2d(const char* header = "(W2D V06.00)") : m_bytes(header) {}
  W2d& text(const std::string& s) {  // readable opcodes, written as they are
    m_bytes += s;
    return *this;
  }
  // Opcode bytes are written like any other byte.
  W2d& op(uint8_t b) { return u8(b); }
  W2d& u8(uint8_t b) {
    m_bytes += static_cast<char>(b);
    return *this;
  }
  // Little-endian: u16(0x1234) writes 0x34 then 0x12.
  W2d& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  // Negative values go in as their two's complement bit pattern.
  W2d& s16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  // The low 16 bits go first, so the whole value comes out little-endian.
  W2d& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  W2d& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  W2d& rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return u8(r).u8(g).u8(b).u8(a); }
  // An extended binary opcode: '{', its length, the opcode, `body` and '}'.
  W2d& extended(uint16_t opcode, const std::string& body) {
    // The length counts the body plus three bytes: the two opcode bytes and the closing '}'. An
    // empty body gives 3.
    u8('{').u32(static_cast<uint32_t>(body.size() + 3)).u16(opcode);
    m_bytes += body;
    return u8('}');
  }
  W2d& end() { return text("(EndOfDWF)"); }
  const std::string& bytes() const { return m_bytes; }

 private:
  std::string m_bytes;
};

struct Entry {
  std::string name;
  std::string data;
};

// A zip archive of the entries (deflated), as bytes.
inline std::string zipArchive(const std::vector<Entry>& entries) {
  // libzip writes the archive to a path here, so it goes through a temporary file made by mkstemp,
  // which replaces the XXXXXX in place.
  std::string name = (std::filesystem::temp_directory_path() / "dwftest-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  struct Remove {  // the file goes whatever happens
    const char* path;
    ~Remove() { std::remove(path); }
  } remove{name.c_str()};
  const char* path = name.c_str();
  int err = 0;
  zip_t* z = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open");
  for (const Entry& e : entries) {
    // With freep 0, libzip does not take ownership of the buffer and reads it at zip_close, so the
    // entries must stay alive until then; they do for the whole call.
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    // Entry names are marked as UTF-8.
    if (!src || zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip add");
  }
  // The archive is actually written out at zip_close.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  std::ifstream in(path, std::ios::binary);
  // The finished file is read back whole as bytes.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One 2D sheet of a package: its title, paper in inches and W2D stream, placed on the
// paper at `unitsPerInch` logical units per inch.
struct SheetSpec {
  std::string title;
  // Paper width and height in inches.
  double widthIn = 8, heightIn = 6;
  std::string w2d;
  // Used in the descriptor's transform: logical coordinates times 1 / unitsPerInch give inches.
  double unitsPerInch = 1000;
};

inline std::string manifestFor(const std::vector<SheetSpec>& sheets, bool with3d) {
  std::string m =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" "
      "version=\"6.0\"><dwf:Sections>";
  for (size_t i = 0; i < sheets.size(); ++i) {
    // The section name, the entry names and the references all use sheetN for the Nth sheet.
    const std::string s = "sheet" + std::to_string(i);
    // References use a backslash, matching the entry names that package() stores.
    m += "<dwf:Section type=\"com.autodesk.dwf.ePlot\" name=\"" + s + "\" title=\"" +
         sheets[i].title +
         "\"><dwf:Toc><dwf:Resource role=\"descriptor\" mime=\"text/xml\" href=\"" + s +
         "\\descriptor.xml\"/><dwf:Resource role=\"2d streaming graphics\" "
         "mime=\"application/x-w2d\" "
         "href=\"" +
         s + "\\graphics.w2d\"/></dwf:Toc></dwf:Section>";
    // At most one 3D section, placed right after the first sheet, so the 2D sheets keep their
    // order.
    if (with3d && i == 0)
      m += "<dwf:Section type=\"com.autodesk.dwf.eModel\" name=\"model3d\" title=\"A "
           "Model\"><dwf:Toc>"
           "<dwf:Resource role=\"3d streaming graphics\" mime=\"application/x-w3d\" "
           "href=\"model3d\\m.w3d\"/>"
           "</dwf:Toc></dwf:Section>";
  }
  return m + "</dwf:Sections></dwf:Manifest>";
}

inline std::string descriptorFor(const SheetSpec& sheet, size_t i) {
  const std::string s = "sheet" + std::to_string(i);
  // std::to_string prints six decimals, so 1000 units per inch gives "0.001000".
  const std::string k = std::to_string(1.0 / sheet.unitsPerInch);
  // Width and height also go through to_string, so 8.5 is written as 8.500000.
  return "<ePlot:Page xmlns:ePlot=\"DWF-ePlot:1.2\" version=\"1.2\" name=\"" + sheet.title +
         "\"><ePlot:Paper units=\"in\" width=\"" + std::to_string(sheet.widthIn) + "\" height=\"" +
         std::to_string(sheet.heightIn) +
         "\" clip=\"0 0 1 1\"/><ePlot:Resources><ePlot:GraphicResource "
         "role=\"2d streaming graphics\" mime=\"application/x-w2d\" href=\"" +
         s + "\\graphics.w2d\" transform=\"" + k + " 0 0 0 0 " + k +
         " 0 0 0 0 1 0 0 0 0 1\"/>"
         "</ePlot:Resources></ePlot:Page>";
}

// A DWF 6 package: the "(DWF V06.00)" header and the zip archive.
inline std::string package(const std::vector<SheetSpec>& sheets, bool with3d = false) {
  std::vector<Entry> entries{{"manifest.xml", manifestFor(sheets, with3d)}};
  for (size_t i = 0; i < sheets.size(); ++i) {
    const std::string s = "sheet" + std::to_string(i);
    // Entry names match the manifest's and descriptor's references exactly, backslash included.
    entries.push_back({s + "\\descriptor.xml", descriptorFor(sheets[i], i)});
    entries.push_back({s + "\\graphics.w2d", sheets[i].w2d});
  }
  // The 3D reference resolves to an entry whose bytes are not a model stream.
  if (with3d) entries.push_back({"model3d\\m.w3d", "not read"});
  // The package is the text header followed directly by the archive bytes.
  return "(DWF V06.00)" + zipArchive(entries);
}

// A PNG file of `w` x `h` pixels of one colour (8-bit RGB, no filter).
inline std::string pngFile(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  // PNG integers are big-endian.
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const char* type, const std::string& body) {
    std::string t = std::string(type, 4) + body;
    // Each chunk is its body's length, then its type and body, then the CRC-32 of type and body.
    return be32(static_cast<uint32_t>(body.size())) + t +
           be32(static_cast<uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size()))));
  };
  std::string raw;
  for (int y = 0; y < h; ++y) {
    // Every row begins with filter type 0, meaning none.
    raw += '\0';
    for (int x = 0; x < w; ++x) raw += std::string{char(r), char(g), char(b)};
  }
  uLongf n = compressBound(raw.size());
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
           raw.size());
  z.resize(n);
  const std::string ihdr =
      be32(static_cast<uint32_t>(w)) + be32(static_cast<uint32_t>(h)) + std::string{8, 2, 0, 0, 0};
  // The eight-byte PNG signature comes before the chunks.
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  // trunc replaces any existing file at the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dwftest
