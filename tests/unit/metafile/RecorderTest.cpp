// The GDI metafile recorder on its own: device capabilities, handle checks, object tables,
// header fields and the calls it refuses.
#include "MetafileFiles.h"

#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace metafile_test;

namespace {

// m_saved is initialised when the fixture is constructed, before SetUp replaces the screen.
// TearDown restores it, so a test that changes the reference screen does not affect the next test.
// SetUp installs the default screen, so every test starts from the 1920 x 1080 / 508 x 286 device.
class GdiRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { setReferenceScreen(defaultReferenceScreen()); }
  void TearDown() override { setReferenceScreen(m_saved); }

  TempFolder m_temp;
  ReferenceScreen m_saved = currentReferenceScreen();
};

std::size_t countType(const std::vector<EmfRecord>& records, std::uint32_t type) {
  return static_cast<std::size_t>(std::count_if(
      records.begin(), records.end(), [&](const EmfRecord& r) { return r.type == type; }));
}

std::size_t countFunction(const WmfFile& file, std::uint16_t function) {
  return static_cast<std::size_t>(
      std::count_if(file.records.begin(), file.records.end(),
                    [&](const WmfRecord& r) { return r.function == function; }));
}

// A packed DIB in memory: header, colour table (or masks) and rows.
struct Dib {
  Bytes info;
  Bytes bits;
};

// Writes a 40-byte info header field by field: size, width, height, one plane, bitCount,
// compression, image size 0, fixed pels-per-metre values, colorsUsed and 0. The header is padded
// to headerSize when that is larger, then extended by extraInfoBytes of 0x5A filler that stands
// for the colour table or masks. With headerSize 12 the buffer still holds all 40 bytes; only the
// size field says 12.
Dib makeDib(std::uint32_t headerSize, std::int32_t width, std::int32_t height,
            std::uint16_t bitCount, std::uint32_t compression, std::uint32_t colorsUsed,
            std::size_t extraInfoBytes) {
  Dib d;
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) d.info.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(headerSize, 4);
  put(static_cast<std::uint32_t>(width), 4);
  put(static_cast<std::uint32_t>(height), 4);
  put(1, 2);
  put(bitCount, 2);
  put(compression, 4);
  put(0, 4);
  put(3780, 4);
  put(3780, 4);
  put(colorsUsed, 4);
  put(0, 4);
  d.info.resize(std::max<std::size_t>(d.info.size(), headerSize) + extraInfoBytes, 0x5A);
  // The width is clamped to 1 so the zero-width case still gets row bytes. For 3 pixels at 24
  // bits, (72 + 31) / 32 * 4 gives a stride of 12, so two rows take 24 bytes.
  const std::size_t stride = (std::size_t(std::max(width, 1)) * bitCount + 31) / 32 * 4;
  d.bits.assign(stride * std::size_t(std::abs(height)), 0x11);
  return d;
}

}  // namespace

// Expected LOGPIXELS values are the pixels per inch of the given size, rounded. 1000 px over 254
// mm (10 inches) gives 100, and 500 px gives 50. 1280 px over 340 mm is about 95.6, which gives
// 96.
TEST_F(GdiRecorderTest, ScreenReportsReferenceDevice) {
  struct Case {
    ReferenceScreen screen;
    int logPixelsX;
    int logPixelsY;
  };
  const Case cases[] = {{defaultReferenceScreen(), 96, 96},
                        {{1280, 1024, 340, 270}, 96, 96},
                        {{1000, 500, 254, 254}, 100, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen.widthPixels);
    // A screen context is taken only after the case's screen is installed, so its capabilities
    // reflect that screen.
    ASSERT_EQ(setReferenceScreen(c.screen), 1);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), c.screen.widthPixels);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), c.screen.heightPixels);
    EXPECT_EQ(GetDeviceCaps(screen, HORZSIZE), c.screen.widthMillimetres);
    EXPECT_EQ(GetDeviceCaps(screen, VERTSIZE), c.screen.heightMillimetres);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), c.logPixelsX);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), c.logPixelsY);
    EXPECT_EQ(GetDeviceCaps(screen, 999), 0);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 0);  // already released
  }
  // A zero width is refused with 0. The previous screen (the last case, 1000 px wide) stays
  // current, as the next line checks.
  EXPECT_EQ(setReferenceScreen(ReferenceScreen{0, 1080, 508, 286}), 0);
  EXPECT_EQ(currentReferenceScreen().widthPixels, 1000);
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(this)), nullptr);  // no windows here
}

