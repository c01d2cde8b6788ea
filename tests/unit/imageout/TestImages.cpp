/*
 * Builds small packed DIBs in memory (a 40-byte info header, an optional colour table, then rows
 * padded to 4 bytes), turns them into BMP files, and makes scratch folders for tests. header fills
 * the little-endian header fields, strideOf gives the padded row length, and dib24 and dibPalette
 * append the pixel rows. writeBmp puts the 14-byte file header in front and reads the colour count
 * back out of the DIB to find where the pixels start.
 */
#include "TestImages.h"

#include <unistd.h>
#include <cstring>
#include <fstream>

namespace testimg {

namespace {

// Stores the value little-endian, lowest byte first.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(value >> (8 * i));
}

void put16(std::vector<uint8_t>& v, size_t at, uint16_t value) {
  v[at] = uint8_t(value);
  v[at + 1] = uint8_t(value >> 8);
}

// Fills size (offset 0), width (4), height (8), planes (12), bit count (14) and colours used (32);
// compression and the other fields stay zero. A positive height means rows are stored bottom-up.
std::vector<uint8_t> header(int width, int height, int bits, uint32_t colorsUsed) {
  std::vector<uint8_t> h(40, 0);
  put32(h, 0, 40);
  put32(h, 4, uint32_t(width));
  put32(h, 8, uint32_t(height));
  put16(h, 12, 1);
  put16(h, 14, uint16_t(bits));
  put32(h, 32, colorsUsed);
  return h;
}

// Rounds each row up to whole 32-bit words, e.g. 24 bits at width 37: (888 + 31) / 32 = 28 words,
// so 112 bytes for 111 bytes of pixels.
size_t strideOf(int bits, int width) { return size_t((bits * width + 31) / 32) * 4; }

}  // namespace

std::vector<uint8_t> dib24(int width, int height, const std::function<Rgb(int, int)>& pixel) {
  std::vector<uint8_t> d = header(width, height, 24, 0);
  const size_t stride = strideOf(24, width);
  const size_t start = d.size();
  d.resize(start + stride * size_t(height), 0);
  for (int row = 0; row < height; ++row) {
    uint8_t* p = d.data() + start + size_t(row) * stride;
    // Stored row 0 is the bottom picture row, so storage row r holds picture row height - 1 - r.
    const int y = height - 1 - row;
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      // Each pixel is stored in blue, green, red byte order.
      p[3 * x] = c.b;
      p[3 * x + 1] = c.g;
      p[3 * x + 2] = c.r;
    }
  }
  return d;
}

std::vector<uint8_t> dib24Row(const std::vector<Rgb>& colors) {
  return dib24(int(colors.size()), 1, [&](int x, int) { return colors[size_t(x)]; });
}

std::vector<uint8_t> dibPalette(int bits, int width, const std::vector<uint8_t>& table,
                                const std::vector<std::vector<uint8_t>>& rows) {
  // Each table entry is 4 bytes, so the entry count is the table size divided by 4.
  std::vector<uint8_t> d = header(width, int(rows.size()), bits, uint32_t(table.size() / 4));
  d.insert(d.end(), table.begin(), table.end());
  const size_t stride = strideOf(bits, width);
  for (const auto& row : rows) {
    std::vector<uint8_t> padded(stride, 0);
    // A short row is padded with zeros; bytes past the stride are dropped.
    std::memcpy(padded.data(), row.data(), std::min(stride, row.size()));
    d.insert(d.end(), padded.begin(), padded.end());
  }
  return d;
}

void writeBmp(const std::filesystem::path& path, const std::vector<uint8_t>& dib) {
  std::vector<uint8_t> file(14, 0);
  file[0] = 'B';
  file[1] = 'M';
  // Reads only the low two bytes of the colours-used field.
  const uint32_t colors = uint32_t(dib[32]) | uint32_t(dib[33]) << 8;
  put32(file, 2, uint32_t(14 + dib.size()));
  // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per table
  // entry, e.g. 2 entries give offset 62.
  put32(file, 10, 14 + 40 + 4 * colors);
  file.insert(file.end(), dib.begin(), dib.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

std::filesystem::path freshFolder(const std::string& name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("cad2tiff-imageout-" + std::to_string(getpid()) + "-" + name);
  // Clears anything left from an earlier run with the same process id and name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace testimg
