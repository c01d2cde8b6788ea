// DWG load time and memory next to the DXF twin of the same drawing: for each version
// (R13 to 2000 together, then 2004, 2007, 2010, 2013 and 2018) the largest DWG under the
// samples that has a DXF twin, and that twin.
//
// Counters: file_MB; heap_peak_MB, the most heap the load held at once (counted by this
// program's operator new); heap_MB, the heap the finished database holds; kept_MB, the
// heap the readings keep from one to the next (the file buffer and the DWG reader's
// arena block, made by the first readings); entities.
// Compare the two benchmarks' times for the DWG / DXF speed ratio. BM_DwgToDxfTwin loads
// the two files in turn, a few times each (the first of each turn not counted, so both
// run warm, as in the two benchmarks above), and gives the median ratio of the turns'
// mean times: the state of a shared machine, which drifts over seconds, then weighs the
// same on both. Its label gives that ratio (with repetitions: the first repetition's).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "support/Samples.h"

namespace fs = std::filesystem;

// Heap accounting for the peak: every allocation of the process goes through here.
namespace {
std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};
size_t g_beforeFirstLoad = 0;  // heap in use before the first reading of the program

void* counted(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const size_t now = g_current.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  g_current.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

namespace {

struct Pair {
  std::string dwg, dxf;
};

std::string magicOf(const fs::path& p) {
  char m[7] = {};
  std::ifstream f(p, std::ios::binary);
  f.read(m, 6);
  return m;
}

// The largest DWG of these versions with a DXF twin beside it (an ASCII twin when there
// is one, else a binary one).
Pair largestPair(const std::vector<std::string>& magics) {
  Pair best;
  std::uintmax_t bestSize = 0;
  for (const fs::path& path : testsupport::sampleFiles({"dwg"})) {
    const std::string m = magicOf(path);
    if (std::find(magics.begin(), magics.end(), m) == magics.end()) continue;
    for (const char* suffix : {".dxf", "_ascii.dxf", "_binary.dxf"}) {
      const fs::path twin = path.parent_path() / (path.stem().string() + suffix);
      if (!fs::exists(twin)) continue;
      if (fs::file_size(path) > bestSize) {
        bestSize = fs::file_size(path);
        best = {path.string(), twin.string()};
      }
      break;
    }
  }
  return best;
}

void load(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("no DWG sample with a DXF twin");
    return;
  }
  state.SetLabel(fs::path(path).filename().string());
  OdStaticRxObject<ExHostAppServices> services;
  services.setProgressOutput(nullptr);
  const OdString name = OdString::fromUtf8(path);
  try {
    services.readDrawingFile(name);
  } catch (const OdError&) {
    state.SkipWithError("the drawing cannot be read");
    return;
  }
  const double fileBytes = static_cast<double>(fs::file_size(path));
  double peak = 0, held = 0;
  size_t entities = 0;
  static bool first = true;
  if (first) {
    g_beforeFirstLoad = g_current.load();
    first = false;
  }
  for (auto _ : state) {
    const size_t before = g_current.load();
    g_peak.store(before);
    OdDbDatabasePtr db = services.readDrawingFile(name);
    peak = static_cast<double>(g_peak.load() - before);
    held = static_cast<double>(g_current.load() - before);
    entities = 0;
    for (OdDbObjectId id : db->blockTable()->recordIds())
      entities += db->objectAs<OdDbBlockTableRecord>(id)->entities.size();
    benchmark::DoNotOptimize(entities);
  }
  state.SetBytesProcessed(static_cast<int64_t>(fileBytes) * state.iterations());
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["heap_peak_MB"] = peak / 1e6;
  state.counters["heap_MB"] = held / 1e6;
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["kept_MB"] = static_cast<double>(g_current.load() - g_beforeFirstLoad) / 1e6;
}

size_t entityCount(const OdDbDatabase& db) {
  size_t n = 0;
  for (OdDbObjectId id : db.blockTable()->recordIds())
    n += db.objectAs<OdDbBlockTableRecord>(id)->entities.size();
  return n;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

using Versions = std::vector<std::string>;
const Versions kR2000{"AC1012", "AC1014", "AC1015"}, kR2004{"AC1018"}, kR2007{"AC1021"},
    kR2010{"AC1024"}, kR2013{"AC1027"}, kR2018{"AC1032"};

void BM_LoadDwg(benchmark::State& state, const Versions& v) { load(state, largestPair(v).dwg); }
void BM_LoadDxfTwin(benchmark::State& state, const Versions& v) { load(state, largestPair(v).dxf); }

// The DWG and its twin loaded in turns; one iteration is one turn of each.
void BM_DwgToDxfTwin(benchmark::State& state, const Versions& v) {
  const Pair pair = largestPair(v);
  if (pair.dwg.empty()) {
    state.SkipWithError("no DWG sample with a DXF twin");
    return;
  }
  OdStaticRxObject<ExHostAppServices> services;
  services.setProgressOutput(nullptr);
  const OdString dwg = OdString::fromUtf8(pair.dwg), dxf = OdString::fromUtf8(pair.dxf);
  try {
    services.readDrawingFile(dwg);
  } catch (const OdError&) {
    state.SkipWithError("the drawing cannot be read");
    return;
  }
  std::vector<double> dwgMs, dxfMs, ratios;
  using Clock = std::chrono::steady_clock;
  // Mean time of `n` loads of one file after one load not counted.
  const auto turn = [&](const OdString& path, int n) {
    benchmark::DoNotOptimize(entityCount(*services.readDrawingFile(path)));
    const auto t0 = Clock::now();
    for (int k = 0; k < n; ++k)
      benchmark::DoNotOptimize(entityCount(*services.readDrawingFile(path)));
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / n;
  };
  for (auto _ : state) {
    dwgMs.push_back(turn(dwg, 12));
    dxfMs.push_back(turn(dxf, 4));
    ratios.push_back(dxfMs.back() / dwgMs.back());
  }
  // In the label rather than in counters: the CSV output wants the same counters in every
  // benchmark of the program.
  char text[240];
  std::snprintf(text, sizeof text,
                "%s: dxf/dwg %.2f (dwg %.3f ms, dxf %.3f ms, medians of %zu turns)",
                fs::path(pair.dwg).filename().string().c_str(), median(ratios), median(dwgMs),
                median(dxfMs), ratios.size());
  state.SetLabel(text);
}

// Each version's pair: the three benchmarks in a row.
#define DWG_VERSION_BENCHMARKS(name, versions)                                      \
  BENCHMARK_CAPTURE(BM_LoadDwg, name, versions)->Unit(benchmark::kMillisecond);     \
  BENCHMARK_CAPTURE(BM_LoadDxfTwin, name, versions)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_DwgToDxfTwin, name, versions)->Unit(benchmark::kMillisecond)
DWG_VERSION_BENCHMARKS(R13_2000, kR2000);
DWG_VERSION_BENCHMARKS(R2004, kR2004);
DWG_VERSION_BENCHMARKS(R2007, kR2007);
DWG_VERSION_BENCHMARKS(R2010, kR2010);
DWG_VERSION_BENCHMARKS(R2013, kR2013);
DWG_VERSION_BENCHMARKS(R2018, kR2018);

}  // namespace

BENCHMARK_MAIN();
