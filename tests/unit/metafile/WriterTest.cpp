// The image writer's EMF and WMF output, read back record by record.
#include "MetafileFiles.h"

#include "imagekit/CxImage.h"
#include "imageout/ImageWriter.h"
#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

using namespace metafile_test;

namespace {

// Restores the reference screen that a test replaced.
class MetafileWriterTest : public ::testing::Test {
 protected:
  // There is no SetUp, so tests whose output depends on the screen set it themselves. m_saved is
  // captured at construction and restored here.
  void TearDown() override { setReferenceScreen(m_saved); }

  // Writes `picture` as a BMP, loads it into a fresh writer, applies `settings` and writes
  // `outName`; returns the output's bytes.
  Bytes write(const BmpPicture& picture, const std::string& outName,
              const std::function<void(ImageWriter&)>& settings = {}) {
    // The source BMP is written to the same name on every call, so each call starts from the
    // picture it was given. EXPECT rather than ASSERT lets a failed step fall through to readFile,
    // which throws if no output exists.
    const std::string bmp = m_temp.file("page.bmp");
    writeFile(bmp, picture.file());
    ImageWriter writer;
    EXPECT_EQ(writer.openSource(bmp.c_str()), 1);
    if (settings) settings(writer);
    const std::string out = m_temp.file(outName);
    EXPECT_EQ(writer.writeFile(out.c_str()), 1);
    return readFile(out);
  }

  // The header of `picture` as the image kit loads it (what the EMF must carry).
  Bytes loadedHeader(const BmpPicture& picture) {
    const std::string bmp = m_temp.file("loaded.bmp");
    writeFile(bmp, picture.file());
    CxImage image;
    EXPECT_TRUE(image.loadFromPath(bmp.c_str(), CXIMAGE_FORMAT_BMP));
    // An empty result tells the caller the image kit produced no packed DIB; the caller checks for
    // 40 bytes.
    if (!image.packedDib()) return {};
    return Bytes(image.packedDib(), image.packedDib() + 40);
  }

  TempFolder m_temp;
  ReferenceScreen m_saved = currentReferenceScreen();
};

// 7 x 5 pixels (odd width: padded rows), each pixel a different colour.
BmpPicture smallPicture() {
  // Each x step adds 0x1F to the blue byte and each y step adds 0x1F00. The largest sums, 0x30 + 6
  // * 0x1F = 0xEA and 0x20 + 4 * 0x1F, do not carry into the next byte, so all 35 colours differ.
  // The 21 pixel bytes per row are padded to a stride of 24.
  return makeRgbPicture(
      7, 5, [](int x, int y) { return std::uint32_t(0x102030 + x * 0x1F + y * 0x1F00); });
}

// The UTF-16, double-NUL-terminated description the writer is expected to put in every EMF header.
const Bytes kDescription = {'c', 0, 'a', 0, 'd', 0, '2', 0, 't', 0,
                            'i', 0, 'f', 0, 'f', 0, 0,   0, 0,   0};

}  // namespace

