/*
 * Implements the helpers declared in the header: whole-file byte I/O, EMF and WMF walkers that
 * split a file into per-record byte copies, and a BMP file builder. The walkers read little-endian
 * fields through u16, u32 and slice, which throw std::out_of_range on a short buffer. They throw
 * std::runtime_error on a bad size or structure, so a test fed a malformed file fails with an
 * exception instead of comparing garbage. BmpPicture::file wraps infoHeader in the 14-byte file
 * header, and TempFolder creates a unique directory that its destructor removes with its content.
 */
#include "MetafileFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace metafile_test {

// Binary mode keeps every byte as stored, with no newline translation; an empty file gives empty
// Bytes.
Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked only after the write, so a failed open and a failed write both end
  // up in this throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Each EMF record starts with a 4-byte type and a 4-byte size that counts the whole record, type
// and size included. u32 throws out_of_range when fewer than 8 bytes remain at the record start.
std::vector<EmfRecord> parseEmf(const Bytes& file) {
  std::vector<EmfRecord> records;
  std::size_t at = 0;
  while (at < file.size()) {
    const std::uint32_t type = u32(file, at);
    const std::uint32_t size = u32(file, at + 4);
    // At least 8 covers the type and size fields. Testing against file.size() - at instead of at +
    // size cannot overflow, because the loop keeps at below file.size(). For example, a 20-byte
    // record at offset 108 of a 128-byte file passes and moves at to exactly 128.
    if (size < 8 || size % 4 != 0 || size > file.size() - at)
      throw std::runtime_error("EMF record " + std::to_string(records.size()) + " has a bad size");
    records.push_back(EmfRecord{type, slice(file, at, size)});
    at += size;
    // Stopping at the end record leaves any trailing bytes unparsed, so the check below reports
    // them through at != file.size().
    if (type == EMR_EOF) break;
  }
  if (records.empty() || records.front().type != EMR_HEADER)
    throw std::runtime_error("no EMF header");
  if (records.back().type != EMR_EOF || at != file.size())
    throw std::runtime_error("EMF does not end with its end record");
  return records;
}

// The WMF header is 18 bytes, and its size field counts 16-bit words. Each record then holds a
// 4-byte size in words, followed by a 2-byte function code.
WmfFile parseWmf(const Bytes& file) {
  WmfFile w{};
  w.type = u16(file, 0);
  w.headerWords = u16(file, 2);
  w.version = u16(file, 4);
  w.sizeWords = u32(file, 6);
  w.objects = u16(file, 10);
  w.maxRecordWords = u32(file, 12);
  // Only the header length is validated; type, version, sizeWords, objects and maxRecordWords are
  // stored for the tests to compare.
  if (w.headerWords != 9) throw std::runtime_error("WMF header is not 9 words");
  std::size_t at = 18;
  while (at < file.size()) {
    const std::uint32_t words = u32(file, at);
    const std::uint16_t function = u16(file, at + 4);
    // Three words (6 bytes) is the smallest record that holds its own size and function. The
    // 64-bit product keeps words * 2 from wrapping before it is compared with the bytes left.
    if (words < 3 || std::uint64_t(words) * 2 > file.size() - at)
      throw std::runtime_error("WMF record " + std::to_string(w.records.size()) +
                               " has a bad size");
    w.records.push_back(WmfRecord{function, slice(file, at, std::size_t(words) * 2)});
    at += std::size_t(words) * 2;
    if (function == META_EOF) break;
  }
  // A file holding only the header has no records and fails here, as does one whose records stop
  // before the end or run on past the end record.
  if (w.records.empty() || w.records.back().function != META_EOF || at != file.size())
    throw std::runtime_error("WMF does not end with its end record");
  return w;
}

std::vector<std::uint32_t> emfTypes(const std::vector<EmfRecord>& records) {
  std::vector<std::uint32_t> types;
  for (const auto& r : records) types.push_back(r.type);
  return types;
}

std::vector<std::uint16_t> wmfFunctions(const WmfFile& file) {
  std::vector<std::uint16_t> functions;
  for (const auto& r : file.records) functions.push_back(r.function);
  return functions;
}

namespace {
// Bytes are stored little-endian, low byte first; put32 writes the low half, then the high half,
// so 40 becomes 28 00 00 00.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
}  // namespace

// The fields in order are header size 40, width, height, one plane, bitCount, compression 0, image
// size (taken as rows.size()), both pels-per-metre values, colours used (palette.size() / 4) and
// important colours 0.
Bytes BmpPicture::infoHeader() const {
  Bytes h;
  put32(h, 40);
  put32(h, static_cast<std::uint32_t>(width));
  put32(h, static_cast<std::uint32_t>(height));
  put16(h, 1);
  put16(h, bitCount);
  put32(h, 0);
  put32(h, static_cast<std::uint32_t>(rows.size()));
  put32(h, static_cast<std::uint32_t>(xPelsPerMeter));
  put32(h, static_cast<std::uint32_t>(yPelsPerMeter));
  put32(h, static_cast<std::uint32_t>(palette.size() / 4));
  put32(h, 0);
  return h;
}

// The pixel-data offset is the 14-byte file header plus the 40-byte info header plus the palette.
// For a 7 x 5 24-bit picture, the stride is 24 and rows is 120 bytes, so the offset is 54 and the
// size field is 174.
Bytes BmpPicture::file() const {
  const std::uint32_t offset = 14 + 40 + static_cast<std::uint32_t>(palette.size());
  Bytes f;
  f.push_back('B');
  f.push_back('M');
  put32(f, offset + static_cast<std::uint32_t>(rows.size()));
  put32(f, 0);
  put32(f, offset);
  const Bytes h = infoHeader();
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), palette.begin(), palette.end());
  f.insert(f.end(), rows.begin(), rows.end());
  return f;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "metafile-test-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place through the string's writable buffer and creates
  // the directory; null means nothing was created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a removal failure from throwing out of the destructor.
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace metafile_test
