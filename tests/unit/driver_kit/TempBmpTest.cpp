// The temporary BMP file, read back field by field.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <utility>
#include <vector>

#include "driver/KitLifetime.h"
#include "driver/TempBmp.h"
#include "unit/drawingkit_core/KitTestSupport.h"

namespace {

using kittest::le16;
using kittest::le32;
using kittest::readFile;

// A raster that records which rows were asked for, with or without a row block.
class RecordingRaster : public OdGiRasterImage {
 public:
  ODRX_INLINE_MEMBERS(RecordingRaster, OdGiRasterImage, L"RecordingRaster")

  void init(OdGiRasterImageBufferPtr source, bool offerBlock) {
    m_src = std::move(source);
    m_offerBlock = offerBlock;
  }
  std::uint32_t rasterWidth() const override { return m_src->rasterWidth(); }
  std::uint32_t rasterHeight() const override { return m_src->rasterHeight(); }
  void rasterDefaultResolution(double& x, double& y) const override {
    m_src->rasterDefaultResolution(x, y);
  }
  std::uint32_t rasterColorDepth() const override { return m_src->rasterColorDepth(); }
  std::uint32_t rasterPaletteSize() const override { return m_src->rasterPaletteSize(); }
  void rasterPaletteData(std::uint8_t* b) const override { m_src->rasterPaletteData(b); }
  std::uint32_t rasterScanlineSize() const override { return m_src->rasterScanlineSize(); }
  const std::uint8_t* rasterBits() const override {
    return m_offerBlock ? m_src->rasterBits() : nullptr;
  }
  void rasterScanlines(std::uint8_t* b, std::uint32_t first, std::uint32_t n) const override {
    requests.emplace_back(first, n);
    m_src->rasterScanlines(b, first, n);
  }

  mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> requests;

 private:
  OdGiRasterImageBufferPtr m_src;
  bool m_offerBlock = true;
};

// A raster whose size alone matters: its rows must never be asked for.
class HugeRaster : public OdGiRasterImage {
 public:
  ODRX_INLINE_MEMBERS(HugeRaster, OdGiRasterImage, L"HugeRaster")
  std::uint32_t width = 0, height = 0, palette = 0;
  std::uint32_t rasterWidth() const override { return width; }
  std::uint32_t rasterHeight() const override { return height; }
  void rasterDefaultResolution(double& x, double& y) const override { x = y = 0.0; }
  std::uint32_t rasterColorDepth() const override { return 24; }
  std::uint32_t rasterPaletteSize() const override { return palette; }
  void rasterPaletteData(std::uint8_t*) const override { ADD_FAILURE() << "palette read"; }
  std::uint32_t rasterScanlineSize() const override {
    return static_cast<std::uint32_t>(OdGiRasterImage::scanlineSizeFor(width, 24));
  }
  const std::uint8_t* rasterBits() const override { return nullptr; }
  void rasterScanlines(std::uint8_t*, std::uint32_t, std::uint32_t) const override {
    ADD_FAILURE() << "rows read";
  }
};

// A raster with every pixel byte distinct (and the row padding too), so that any misplaced
// byte shows.
OdGiRasterImageBufferPtr patterned(std::uint32_t w, std::uint32_t h, std::uint32_t depth,
                                   std::vector<std::uint8_t> palette = {}) {
  auto r = OdGiRasterImageBuffer::createObject(w, h, depth, std::move(palette));
  std::size_t size = static_cast<std::size_t>(r->rasterScanlineSize()) * h;
  for (std::size_t i = 0; i < size; ++i) r->bits()[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return r;
}

// Limits the size of the files that this process writes for one scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
  }

 private:
  rlimit m_saved{};
  void (*m_handler)(int) = SIG_DFL;
};

class TempBmp : public ::testing::Test {
 protected:
  void SetUp() override { startDrawingKit(m_services); }
  void TearDown() override {
    stopDrawingKit();
    std::setlocale(LC_ALL, "C");
  }
  void write(const OdGiRasterImagePtr& raster, const std::string& path) {
    writeRasterAsBmp(raster, kitStringFromNarrow(path.c_str()));
  }

  OdStaticRxObject<ConverterServices> m_services;
  kittest::ScratchDir m_dir;
};

struct Header {
  std::uint32_t fileSize, offset, width, height, depth;
  std::int32_t xRes, yRes;
};