TEST_F(MetafileWriterTest, EmfHoldsBackgroundRectangleThenImage) {
  // The screen is set here because the fixture has no SetUp, and the frame and device fields below
  // depend on it.
  setReferenceScreen(defaultReferenceScreen());
  const BmpPicture picture = smallPicture();
  const Bytes file =
      write(picture, "page.emf", [](ImageWriter& w) { w.setBackground(0x00336699); });
  const auto records = parseEmf(file);
  // The background is drawn as a rectangle with a pen and brush of that colour. Both are then
  // selected out, deleted, and followed by the stretch-mode record and the image.
  ASSERT_EQ(
      emfTypes(records),
      (std::vector<std::uint32_t>{
          EMR_HEADER, EMR_CREATEPEN, EMR_SELECTOBJECT, EMR_CREATEBRUSHINDIRECT, EMR_SELECTOBJECT,
          EMR_RECTANGLE, EMR_SELECTOBJECT, EMR_SELECTOBJECT, EMR_DELETEOBJECT, EMR_DELETEOBJECT,
          EMR_SETSTRETCHBLTMODE, EMR_STRETCHDIBITS, EMR_EOF}));

  const Bytes& h = records[0].bytes;
  EXPECT_EQ(h.size(), 128u);  // 108 fixed bytes and the 20-byte description
  EXPECT_EQ((std::vector<std::int32_t>{i32(h, 8), i32(h, 12), i32(h, 16), i32(h, 20)}),
            (std::vector<std::int32_t>{0, 0, 6, 4}));  // bounds, inclusive
  // Frame from the 1920 x 1080 / 508 x 286 screen: 7*508*100/1920 and 5*286*100/1080.
  EXPECT_EQ((std::vector<std::int32_t>{i32(h, 24), i32(h, 28), i32(h, 32), i32(h, 36)}),
            (std::vector<std::int32_t>{0, 0, 185, 132}));
  // These are the standard EMF signature and version values.
  EXPECT_EQ(u32(h, 40), 0x464D4520u);
  EXPECT_EQ(u32(h, 44), 0x00010000u);
  // The header's byte count must match the whole file, and its record count the number of records
  // parsed.
  EXPECT_EQ(u32(h, 48), file.size());
  EXPECT_EQ(u32(h, 52), records.size());
  EXPECT_EQ(u16(h, 56), 3);  // index 0 and the pen and brush
  EXPECT_EQ(u32(h, 60), 10u);
  EXPECT_EQ(u32(h, 64), 108u);
  EXPECT_EQ(slice(h, 108, 20), kDescription);
  // The reference device appears as pixels and millimetres at offsets 72 to 84, and again in
  // micrometres at 100 and 104: 508 * 1000 = 508000.
  EXPECT_EQ((std::vector<std::int32_t>{i32(h, 72), i32(h, 76), i32(h, 80), i32(h, 84)}),
            (std::vector<std::int32_t>{1920, 1080, 508, 286}));
  EXPECT_EQ(u32(h, 100), 508000u);
  EXPECT_EQ(u32(h, 104), 286000u);

  // Create-pen layout: the table index at 8, the style at 12, the width at 16 and the colour at
  // 24, which is the background as passed.
  const Bytes& pen = records[1].bytes;
  EXPECT_EQ(u32(pen, 8), 1u);
  EXPECT_EQ(u32(pen, 12), 0u);  // PS_SOLID
  EXPECT_EQ(i32(pen, 16), 1);
  EXPECT_EQ(u32(pen, 24), 0x00336699u);
  // The pen is selected by index 1 and the brush created and selected at index 2; index 0 is never
  // handed out.
  EXPECT_EQ(u32(records[2].bytes, 8), 1u);
  const Bytes& brush = records[3].bytes;
  EXPECT_EQ(u32(brush, 8), 2u);
  EXPECT_EQ(u32(brush, 12), 0u);  // BS_SOLID
  EXPECT_EQ(u32(brush, 16), 0x00336699u);
  EXPECT_EQ(u32(records[4].bytes, 8), 2u);
  // The box matches the picture, 7 x 5, with the far edges inclusive.
  const Bytes& box = records[5].bytes;
  EXPECT_EQ((std::vector<std::int32_t>{i32(box, 8), i32(box, 12), i32(box, 16), i32(box, 20)}),
            (std::vector<std::int32_t>{0, 0, 6, 4}));
  // The previous pen and brush are the stock black pen and white brush.
  EXPECT_EQ(u32(records[6].bytes, 8), 0x80000007u);
  // Stock objects are referenced as 0x80000000 plus the stock number instead of a table index.
  EXPECT_EQ(u32(records[7].bytes, 8), 0x80000000u);
  EXPECT_EQ(u32(records[8].bytes, 8), 1u);
  EXPECT_EQ(u32(records[9].bytes, 8), 2u);
  // The mode record follows the deletes, so it applies only to the image.
  EXPECT_EQ(u32(records[10].bytes, 8), 3u);  // COLORONCOLOR

  const Bytes& s = records[11].bytes;
  EXPECT_EQ((std::vector<std::int32_t>{i32(s, 8), i32(s, 12), i32(s, 16), i32(s, 20)}),
            (std::vector<std::int32_t>{0, 0, 6, 4}));
  // The image is drawn one-to-one at the origin: destination 0, 0, source 0, 0, 7 x 5, and
  // destination size 7 x 5 at offsets 72 and 76.
  EXPECT_EQ((std::vector<std::int32_t>{i32(s, 24), i32(s, 28), i32(s, 32), i32(s, 36), i32(s, 40),
                                       i32(s, 44), i32(s, 72), i32(s, 76)}),
            (std::vector<std::int32_t>{0, 0, 0, 0, 7, 5, 7, 5}));
  EXPECT_EQ(u32(s, 48), 80u);
  EXPECT_EQ(u32(s, 52), 40u);
  // The bits start at 80 + 40 = 120, because a 24-bit bitmap has no colour table.
  EXPECT_EQ(u32(s, 56), 120u);
  EXPECT_EQ(u32(s, 60), picture.rows.size());
  EXPECT_EQ(u32(s, 64), 0u);  // DIB_RGB_COLORS
  // The raster operation is SRCCOPY.
  EXPECT_EQ(u32(s, 68), 0x00CC0020u);
  EXPECT_EQ(u32(s, 80 + 4), 7u);
  EXPECT_EQ(u32(s, 80 + 8), 5u);
  EXPECT_EQ(u16(s, 80 + 14), 24);
  EXPECT_EQ(slice(s, 120, picture.rows.size()), picture.rows);

  const Bytes& eof = records[12].bytes;
  // The end record holds no palette: 0 entries, the entry offset 16, and a trailing size 20 equal
  // to the record's own size.
  EXPECT_EQ(eof.size(), 20u);
  EXPECT_EQ(u32(eof, 8), 0u);
  EXPECT_EQ(u32(eof, 12), 16u);
  EXPECT_EQ(u32(eof, 16), 20u);
}

