// Temporary BMP writing: a rendered A4 page at 300 dots per inch (2480 x 3508, 24 bits)
// through the row block and row by row, and the code-page conversion of path-sized text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/KitLifetime.h"
#include "driver/TempBmp.h"

namespace {

// The process id in the name keeps parallel runs from writing the same scratch file.
std::string scratchFile() {
  return (std::filesystem::temp_directory_path() /
          ("bench-temp-bmp-" + std::to_string(::getpid()) + ".bmp"))
      .string();
}

// Every iteration overwrites the same file. The inner block releases the raster pointers before
// stopDrawingKit runs.
void writePage(benchmark::State& state, bool rowByRow) {
  OdStaticRxObject<ConverterServices> services;
  startDrawingKit(services);
  {
    auto raster = OdGiRasterImageBuffer::createObject(2480, 3508, 24);
    OdGiRasterImagePtr source = raster;
    // The row-by-row wrapper shares the same buffer, so both benchmarks write identical pixels.
    if (rowByRow) source = OdGiRasterImageRows::createObject(raster);
    const std::string path = scratchFile();
    const OdString kitPath = kitStringFromNarrow(path.c_str());
    for (auto _ : state) writeRasterAsBmp(source, kitPath);
    // Bytes per write are 54 header bytes (a 14-byte BMP file header plus a 40-byte info header)
    // plus the raster's scanline size times its 3508 rows.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 54 +
                            static_cast<std::int64_t>(state.iterations()) *
                                raster->rasterScanlineSize() * 3508);
    std::filesystem::remove(path);
  }
  // Called after the block closes, so the images are gone while the kit is still running.
  stopDrawingKit();
}

void BM_TempBmpRowBlock(benchmark::State& state) { writePage(state, false); }
void BM_TempBmpRowByRow(benchmark::State& state) { writePage(state, true); }
BENCHMARK(BM_TempBmpRowBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TempBmpRowByRow)->Unit(benchmark::kMillisecond);

void BM_PathThroughCodePage(benchmark::State& state) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // The literal is split after "\xC3\xA4" because "\xA4f" would read 'f' as one more hex digit.
  const std::string path =
      "/srv/drawings/Gesch\xC3\xA4"
      "ftshaus/Grundriss-\xE5\xB9\xB3\xE9\x9D\xA2-Layout1.dwg";
  for (auto _ : state) {
    // Each pass converts narrow text to the kit string and back, and DoNotOptimize keeps the
    // result.
    OdString s = kitStringFromNarrow(path.c_str());
    benchmark::DoNotOptimize(kitStringNarrow(s));
  }
}
BENCHMARK(BM_PathThroughCodePage);

}  // namespace

BENCHMARK_MAIN();