// The first path points into a folder that does not exist, so both creators must fail without
// leaving a file. The empty name and the null WMF name must fail as well.
TEST_F(GdiRecorderTest, NullContextDrawsNothing) {
  const std::string missing = m_temp.file("no-such-folder/picture");
  EXPECT_EQ(CreateEnhMetaFileA(nullptr, (missing + ".emf").c_str(), nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateMetaFileA((missing + ".wmf").c_str()), nullptr);
  EXPECT_EQ(CreateEnhMetaFileA(nullptr, "", nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateMetaFileA(nullptr), nullptr);

  const Dib dib = makeDib(40, 2, 2, 24, 0, 0, 0);
  HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
  ASSERT_NE(pen, nullptr);
  // Every drawing and closing call on a null context reports failure. The pen itself stays a valid
  // object and is deleted normally at the end.
  EXPECT_EQ(SelectObject(nullptr, pen), nullptr);
  EXPECT_EQ(Rectangle(nullptr, 0, 0, 2, 2), 0);
  EXPECT_EQ(SetStretchBltMode(nullptr, COLORONCOLOR), 0);
  EXPECT_EQ(StretchDIBits(nullptr, 0, 0, 2, 2, 0, 0, 2, 2, dib.bits.data(), dib.info.data(),
                          DIB_RGB_COLORS, SRCCOPY),
            0);
  EXPECT_EQ(CloseEnhMetaFile(nullptr), nullptr);
  EXPECT_EQ(CloseMetaFile(nullptr), nullptr);
  EXPECT_EQ(DeleteEnhMetaFile(nullptr), 0);
  EXPECT_EQ(DeleteMetaFile(nullptr), 0);
  EXPECT_EQ(DeleteObject(pen), 1);
  EXPECT_FALSE(std::filesystem::exists(missing + ".emf"));
  EXPECT_FALSE(std::filesystem::exists(missing + ".wmf"));
}

// An object selected into a context cannot be deleted until it is selected out again. After
// deletion, its handle is refused by both DeleteObject and SelectObject.
TEST_F(GdiRecorderTest, SelectedObjectsCannotBeDeletedAndStaleHandlesAreRefused) {
  HDC dc = CreateEnhMetaFileA(nullptr, m_temp.file("objects.emf").c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  // A metafile context reports its reference device, here the screen.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1920);
  // 286 mm is the default screen height installed by SetUp.
  EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 286);
  HPEN pen = CreatePen(PS_SOLID, 1, 0x123456);
  HGDIOBJ previous = SelectObject(dc, pen);
  EXPECT_EQ(previous, GetStockObject(BLACK_PEN));
  EXPECT_EQ(DeleteObject(pen), 0);  // still selected: refused, still usable
  EXPECT_EQ(SelectObject(dc, previous), pen);
  EXPECT_EQ(DeleteObject(pen), 1);
  EXPECT_EQ(DeleteObject(pen), 0);                          // already deleted
  EXPECT_EQ(SelectObject(dc, pen), nullptr);                // stale handle
  // Deleting a stock object reports success, but the handle remains selectable, as the next line
  // shows.
  EXPECT_EQ(DeleteObject(GetStockObject(WHITE_BRUSH)), 1);  // stock objects stay
  EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), GetStockObject(WHITE_BRUSH));
  // Closing with the wrong kind of closer leaves the context open, so the CloseEnhMetaFile that
  // follows still succeeds; a second close then returns null.
  EXPECT_EQ(CloseMetaFile(dc), nullptr);  // not a Windows metafile context: stays open
  HENHMETAFILE metafile = CloseEnhMetaFile(dc);
  ASSERT_NE(metafile, nullptr);
  EXPECT_EQ(CloseEnhMetaFile(dc), nullptr);
  EXPECT_EQ(DeleteEnhMetaFile(metafile), 1);
  EXPECT_EQ(DeleteEnhMetaFile(metafile), 0);
}