// WMF has no header record and no stock handles. Selecting the old pen and brush back therefore
// creates objects at indexes 2 and 3, and the deletes free indexes 0 and 1.
TEST_F(MetafileWriterTest, WmfHoldsBackgroundRectangleThenImage) {
  const BmpPicture picture = smallPicture();
  const Bytes file =
      write(picture, "page.wmf", [](ImageWriter& w) { w.setBackground(0x00336699); });
  const WmfFile wmf = parseWmf(file);
  ASSERT_EQ(wmfFunctions(wmf),
            (std::vector<std::uint16_t>{
                META_CREATEPENINDIRECT, META_SELECTOBJECT, META_CREATEBRUSHINDIRECT,
                META_SELECTOBJECT, META_RECTANGLE, META_CREATEPENINDIRECT, META_SELECTOBJECT,
                META_CREATEBRUSHINDIRECT, META_SELECTOBJECT, META_DELETEOBJECT, META_DELETEOBJECT,
                META_SETSTRETCHBLTMODE, META_STRETCHDIB, META_EOF}));
  EXPECT_EQ(wmf.type, 2);  // on disk
  EXPECT_EQ(wmf.version, 0x0300);
  // The header's size field counts 16-bit words.
  EXPECT_EQ(std::size_t(wmf.sizeWords) * 2, file.size());
  EXPECT_EQ(wmf.objects, 4);  // pen, brush, and the stock pen and brush selected back
  std::uint32_t largest = 0;
  for (const auto& r : wmf.records)
    largest = std::max<std::uint32_t>(largest, std::uint32_t(r.bytes.size() / 2));
  // The header's largest-record field must equal the biggest record, here the stretch record.
  EXPECT_EQ(wmf.maxRecordWords, largest);

  const auto& r = wmf.records;
  // Create-pen layout: the style at 6, the width at 8 and the colour at 12; create-brush: the
  // style at 6 and the colour at 8.
  EXPECT_EQ(u16(r[0].bytes, 6), 0);  // PS_SOLID
  EXPECT_EQ(i16(r[0].bytes, 8), 1);
  EXPECT_EQ(u32(r[0].bytes, 12), 0x00336699u);
  EXPECT_EQ(u16(r[1].bytes, 6), 0);
  EXPECT_EQ(u16(r[2].bytes, 6), 0);  // BS_SOLID
  EXPECT_EQ(u32(r[2].bytes, 8), 0x00336699u);
  EXPECT_EQ(u16(r[3].bytes, 6), 1);
  // Bottom, right, top, left: the call's corners.
  EXPECT_EQ((std::vector<std::int16_t>{i16(r[4].bytes, 6), i16(r[4].bytes, 8), i16(r[4].bytes, 10),
                                       i16(r[4].bytes, 12)}),
            (std::vector<std::int16_t>{5, 7, 0, 0}));
  EXPECT_EQ(u32(r[5].bytes, 12), 0x000000u);  // stock black pen
  EXPECT_EQ(u16(r[6].bytes, 6), 2);
  EXPECT_EQ(u32(r[7].bytes, 8), 0xFFFFFFu);  // stock white brush
  EXPECT_EQ(u16(r[8].bytes, 6), 3);
  // The deletes free the drawn pen (index 0) and brush (index 1); the stock replacements at 2 and
  // 3 stay in the table.
  EXPECT_EQ(u16(r[9].bytes, 6), 0);
  EXPECT_EQ(u16(r[10].bytes, 6), 1);
  EXPECT_EQ(u16(r[11].bytes, 6), 3);  // COLORONCOLOR

  const Bytes& s = r[12].bytes;
  EXPECT_EQ(u32(s, 6), 0x00CC0020u);
  EXPECT_EQ(u16(s, 10), 0);
  // After the raster operation at 6 and the usage at 10, the eight 16-bit values run in reverse:
  // source height, width, y, x, then destination height, width, y, x.
  EXPECT_EQ((std::vector<std::int16_t>{i16(s, 12), i16(s, 14), i16(s, 16), i16(s, 18), i16(s, 20),
                                       i16(s, 22), i16(s, 24), i16(s, 26)}),
            (std::vector<std::int16_t>{5, 7, 0, 0, 5, 7, 0, 0}));
  EXPECT_EQ(u32(s, 28 + 4), 7u);
  EXPECT_EQ(u16(s, 28 + 14), 24);
  // The DIB starts at offset 28 with a 40-byte header and no colour table, so the record size is
  // 68 plus the rows.
  EXPECT_EQ(s.size(), 28 + 40 + picture.rows.size());
  EXPECT_EQ(slice(s, 68, picture.rows.size()), picture.rows);
}