// Checks the fixed fields and returns the variable ones.
Header readHeader(const std::vector<std::uint8_t>& b) {
  EXPECT_GE(b.size(), 54u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(le32(b, 6), 0u);    // reserved
  EXPECT_EQ(le32(b, 14), 40u);  // information header size
  EXPECT_EQ(le16(b, 26), 1u);   // planes
  EXPECT_EQ(le32(b, 30), 0u);   // compression
  EXPECT_EQ(le32(b, 34), 0u);   // image size
  EXPECT_EQ(le32(b, 46), 0u);   // colours used
  EXPECT_EQ(le32(b, 50), 0u);   // important colours
  return {le32(b, 2),
          le32(b, 10),
          le32(b, 18),
          le32(b, 22),
          le16(b, 28),
          static_cast<std::int32_t>(le32(b, 38)),
          static_cast<std::int32_t>(le32(b, 42))};
}

TEST_F(TempBmp, SizesAndOffsets) {
  struct Case {
    std::uint32_t w, h, depth, paletteEntries;
    std::uint32_t scanline, offset, fileSize;
  };
  const Case cases[] = {
      {5, 2, 24, 0, 16, 54, 86},      // 15 pixel bytes padded to 16
      {4, 3, 24, 0, 12, 54, 90},      // nothing added to a 12-byte row
      {3, 2, 8, 256, 4, 1078, 1086},  // colour table between headers and rows
      {7, 0, 24, 0, 24, 54, 54},      // no rows: headers only
      {17, 3, 1, 2, 4, 62, 74},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> palette(c.paletteEntries * 4);
    for (std::size_t i = 0; i < palette.size(); ++i)
      palette[i] = static_cast<std::uint8_t>(255 - i);
    auto raster = patterned(c.w, c.h, c.depth, palette);
    ASSERT_EQ(raster->rasterScanlineSize(), c.scanline);
    std::string path = m_dir.file("page.bmp");
    std::filesystem::remove(path);
    write(raster, path);

    auto b = readFile(path);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth);
    ASSERT_EQ(b.size(), c.fileSize);  // a new file is exactly as long as the header says
    Header h = readHeader(b);
    EXPECT_EQ(h.fileSize, c.fileSize);
    EXPECT_EQ(h.offset, c.offset);
    EXPECT_EQ(h.width, c.w);
    EXPECT_EQ(h.height, c.h);
    EXPECT_EQ(h.depth, c.depth);
    EXPECT_EQ(h.xRes, 0);
    EXPECT_EQ(h.yRes, 0);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), b.begin() + 54));
    std::size_t rows = static_cast<std::size_t>(c.scanline) * c.h;
    EXPECT_TRUE(std::equal(raster->bits(), raster->bits() + rows, b.begin() + c.offset));
  }
}

TEST_F(TempBmp, ResolutionTruncatedTowardZero) {
  struct Case {
    double x, y;
    std::int32_t xOut, yOut;
  };
  const Case cases[] = {
      {2.9, -2.9, 2, -2}, {0.0, 0.0, 0, 0}, {3779.53, 0.99, 3779, 0}, {-0.5, 1e12, 0, 2147483647}};
  for (const auto& c : cases) {
    auto raster = patterned(2, 2, 24);
    raster->setDefaultResolution(c.x, c.y);
    std::string path = m_dir.file("res.bmp");
    std::remove(path.c_str());  // the file is created new each time
    write(raster, path);
    Header h = readHeader(readFile(path));
    EXPECT_EQ(h.xRes, c.xOut) << c.x;
    EXPECT_EQ(h.yRes, c.yOut) << c.y;
  }
}

// The file is created new: whatever is already at the path (a file, a link to a file,
// a dangling link) is refused and left exactly as it was, and a link's target is not
// written through.
TEST_F(TempBmp, AnythingAlreadyAtThePathIsRefusedAndLeftAlone) {
  auto raster = patterned(5, 2, 24);
  const std::string target = m_dir.file("target.txt");
  kittest::writeFile(target, std::vector<std::uint8_t>(200, 0xAA));
  const std::string file = m_dir.file("old.bmp");
  kittest::writeFile(file, std::vector<std::uint8_t>(10, 0xBB));
  const std::string link = m_dir.file("link.bmp");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string dangling = m_dir.file("dangling.bmp");
  ASSERT_EQ(::symlink(m_dir.file("nothing-here").c_str(), dangling.c_str()), 0);

  for (const std::string& path : {file, link, dangling}) {
    try {
      write(raster, path);
      ADD_FAILURE() << path << ": written";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), eCantOpenFile) << path;
    }
  }
  EXPECT_EQ(readFile(file), std::vector<std::uint8_t>(10, 0xBB));
  EXPECT_EQ(readFile(target), std::vector<std::uint8_t>(200, 0xAA));
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("nothing-here")));
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  const std::string fresh = m_dir.file("fresh.bmp");  // a free name is written in full
  write(raster, fresh);
  EXPECT_EQ(readFile(fresh).size(), 86u);
}

