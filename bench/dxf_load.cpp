// DXF load time and memory: the largest DXF sample, and a generated drawing of
// 1,000,000 LINE entities written the way CAD programs write them (handles, owners,
// subclass markers).
//
// Counters: bytes per second of the file; file_MB; heap_MB, the memory the loaded
// database holds (malloc statistics and the entity blocks, taken while it is alive); mem_ratio, the file
// mapping plus that heap over the file size (the peak of a load: the file stays mapped
// until the database is complete); maxrss_MB, the peak resident size of the process.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "support/Samples.h"

namespace fs = std::filesystem;

namespace {

std::string largestDxfSample() {
  std::string best;
  std::uintmax_t bestSize = 0;
  for (const fs::path& path : testsupport::sampleFiles({"dxf", "dxfb"})) {
    if (fs::file_size(path) > bestSize) {
      bestSize = fs::file_size(path);
      best = path.string();
    }
  }
  return best;
}

std::string generatedLines() {
  static std::string path;
  if (!path.empty()) return path;
  path = (fs::temp_directory_path() /
          ("cad2tiff_bench_1M_lines_" + std::to_string(::getpid()) + ".dxf"))
             .string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path = "";
  std::fputs(
      "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n",
      f);
  unsigned seed = 1;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 100000 / 10.0;
  };
  for (int i = 0; i < 1000000; ++i) {
    std::fprintf(f,
                 "  0\nLINE\n  5\n%X\n330\n1F\n100\nAcDbEntity\n  8\nLayer%d\n100\nAcDbLine\n"
                 " 10\n%.4f\n 20\n%.4f\n 30\n0.0\n 11\n%.4f\n 21\n%.4f\n 31\n0.0\n",
                 0x100 + i, i % 16, next(), next(), next(), next());
  }
  std::fputs("  0\nENDSEC\n  0\nEOF\n", f);
  std::fclose(f);
  return path;
}

void loadFile(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("no input file");
    return;
  }
  OdStaticRxObject<ExHostAppServices> services;
  services.setProgressOutput(nullptr);
  const double fileBytes = static_cast<double>(fs::file_size(path));
  const OdString name = OdString::fromUtf8(path);
  double heap = 0.0;
  size_t entities = 0;
  for (auto _ : state) {
    const double before = static_cast<double>(mallinfo2().uordblks + dbEntityPoolBytes());
    OdDbDatabasePtr db = services.readDrawingFile(name);
    heap = static_cast<double>(mallinfo2().uordblks + dbEntityPoolBytes()) - before;
    entities = 0;
    for (OdDbObjectId id : db->blockTable()->recordIds())
      entities += db->objectAs<OdDbBlockTableRecord>(id)->entities.size();
    benchmark::DoNotOptimize(entities);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes) * state.iterations());
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["heap_MB"] = heap / 1e6;
  state.counters["mem_ratio"] = (heap + fileBytes) / fileBytes;
  state.counters["maxrss_MB"] = static_cast<double>(ru.ru_maxrss) / 1e3;
  state.counters["entities"] = static_cast<double>(entities);
}

void BM_LoadLargestDxfSample(benchmark::State& state) { loadFile(state, largestDxfSample()); }
BENCHMARK(BM_LoadLargestDxfSample)->Unit(benchmark::kMillisecond);

void BM_LoadMillionLines(benchmark::State& state) {
  loadFile(state, generatedLines());
  if (!generatedLines().empty()) std::remove(generatedLines().c_str());
}
BENCHMARK(BM_LoadMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
