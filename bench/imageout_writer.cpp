// Image writer benchmarks on full-size pages (8000 x 6000, 24 bits): a drawing (white
// page, thin coloured lines) and a dense picture, written as TIFF with each compression,
// as 8- and 4-bit palette TIFF (octree path) and as a 10-page multi-page LZW TIFF.
//
// The same executable also serves the whole-program comparison of imageout_peers.sh:
//   bench_imageout_writer --make-bmps FOLDER        writes drawing.bmp and picture.bmp
//   bench_imageout_writer --convert IN OUT C BITS   one page through ImageWriter
//   bench_imageout_writer --pages OUT C BITS IN...  a multi-page TIFF through ImageWriter
// Without these, it runs the Google Benchmark cases.
#include "imageout/ImageWriter.h"
#include "imageout/OctreeQuantizer.h"

#include "imagekit/CxImage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 8000;
constexpr int kHeight = 6000;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Writes a 24-bit BMP whose pixel (x, y), y = 0 the top row, comes from `pixel` as
// 0xRRGGBB.
template <typename Pixel>
bool writeBmp(const std::string& path, int width, int height, Pixel pixel) {
  const uint32_t stride = uint32_t((24 * width + 31) / 32 * 4);
  uint8_t header[54] = {'B', 'M'};
  put32(header + 2, 54 + stride * uint32_t(height));
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, uint32_t(width));
  put32(header + 22, uint32_t(height));
  header[26] = 1;
  header[28] = 24;
  put32(header + 34, stride * uint32_t(height));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(header, 1, sizeof header, f);
  std::vector<uint8_t> row(stride, 0);
  for (int r = 0; r < height; ++r) {
    const int y = height - 1 - r;
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixel(x, y);
      row[3 * size_t(x)] = uint8_t(c);
      row[3 * size_t(x) + 1] = uint8_t(c >> 8);
      row[3 * size_t(x) + 2] = uint8_t(c >> 16);
    }
    std::fwrite(row.data(), 1, stride, f);
  }
  return std::fclose(f) == 0;
}

// A plotted drawing: white page, a border, a grid of thin lines in a few pen colours,
// circles and diagonals, and small "text" hatches.
uint32_t drawingPixel(int x, int y) {
  static const uint32_t pens[] = {0x000000, 0xFF0000, 0x0000FF, 0x00A000, 0xFF00FF, 0x808080};
  if (x < 40 || y < 40 || x >= kWidth - 40 || y >= kHeight - 40)
    return (x < 36 || y < 36 || x >= kWidth - 36 || y >= kHeight - 36) ? 0xFFFFFF : 0x000000;
  if (x % 250 == 0 || y % 250 == 0) return pens[(x / 250 + y / 250) % 6];
  const int dx = x % 1000 - 500, dy = y % 1000 - 500;
  const int r2 = dx * dx + dy * dy;
  if (r2 > 300 * 300 - 600 && r2 < 300 * 300 + 600) return pens[1];
  if (std::abs((x - y) % 1700) < 2) return pens[2];
  if ((y % 250) > 100 && (y % 250) < 112 && (x % 250) > 20 && (x % 250) < 200 &&
      ((x * 7 + y * 3) % 11) < 3)
    return pens[0];
  return 0xFFFFFF;
}