TEST_F(TempBmp, RowByRowPathGivesTheSameBytes) {
  auto source = patterned(7, 5, 24);
  auto block = OdRxObjectImpl<RecordingRaster>::createObject();
  block->init(source, true);
  auto rows = OdRxObjectImpl<RecordingRaster>::createObject();
  rows->init(source, false);

  write(block, m_dir.file("block.bmp"));
  write(rows, m_dir.file("rows.bmp"));
  EXPECT_TRUE(block->requests.empty());  // one write from the row block
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
  for (std::uint32_t y = 0; y < 5; ++y) expected.emplace_back(y, 1);
  EXPECT_EQ(rows->requests, expected);  // one row at a time, bottom row first
  auto a = readFile(m_dir.file("block.bmp"));
  EXPECT_EQ(a.size(), 54u + 24u * 5u);
  EXPECT_EQ(a, readFile(m_dir.file("rows.bmp")));
  // The kit's own row view gives the same file too.
  write(OdGiRasterImageRows::createObject(source), m_dir.file("view.bmp"));
  EXPECT_EQ(a, readFile(m_dir.file("view.bmp")));
}

TEST_F(TempBmp, Errors) {
  auto raster = patterned(5, 2, 24);
  struct Case {
    const char* what;
    std::string path;
    OdResult code;
    const wchar_t* message;
  };
  const Case cases[] = {
      {"empty path", "", eNoFileName, L"No filename"},
      {"missing folder", m_dir.file("missing/page.bmp"), eCantOpenFile, L"Can't open file"},
      {"write refused", m_dir.file("limited.bmp"), eFileWriteError, L"File write error"},
  };
  for (const auto& c : cases) {
    try {
      // Files of this process may grow to 60 bytes only (the signal ignored, so that the
      // write past the limit fails): the 86-byte BMP cannot be written in full.
      {
        FileSizeLimit limit(60);
        write(raster, c.path);
      }
      ADD_FAILURE() << c.what << ": written";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), c.code) << c.what;
      EXPECT_EQ(e.description(), c.message) << c.what;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("missing")));
  EXPECT_THROW(write(OdGiRasterImagePtr(), m_dir.file("none.bmp")), OdError);
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("none.bmp")));
  try {
    write(raster, m_dir.file("missing/page.bmp"));
  } catch (const OdError_FileException& e) {
    EXPECT_EQ(e.code(), eCantOpenFile);  // the subclass the conversion may catch
  }
}

TEST_F(TempBmp, RasterBeyondTheHeaderLimitIsRefusedBeforeWriting) {
  struct Case {
    std::uint32_t w, h, palette;
    bool fits;
  };
  // 24-bit rows of 65536 pixels are 196608 bytes; 21845 rows bring the file to just
  // under 4 GiB, 21846 rows past it.
  const Case cases[] = {
      {65536, 21846, 0, false},      {65536, 21845, 0, true},
      {65536, 21845, 196608, false},                              // the colour table pushes it over
      {0x7FFFFFFF, 0, 0, true},      {1, 0x80000000u, 0, false},  // height beyond the signed field
  };
  for (const auto& c : cases) {
    std::uint64_t size = OdGiRasterImage::scanlineSizeFor(c.w, 24) * c.h + c.palette + 54;
    EXPECT_EQ(size <= 0xFFFFFFFFull && c.h <= 0x7FFFFFFFu, c.fits);
    if (c.fits) continue;  // writing 4 GiB is no unit test
    auto huge = OdRxObjectImpl<HugeRaster>::createObject();
    huge->width = c.w;
    huge->height = c.h;
    huge->palette = c.palette;
    std::string path = m_dir.file("huge.bmp");
    try {
      write(huge, path);
      ADD_FAILURE() << c.w << "x" << c.h << " accepted";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), eRasterTooLarge);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
