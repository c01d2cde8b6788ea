// DWF import time and memory: the largest DWF sample package, and a generated package of
// ten sheets (lines, filled polygons, circles and texts in binary and readable opcodes).
//
// Counters: bytes per second of the file; file_MB; heap_MB, the memory the imported
// database holds (malloc statistics and the entity blocks, taken while it is alive);
// entities; maxrss_MB, the peak resident size of the process. Whole conversions (import,
// rendering and TIFF output) at 800 x 600 and 4000 x 3000 are timed by bench/dwf_run.sh.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwf/DwfImporter.h"
#include "support/Samples.h"
#include "unit/dwf/DwfTestFiles.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path);

// The largest sample package that imports 2D sheets (3D-only packages import nothing).
std::string largestDwfSample() {
  std::string best;
  std::uintmax_t bestSize = 0;
  for (const fs::path& path : testsupport::sampleFiles({"dwf"})) {
    if (fs::file_size(path) <= bestSize) continue;
    const std::string bytes = readAll(path.string());
    OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
    OdSmartPtr<DwfImporter> importer = OdRxObjectImpl<DwfImporter>::createObject();
    importer->importerProperties()->setPropertyByName(OdString(L"Database"),
                                                      OdRxObjectPtr(db.get()));
    try {
      if (importer->importData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "s") !=
          OdDwfImport::success)
        continue;
    } catch (const OdError&) {
      continue;
    }
    bestSize = fs::file_size(path);
    best = path.string();
  }
  return best;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One sheet's stream: a grid of 20,000 short binary lines, 2,000 filled triangles,
// 1,000 circles and 500 texts.
std::string sheetStream(int seed) {
  dwftest::W2d w;
  w.text("(Font (Name Arial) (Height 120))");
  int cx = 0, cy = 0;
  auto to = [&](int x, int y) {
    w.s32(x - cx).s32(y - cy);
    cx = x;
    cy = y;
  };
  for (int i = 0; i < 20000; ++i) {
    const int x = (i * 37 + seed * 11) % 60000, y = (i * 53 + seed * 7) % 45000;
    w.op(0x03).rgba(static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                    static_cast<uint8_t>(i * 7));
    w.op('l');
    to(x, y);
    to(x + 400, y + 250);
  }
  w.op('F');
  for (int i = 0; i < 2000; ++i) {
    const int x = (i * 97) % 60000, y = (i * 31) % 45000;
    w.op('p').u8(3);
    to(x, y);
    to(x + 300, y);
    to(x, y + 300);
  }
  w.op('f');
  for (int i = 0; i < 1000; ++i) {
    w.op('r');
    to((i * 61) % 60000, (i * 43) % 45000);
    w.u32(150);
  }
  for (int i = 0; i < 500; ++i)
    w.text("(Text " + std::to_string((i * 113) % 60000) + "," + std::to_string((i * 71) % 45000) +
           " 'Label " + std::to_string(i) + "')");
  return w.end().bytes();
}

std::string tenSheetPackage() {
  static std::string bytes;
  if (!bytes.empty()) return bytes;
  std::vector<dwftest::SheetSpec> sheets;
  for (int i = 0; i < 10; ++i)
    sheets.push_back({"Sheet " + std::to_string(i + 1), 8, 6, sheetStream(i), 7500});
  return bytes = dwftest::package(sheets);
}

void importBytes(benchmark::State& state, const std::string& bytes) {
  if (bytes.empty()) {
    state.SkipWithError("no input file");
    return;
  }
  double heap = 0.0;
  size_t entities = 0;
  for (auto _ : state) {
    OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
    OdSmartPtr<DwfImporter> importer = OdRxObjectImpl<DwfImporter>::createObject();
    importer->importerProperties()->setPropertyByName(OdString(L"Database"),
                                                      OdRxObjectPtr(db.get()));
    const double before = static_cast<double>(mallinfo2().uordblks + dbEntityPoolBytes());
    if (importer->importData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                             "bench") != OdDwfImport::success) {
      state.SkipWithError("import failed");
      return;
    }
    heap = static_cast<double>(mallinfo2().uordblks + dbEntityPoolBytes()) - before;
    entities = 0;
    for (OdDbObjectId id : db->blockTable()->recordIds())
      entities += db->objectAs<OdDbBlockTableRecord>(id)->entities.size();
  }
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["file_MB"] = bytes.size() / 1048576.0;
  state.counters["heap_MB"] = heap / 1048576.0;
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["maxrss_MB"] = ru.ru_maxrss / 1024.0;
}

void BM_ImportLargestSample(benchmark::State& state) {
  const std::string path = largestDwfSample();
  importBytes(state, path.empty() ? std::string() : readAll(path));
}
BENCHMARK(BM_ImportLargestSample)->Unit(benchmark::kMillisecond);

void BM_ImportTenSheets(benchmark::State& state) { importBytes(state, tenSheetPackage()); }
BENCHMARK(BM_ImportTenSheets)->Unit(benchmark::kMillisecond);

}  // namespace

// With "--write PATH" the generated ten-sheet package is written to PATH for the
// whole-program runs of bench/dwf_run.sh; otherwise the benchmarks run.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--write") {
    dwftest::writeFile(argv[2], tenSheetPackage());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