TEST_F(MetafileWriterTest, EmfFrameIsImageSizeAtReferenceScreenPixelSize) {
  struct Case {
    ReferenceScreen screen;
    std::int32_t right;
    std::int32_t bottom;
  };
  const Case cases[] = {
      {{1280, 1024, 340, 270}, 21250, 15820},    // 600*270*100/1024 = 15820.3125
      {defaultReferenceScreen(), 21166, 15888},  // 21166.67 and 15888.89, truncated
  };
  const BmpPicture picture = makeRgbPicture(800, 600, [](int, int) { return 0x808080u; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen.widthPixels);
    // The screen must be set before writing, because the frame follows whichever screen is current
    // when the file is written.
    ASSERT_EQ(setReferenceScreen(c.screen), 1);
    const auto records = parseEmf(write(picture, "frame.emf"));
    const Bytes& h = records[0].bytes;
    EXPECT_EQ((std::vector<std::int32_t>{i32(h, 24), i32(h, 28), i32(h, 32), i32(h, 36)}),
              (std::vector<std::int32_t>{0, 0, c.right, c.bottom}));
    EXPECT_EQ((std::vector<std::int32_t>{i32(h, 72), i32(h, 76), i32(h, 80), i32(h, 84)}),
              (std::vector<std::int32_t>{c.screen.widthPixels, c.screen.heightPixels,
                                         c.screen.widthMillimetres, c.screen.heightMillimetres}));
    // The bounds stay at the picture's pixel size, 799 x 599 inclusive, whatever the screen.
    EXPECT_EQ((std::vector<std::int32_t>{i32(h, 8), i32(h, 12), i32(h, 16), i32(h, 20)}),
              (std::vector<std::int32_t>{0, 0, 799, 599}));
  }
}