// One pen is selected into two EMF contexts, so each file records its own create. Deleting the pen
// writes a delete record into both files. In the first file, the brush then takes the index that
// the pen's delete freed.
TEST_F(GdiRecorderTest, EmfObjectTableReusesFreedIndexesAndDeletesInEveryMetafile) {
  const std::string first = m_temp.file("first.emf");
  const std::string second = m_temp.file("second.emf");
  HDC a = CreateEnhMetaFileA(nullptr, first.c_str(), nullptr, nullptr);
  HDC b = CreateEnhMetaFileA(nullptr, second.c_str(), nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  HPEN shared = CreatePen(PS_SOLID, 3, 0x00FF00);
  HGDIOBJ oldA = SelectObject(a, shared);
  HGDIOBJ oldB = SelectObject(b, shared);
  SelectObject(a, oldA);
  SelectObject(b, oldB);
  ASSERT_EQ(DeleteObject(shared), 1);
  HBRUSH brush = CreateSolidBrush(0x0000FF);
  HGDIOBJ oldBrush = SelectObject(a, brush);  // takes the freed index 1 in the first file
  SelectObject(a, oldBrush);
  DeleteObject(brush);
  DeleteEnhMetaFile(CloseEnhMetaFile(a));
  DeleteEnhMetaFile(CloseEnhMetaFile(b));

  const auto ra = parseEmf(readFile(first));
  const auto rb = parseEmf(readFile(second));
  ASSERT_EQ(emfTypes(ra), (std::vector<std::uint32_t>{
                              EMR_HEADER, EMR_CREATEPEN, EMR_SELECTOBJECT, EMR_SELECTOBJECT,
                              EMR_DELETEOBJECT, EMR_CREATEBRUSHINDIRECT, EMR_SELECTOBJECT,
                              EMR_SELECTOBJECT, EMR_DELETEOBJECT, EMR_EOF}));
  // Offset 16 of the create-pen record holds the width, 3 as passed to CreatePen.
  EXPECT_EQ(i32(ra[1].bytes, 16), 3);  // pen width
  // The pen's delete record names index 1, the index the pen was created at.
  EXPECT_EQ(u32(ra[4].bytes, 8), 1u);
  EXPECT_EQ(u32(ra[5].bytes, 8), 1u);  // the brush reuses index 1
  // The header's handle count at offset 56 includes the reserved index 0, so one object in use at
  // a time gives 2.
  EXPECT_EQ(u16(ra[0].bytes, 56), 2);  // table: index 0 and index 1
  // The second file only created and deleted the shared pen, so it holds exactly one of each.
  EXPECT_EQ(countType(rb, EMR_DELETEOBJECT), 1u);
  EXPECT_EQ(countType(rb, EMR_CREATEPEN), 1u);
}

// Without a description, the header keeps its 108 fixed bytes, and its description count and
// offset (offsets 60 and 64) are 0.
TEST_F(GdiRecorderTest, EmfHeaderWithoutFrameOrDescription) {
  const std::string drawn = m_temp.file("drawn.emf");
  const std::string blank = m_temp.file("blank.emf");
  HDC dc = CreateEnhMetaFileA(nullptr, drawn.c_str(), nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  // Passing right and bottom before left and top still draws; the bounds checked below come out
  // normalised.
  EXPECT_EQ(Rectangle(dc, 110, 70, 10, 20), 1);  // corners in any order
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  DeleteEnhMetaFile(CloseEnhMetaFile(CreateEnhMetaFileA(nullptr, blank.c_str(), nullptr, nullptr)));

  const auto r = parseEmf(readFile(drawn));
  const Bytes& h = r[0].bytes;
  EXPECT_EQ(h.size(), 108u);
  EXPECT_EQ(u32(h, 60), 0u);
  EXPECT_EQ(u32(h, 64), 0u);
  // The rectangle spans 10..110 by 20..70 with exclusive far edges, so the inclusive bounds end at
  // 109 and 69.
  EXPECT_EQ((std::vector<std::int32_t>{i32(h, 8), i32(h, 12), i32(h, 16), i32(h, 20)}),
            (std::vector<std::int32_t>{10, 20, 109, 69}));
  // 0.01 mm on the 1920 x 1080 / 508 x 286 screen, the far edges exclusive.
  EXPECT_EQ((std::vector<std::int32_t>{i32(h, 24), i32(h, 28), i32(h, 32), i32(h, 36)}),
            (std::vector<std::int32_t>{264, 529, 2910, 1853}));
  // The rectangle record also carries the normalised, inclusive box at offsets 8 to 20.
  EXPECT_EQ((std::vector<std::int32_t>{i32(r[1].bytes, 8), i32(r[1].bytes, 12), i32(r[1].bytes, 16),
                                       i32(r[1].bytes, 20)}),
            (std::vector<std::int32_t>{10, 20, 109, 69}));

  // A context closed without drawing holds only the header and end record. Its bounds are the
  // empty rectangle 0, 0, -1, -1, and its handle count covers only index 0.
  const auto empty = parseEmf(readFile(blank));
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ((std::vector<std::int32_t>{i32(empty[0].bytes, 8), i32(empty[0].bytes, 12),
                                       i32(empty[0].bytes, 16), i32(empty[0].bytes, 20)}),
            (std::vector<std::int32_t>{0, 0, -1, -1}));
  EXPECT_EQ(u32(empty[0].bytes, 52), 2u);
  EXPECT_EQ(u16(empty[0].bytes, 56), 1);
}

TEST_F(GdiRecorderTest, EmfDescriptionIsStoredAsUtf16) {
  const std::string path = m_temp.file("described.emf");
  // The description is two strings, each ending in NUL. The array's own terminator adds the final
  // NUL, and the two UTF-8 bytes of the accented letter become the single UTF-16 unit 0xE9.
  const char description[] = "Caf\xC3\xA9\0Plan\0";
  HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), nullptr, description);
  ASSERT_NE(dc, nullptr);
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));
  const auto records = parseEmf(readFile(path));
  const Bytes& h = records[0].bytes;
  // Ten UTF-16 units (20 bytes) follow the 108 fixed header bytes, so the header grows to 128
  // bytes.
  ASSERT_EQ(u32(h, 60), 10u);
  EXPECT_EQ(h.size(), 128u);
  const Bytes expected = {'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0, 0,
                          'P', 0, 'l', 0, 'a', 0, 'n',  0, 0, 0};
  EXPECT_EQ(slice(h, 108, 20), expected);
}

