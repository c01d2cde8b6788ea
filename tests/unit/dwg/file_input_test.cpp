// Reading drawing files through the host services: small files go through one buffer
// and the DWG reader through one arena, both kept from one reading to the next, so a
// reading must see its own file and nothing the one before left behind, also when
// several threads read at once; large files are mapped.
#include <gtest/gtest.h>
#include <unistd.h>
#include "support/Samples.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwg/DwgReader.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSamples = testsupport::samplesFolder() / "acadsharp";

size_t entityCount(const OdDbDatabase& db) {
  size_t n = 0;
  for (OdDbObjectId id : db.blockTable()->recordIds())
    n += db.objectAs<OdDbBlockTableRecord>(id)->entities.size();
  return n;
}

std::vector<char> bytesOf(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// What a reading gives: the entity count, or the error code it threw.
std::string outcome(const std::function<OdDbDatabasePtr()>& read) {
  try {
    return "entities " + std::to_string(entityCount(*read()));
  } catch (const OdError& e) {
    return "error " + std::to_string(static_cast<int>(e.code()));
  }
}

std::string linesDxf(int count) {
  std::string s = "  0\nSECTION\n  2\nENTITIES\n";
  for (int i = 0; i < count; ++i)
    s += "  0\nLINE\n  8\n0\n 10\n" + std::to_string(i) + ".0\n 20\n0.0\n 11\n" +
         std::to_string(i) + ".5\n 21\n1.0\n";
  return s + "  0\nENDSEC\n  0\nEOF\n";
}

class FileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("dwg_file_input_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    m_services.setProgressOutput(nullptr);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  OdString write(const std::string& name, const std::string& data) {
    std::ofstream(m_dir / name, std::ios::binary) << data;
    return OdString::fromUtf8((m_dir / name).string());
  }
  OdDbDatabasePtr read(const fs::path& p) {
    return m_services.readDrawingFile(OdString::fromUtf8(p.string()));
  }

  fs::path m_dir;
  OdStaticRxObject<ExHostAppServices> m_services;
};

TEST_F(FileInput, EachReadingSeesItsOwnFileWhateverCameBefore) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const fs::path dwg = kSamples / "sample_AC1015.dwg", dxf = kSamples / "sample_AC1015_ascii.dxf";
  ASSERT_TRUE(fs::exists(dwg) && fs::exists(dxf));
  const std::vector<char> bytes = bytesOf(dwg);
  const std::string fromMemory = outcome([&] {
    OdDbDatabasePtr db = OdDbDatabase::createEmpty();
    readDwgData(*db, bytes.data(), bytes.size());
    return db;
  });
  ASSERT_EQ(fromMemory.rfind("entities ", 0), 0u) << fromMemory;
  // The drawing, a larger one, the drawing again: the same result each time.
  EXPECT_EQ(outcome([&] { return read(dwg); }), fromMemory);
  EXPECT_NE(outcome([&] { return read(dxf); }).rfind("entities ", 0), std::string::npos);
  EXPECT_EQ(outcome([&] { return read(dwg); }), fromMemory);

  // Cut copies of the drawing, read right after the whole one: the reader sees only the
  // cut file (the same outcome as reading its bytes from memory), never the rest of the
  // previous file.
  for (size_t keep : {bytes.size() / 2, bytes.size() - 1000, size_t(4096)}) {
    const std::string cut(bytes.data(), keep);
    const OdString path = write("cut.dwg", cut);
    read(dwg);
    const std::string expected = outcome([&] {
      OdDbDatabasePtr db = OdDbDatabase::createEmpty();
      readDwgData(*db, cut.data(), cut.size());
      return db;
    });
    EXPECT_EQ(outcome([&] { return m_services.readDrawingFile(path); }), expected) << keep;
  }

  // A file rewritten between two readings, shorter the second time.
  const OdString lines = write("lines.dxf", linesDxf(40));
  EXPECT_EQ(entityCount(*m_services.readDrawingFile(lines)), 40u);
  write("lines.dxf", linesDxf(3));
  EXPECT_EQ(entityCount(*m_services.readDrawingFile(lines)), 3u);
}

TEST_F(FileInput, ThreadsReadingAtOnceEachGetTheirOwnDrawing) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const std::vector<fs::path> files = {kSamples / "sample_AC1015.dwg",
                                       kSamples / "sample_AC1015_ascii.dxf",
                                       kSamples / "sample_AC1014.dwg"};
  std::vector<std::string> expected;
  for (const auto& f : files) {
    ASSERT_TRUE(fs::exists(f)) << f;
    expected.push_back(outcome([&] { return read(f); }));
  }
  // Each thread has its own services, as each run of the converter does.
  std::vector<std::vector<std::string>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      OdStaticRxObject<ExHostAppServices> services;
      services.setProgressOutput(nullptr);
      for (size_t k = 0; k < 12; ++k) {
        const fs::path& f = files[(t + k) % files.size()];
        got[t].push_back(
            outcome([&] { return services.readDrawingFile(OdString::fromUtf8(f.string())); }));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < got.size(); ++t)
    for (size_t k = 0; k < got[t].size(); ++k)
      EXPECT_EQ(got[t][k], expected[(t + k) % files.size()]) << t << " " << k;
}

TEST_F(FileInput, FileLargerThanTheKeptBufferIsRead) {
  // About 18 MB of lines: past the size up to which files are read into the buffer.
  const int count = 320000;
  const OdString big = write("big.dxf", linesDxf(count));
  ASSERT_GT(fs::file_size(m_dir / "big.dxf"), size_t(16) << 20);
  OdDbDatabasePtr db = m_services.readDrawingFile(big);
  EXPECT_EQ(entityCount(*db), static_cast<size_t>(count));
  const auto* last =
      static_cast<const DbLine*>(db->findBlock("*Model_Space")->entities.back().get());
  EXPECT_EQ(last->start.x, count - 1.0);
  EXPECT_EQ(last->end.x, count - 0.5);
  // A small file after it goes through the buffer again.
  EXPECT_EQ(entityCount(*m_services.readDrawingFile(write("small.dxf", linesDxf(2)))), 2u);
}

}  // namespace