// The background colour is checked in both formats, black included, to show it reaches pen and
// brush without conversion.
TEST_F(MetafileWriterTest, BackgroundGoesUnchangedToPenAndBrush) {
  const BmpPicture picture = smallPicture();
  for (std::uint32_t background : {0x000000FFu, 0x00C08040u, 0x00000000u}) {
    SCOPED_TRACE(background);
    const auto emf = parseEmf(
        write(picture, "colour.emf", [&](ImageWriter& w) { w.setBackground(background); }));
    ASSERT_EQ(emf[1].type, EMR_CREATEPEN);
    ASSERT_EQ(emf[3].type, EMR_CREATEBRUSHINDIRECT);
    EXPECT_EQ(u32(emf[1].bytes, 24), background);
    EXPECT_EQ(u32(emf[3].bytes, 16), background);
    const WmfFile wmf = parseWmf(
        write(picture, "colour.wmf", [&](ImageWriter& w) { w.setBackground(background); }));
    ASSERT_EQ(wmf.records[0].function, META_CREATEPENINDIRECT);
    ASSERT_EQ(wmf.records[2].function, META_CREATEBRUSHINDIRECT);
    EXPECT_EQ(u32(wmf.records[0].bytes, 12), background);
    EXPECT_EQ(u32(wmf.records[2].bytes, 8), background);
  }
  // 0x0000FF is red: its low byte, the red byte of the colour, is the first one stored.
  const auto red =
      parseEmf(write(picture, "red.emf", [](ImageWriter& w) { w.setBackground(0x0000FF); }));
  EXPECT_EQ(slice(red[1].bytes, 24, 4), (Bytes{0xFF, 0, 0, 0}));
}

TEST_F(MetafileWriterTest, OnlyWmfBitmapCarriesWriterResolution) {
  BmpPicture picture = smallPicture();
  picture.xPelsPerMeter = 2835;  // 72 dots per inch
  picture.yPelsPerMeter = 5669;  // 144 dots per inch
  const Bytes loaded = loadedHeader(picture);
  ASSERT_EQ(loaded.size(), 40u);
  auto dpi = [](ImageWriter& w) {
    w.setXDpi(300);
    w.setYDpi(150);
  };
  const auto emf = parseEmf(write(picture, "res.emf", dpi));
  ASSERT_EQ(emf[11].type, EMR_STRETCHDIBITS);
  // Comparing with the image kit's own header and with the literal values shows the EMF bitmap
  // keeps the file's resolution and ignores the DPI settings.
  EXPECT_EQ(i32(emf[11].bytes, 80 + 24), i32(loaded, 24));
  EXPECT_EQ(i32(emf[11].bytes, 80 + 28), i32(loaded, 28));
  EXPECT_EQ(i32(emf[11].bytes, 80 + 24), 2835);
  EXPECT_EQ(i32(emf[11].bytes, 80 + 28), 5669);

  const WmfFile wmf = parseWmf(write(picture, "res.wmf", dpi));
  ASSERT_EQ(wmf.records[12].function, META_STRETCHDIB);
  EXPECT_EQ(i32(wmf.records[12].bytes, 28 + 24), 11811);  // floor(300 * 39.3700787 + 0.5)
  // 150 * 39.3700787 = 5905.5, plus 0.5, floors to 5906.
  EXPECT_EQ(i32(wmf.records[12].bytes, 28 + 28), 5906);
}