TEST_F(GdiRecorderTest, StretchDibitsRecordsOnlyBitmapsItCanDescribe) {
  struct Case {
    const char* name;
    Dib dib;
    unsigned usage;
    int rows;                 // expected result, 0 = refused
    std::uint32_t infoBytes;  // recorded header and colour table
  };
  // Accepted cases record the 40-byte header plus the colour table or masks: 2 colours add 8 bytes
  // (48), a 4-bit full palette adds 16 * 4 (104), and 3 bit-field masks add 12 (52). Refused cases
  // cover a 12-byte header, 2 bits per pixel, compression 1, 300 colours at 8 bits, zero width and
  // usage 1. Each case's extraInfoBytes matches its table, so the byte comparison below lines up.
  const Case cases[] = {
      {"24-bit", makeDib(40, 3, 2, 24, 0, 0, 0), DIB_RGB_COLORS, 2, 40},
      {"8-bit, 2 colours", makeDib(40, 3, 2, 8, 0, 2, 8), DIB_RGB_COLORS, 2, 48},
      {"4-bit, full palette", makeDib(40, 3, 2, 4, 0, 0, 64), DIB_RGB_COLORS, 2, 104},
      {"32-bit with masks", makeDib(40, 3, 2, 32, 3, 0, 12), DIB_RGB_COLORS, 2, 52},
      {"top-down 1-bit", makeDib(40, 9, -3, 1, 0, 2, 8), DIB_RGB_COLORS, 3, 48},
      {"core header", makeDib(12, 3, 2, 24, 0, 0, 0), DIB_RGB_COLORS, 0, 0},
      {"2 bits per pixel", makeDib(40, 3, 2, 2, 0, 0, 0), DIB_RGB_COLORS, 0, 0},
      {"run-length rows", makeDib(40, 3, 2, 8, 1, 0, 1024), DIB_RGB_COLORS, 0, 0},
      {"more colours than 8 bits", makeDib(40, 3, 2, 8, 0, 300, 1200), DIB_RGB_COLORS, 0, 0},
      {"no width", makeDib(40, 0, 2, 24, 0, 0, 0), DIB_RGB_COLORS, 0, 0},
      {"palette indexes", makeDib(40, 3, 2, 8, 0, 2, 4), 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same file name; the file is read back right after closing, before the
    // next case creates it again.
    const std::string path = m_temp.file("dib.emf");
    HDC dc = CreateEnhMetaFileA(nullptr, path.c_str(), nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    const std::int32_t width = i32(c.dib.info, 4);
    const std::int32_t height = i32(c.dib.info, 8);
    // The destination at (1, 2) is twice the source size. The source height is passed as an
    // absolute value, so the top-down case asks for 3 rows.
    EXPECT_EQ(StretchDIBits(dc, 1, 2, width * 2, height * 2, 0, 0, width, std::abs(height),
                            c.dib.bits.data(), c.dib.info.data(), c.usage, SRCCOPY),
              c.rows);
    DeleteEnhMetaFile(CloseEnhMetaFile(dc));
    const auto records = parseEmf(readFile(path));
    if (c.rows == 0) {
      EXPECT_EQ(countType(records, EMR_STRETCHDIBITS), 0u);
      continue;
    }
    // An accepted call yields exactly header, stretch record and end record, so the stretch record
    // is at index 1.
    ASSERT_EQ(records.size(), 3u);
    const Bytes& s = records[1].bytes;
    // In the stretch record, offset 52 holds the header-and-table byte count and offset 60 the
    // bits byte count. The header starts at offset 80, and the bits follow it with no gap, so the
    // record size is the exact sum.
    EXPECT_EQ(u32(s, 52), c.infoBytes);
    EXPECT_EQ(slice(s, 80, c.infoBytes), slice(c.dib.info, 0, c.infoBytes));
    EXPECT_EQ(u32(s, 60), c.dib.bits.size());
    EXPECT_EQ(slice(s, 80 + c.infoBytes, c.dib.bits.size()), c.dib.bits);
    EXPECT_EQ(s.size(), 80 + c.infoBytes + c.dib.bits.size());
  }
  // Null bits and a null header are refused with 0 on a context created without a file name.
  EXPECT_EQ(StretchDIBits(CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr), 0, 0, 1, 1, 0, 0,
                          1, 1, nullptr, nullptr, DIB_RGB_COLORS, SRCCOPY),
            0);
}

// WMF stores coordinates and sizes as 16-bit values, so 40000 in a rectangle or stretch call is
// refused, while the full -32768..32767 range is accepted.
TEST_F(GdiRecorderTest, WmfRefusesCoordinatesBeyondSixteenBits) {
  const std::string path = m_temp.file("range.wmf");
  HDC dc = CreateMetaFileA(path.c_str());
  ASSERT_NE(dc, nullptr);
  const Dib dib = makeDib(40, 2, 2, 24, 0, 0, 0);
  EXPECT_EQ(Rectangle(dc, 0, 0, 40000, 10), 0);
  EXPECT_EQ(Rectangle(dc, -32768, 0, 32767, 10), 1);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 40000, 2, 0, 0, 2, 2, dib.bits.data(), dib.info.data(),
                          DIB_RGB_COLORS, SRCCOPY),
            0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, dib.bits.data(), dib.info.data(),
                          DIB_RGB_COLORS, SRCCOPY),
            2);
  // A 70000-wide pen cannot be stored either. Here the refusal comes at selection, returning null,
  // and no create-pen record is written.
  HPEN wide = CreatePen(PS_SOLID, 70000, 0);
  EXPECT_EQ(SelectObject(dc, wide), nullptr);
  DeleteObject(wide);
  HMETAFILE metafile = CloseMetaFile(dc);
  ASSERT_NE(metafile, nullptr);
  EXPECT_EQ(DeleteMetaFile(metafile), 1);
  const WmfFile wmf = parseWmf(readFile(path));
  EXPECT_EQ(countFunction(wmf, META_RECTANGLE), 1u);
  EXPECT_EQ(countFunction(wmf, META_STRETCHDIB), 1u);
  EXPECT_EQ(countFunction(wmf, META_CREATEPENINDIRECT), 0u);
  // With no object records, the accepted rectangle is the first record. Its left edge sits at
  // offset 12, after bottom, right and top.
  EXPECT_EQ(i16(wmf.records[0].bytes, 12), -32768);
}