// A dense picture: smooth colour fields with fine texture and noise, so that almost every
// pixel differs from its neighbours.
uint32_t picturePixel(int x, int y) {
  uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  const double fx = x / double(kWidth), fy = y / double(kHeight);
  const int noise = int(h & 31) - 16;
  auto clamp = [](double v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  const uint32_t r = clamp(128 + 100 * std::sin(fx * 9 + fy * 4) + noise);
  const uint32_t g = clamp(128 + 90 * std::sin(fy * 13 - fx * 3 + std::sin(fx * 40)) + noise);
  const uint32_t b = clamp(110 + 80 * std::cos((fx - fy) * 17) + 30 * std::sin(x * 0.05) + noise);
  return r << 16 | g << 8 | b;
}

bool makeBmps(const std::string& folder) {
  std::filesystem::create_directories(folder);
  return writeBmp(folder + "/drawing.bmp", kWidth, kHeight, drawingPixel) &&
         writeBmp(folder + "/picture.bmp", kWidth, kHeight, picturePixel);
}

int convertOne(const char* in, const char* out, int compression, int bits) {
  ImageWriter w;
  if (w.openSource(in) != 1) return 1;
  w.setCompression(uint32_t(compression));
  w.setBitsPerPixel(bits);
  w.setXDpi(300);
  w.setYDpi(300);
  return w.writeFile(out) == 1 ? 0 : 1;
}

int convertPages(const char* out, int compression, int bits, int count, char** inputs) {
  ImageWriter w;
  w.setCompression(uint32_t(compression));
  w.setBitsPerPixel(bits);
  w.setPagesFile(out);
  for (int i = 0; i < count; ++i) w.addPage(inputs[i]);
  w.closePages();
  return 0;
}

std::string g_folder;

const std::string& folder() {
  if (g_folder.empty()) {
    g_folder = (std::filesystem::temp_directory_path() / "cad2tiff-bench-imageout").string();
    if (!std::filesystem::exists(g_folder + "/picture.bmp")) makeBmps(g_folder);
  }
  return g_folder;
}

const char* kSources[] = {"drawing", "picture"};

// Args: source (0 drawing, 1 picture), compression code, bits per pixel.
void BM_WriteTiff(benchmark::State& state) {
  const std::string in = folder() + "/" + kSources[state.range(0)] + ".bmp";
  const std::string out = folder() + "/out.tif";
  for (auto _ : state)
    convertOne(in.c_str(), out.c_str(), int(state.range(1)), int(state.range(2)));
  state.SetLabel(std::string(kSources[state.range(0)]));
}

void BM_MultiPageLzw(benchmark::State& state) {
  std::vector<std::string> pages;
  for (int i = 0; i < 10; ++i) pages.push_back(folder() + "/" + kSources[i % 2] + ".bmp");
  std::vector<char*> argv;
  for (auto& p : pages) argv.push_back(p.data());
  const std::string out = folder() + "/pages.tif";
  for (auto _ : state) convertPages(out.c_str(), 1, 24, int(argv.size()), argv.data());
}

// The quantizer alone on a loaded page.
void BM_Octree(benchmark::State& state) {
  CxImage image;
  image.loadFromPath((folder() + "/" + kSources[state.range(0)] + ".bmp").c_str(),
                     CXIMAGE_FORMAT_BMP);
  const uint32_t colors = uint32_t(state.range(1));
  for (auto _ : state) {
    OctreeQuantizer q(colors, colors == 16 ? 8 : 7);
    q.processImage(image.packedDib());
    std::vector<uint8_t> palette(4 * colors, 0);
    q.fillPalette(palette.data());
    benchmark::DoNotOptimize(palette.data());
  }
  state.SetLabel(std::string(kSources[state.range(0)]));
}

void tiffArgs(benchmark::internal::Benchmark* b) {
  for (int src : {0, 1}) {
    for (int compression : {0, 1, 2, 3, 4}) b->Args({src, compression, 24});
    b->Args({src, 1, 8});
    b->Args({src, 1, 4});
  }
}

BENCHMARK(BM_WriteTiff)->Apply(tiffArgs)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MultiPageLzw)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Octree)
    ->Args({0, 256})
    ->Args({1, 256})
    ->Args({1, 16})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-bmps") == 0) return makeBmps(argv[2]) ? 0 : 1;
  if (argc == 6 && std::strcmp(argv[1], "--convert") == 0)
    return convertOne(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc >= 6 && std::strcmp(argv[1], "--pages") == 0)
    return convertPages(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc - 5, argv + 5);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