TEST_F(MetafileWriterTest, ImageKeepsItsOwnDepthAndColours) {
  // 8-bit picture with a three-colour palette, written with settings that would make a
  // one-bit gray TIFF.
  BmpPicture picture;
  picture.width = 5;
  picture.height = 3;
  picture.bitCount = 8;
  // Three palette entries in blue, green, red, 0 order; pixel values (x + y) % 3 stay within 0..2.
  // A 5-pixel 8-bit row pads to a stride of 8.
  picture.palette = {0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0, 0xFF, 0x00, 0x00, 0};
  picture.rows.assign(picture.stride() * 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      picture.rows[std::size_t(y) * picture.stride() + x] = std::uint8_t((x + y) % 3);
  auto settings = [](ImageWriter& w) {
    w.setBitsPerPixel(1);
    w.setGrayscale(1);
    w.setCompression(4);
  };
  struct Found {
    const char* name;
    Bytes dib;  // header, palette and rows as recorded
  };
  const auto emf = parseEmf(write(picture, "depth.emf", settings));
  const WmfFile wmf = parseWmf(write(picture, "depth.wmf", settings));
  ASSERT_EQ(emf[11].type, EMR_STRETCHDIBITS);
  ASSERT_EQ(wmf.records[12].function, META_STRETCHDIB);
  const Found found[] = {
      {"emf", slice(emf[11].bytes, 80, emf[11].bytes.size() - 80)},
      {"wmf", slice(wmf.records[12].bytes, 28, wmf.records[12].bytes.size() - 28)}};
  for (const Found& f : found) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(u16(f.dib, 14), 8);
    // A colours-used value of 0 means the full 256-entry table for 8 bits; the rows must follow
    // whichever table size is declared.
    const std::uint32_t entries = u32(f.dib, 32) ? u32(f.dib, 32) : 256;
    ASSERT_GE(entries, 3u);
    EXPECT_EQ(slice(f.dib, 40, 12), picture.palette);
    EXPECT_EQ(slice(f.dib, 40 + entries * 4, picture.rows.size()), picture.rows);
    EXPECT_EQ(f.dib.size(), 40 + entries * 4 + picture.rows.size());
  }
}

// The output folder does not exist. The writer's result is still expected to be 1; what is checked
// is that no file appears and that no context, object or metafile count grows.
TEST_F(MetafileWriterTest, UnwritablePathGivesNoFileAndReleasesEverything) {
  const BmpPicture picture = smallPicture();
  const std::string bmp = m_temp.file("page.bmp");
  writeFile(bmp, picture.file());
  for (const char* name : {"out.emf", "out.wmf"}) {
    SCOPED_TRACE(name);
    const std::string out = m_temp.file(std::string("missing-folder/") + name);
    const GdiHandleCounts before = gdiHandleCounts();
    ImageWriter writer;
    ASSERT_EQ(writer.openSource(bmp.c_str()), 1);
    EXPECT_EQ(writer.writeFile(out.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    const GdiHandleCounts after = gdiHandleCounts();
    EXPECT_EQ(after.contexts, before.contexts);
    EXPECT_EQ(after.objects, before.objects);
    EXPECT_EQ(after.metafiles, before.metafiles);
  }
}

TEST_F(MetafileWriterTest, WritersReleaseEveryHandleTheyObtain) {
  const GdiHandleCounts before = gdiHandleCounts();
  const BmpPicture picture = smallPicture();
  // parseEmf and parseWmf throw on a malformed file, so these calls also check the output's
  // structure while the handle counts are compared.
  parseEmf(write(picture, "a.emf"));
  parseWmf(write(picture, "a.wmf"));
  const GdiHandleCounts after = gdiHandleCounts();
  EXPECT_EQ(after.contexts, before.contexts);
  EXPECT_EQ(after.objects, before.objects);
  EXPECT_EQ(after.metafiles, before.metafiles);
}