// Each pass creates a pen at index 0, then selects the stock black pen back. The first restore
// creates that stock pen at index 1, and later restores reuse index 1. Deleting each pen frees
// index 0 for the next pass, so the table never holds more than 2 entries.
TEST_F(GdiRecorderTest, WmfGivesStockObjectsOneTableEntry) {
  const std::string path = m_temp.file("stock.wmf");
  HDC dc = CreateMetaFileA(path.c_str());
  ASSERT_NE(dc, nullptr);
  for (int i = 0; i < 3; ++i) {
    HPEN pen = CreatePen(PS_SOLID, 1, 0x0000FF);
    HGDIOBJ old = SelectObject(dc, pen);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  DeleteMetaFile(CloseMetaFile(dc));
  const WmfFile wmf = parseWmf(readFile(path));
  // Each new pen takes index 0 again; the stock black pen keeps index 1 after its first use.
  EXPECT_EQ(countFunction(wmf, META_CREATEPENINDIRECT), 4u);
  EXPECT_EQ(countFunction(wmf, META_DELETEOBJECT), 3u);
  EXPECT_EQ(wmf.objects, 2);
  std::vector<std::uint16_t> selected;
  for (const auto& r : wmf.records)
    if (r.function == META_SELECTOBJECT) selected.push_back(u16(r.bytes, 6));
  EXPECT_EQ(selected, (std::vector<std::uint16_t>{0, 1, 0, 1, 0, 1}));
}
