/*
 * Checks multi-page TIFF output, read back with the fixture's readTiff. setPagesFile names the
 * file, each addPage call turns one BMP into the next page, and closePages or the destructor
 * finishes the file. The writer keeps state across these calls: the stored name, the number of
 * pages written so far, and the compression, depth and resolution settings that every page uses.
 * setPagesFile must come before addPage. A call after closePages starts a new file under the same
 * name.
 */
#include "imageout/ImageWriter.h"

#include "TestImages.h"
#include "WriterFixture.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace testimg;

namespace {

using MultiPage = WriterTest;

// Cycles four colours by page index modulo 4, so page 5 gets index 1, blue.
Rgb solid(int page) {
  static const Rgb colours[] = {{255, 0, 0}, {0, 0, 255}, {0, 160, 0}, {90, 90, 90}};
  return colours[page % 4];
}

// A page picture: white with a block of the page's colour; each page has its own size.
std::function<Rgb(int, int)> pagePicture(int page) {
  // The block covers x < 6 and y < 4, so the probe at (0,0) finds the page colour and (9,6) finds
  // white for every size used here.
  return [page](int x, int y) { return (x < 6 && y < 4) ? solid(page) : kWhite; };
}

// Widths 10, 11 and 12 tell the pages apart, so a page written twice or in the wrong order fails
// the width check.
TEST_F(MultiPage, PagesAreNumberedAndNamed) {
  ImageWriter w;
  w.setCompression(kCompressionLzw);
  w.setXDpi(200);
  w.setPagesFile(path("pages.tif").c_str());
  EXPECT_EQ(std::string(w.getPagesPath()), path("pages.tif"));
  for (int n = 0; n < 3; ++n) {
    const auto src = bmp("p" + std::to_string(n) + ".bmp", 10 + n, 7, pagePicture(n));
    // addPage returns 1 for each accepted page.
    EXPECT_EQ(w.addPage(src.c_str()), 1);
  }
  EXPECT_EQ(w.closePages(), 1);

  const auto pages = readTiff(path("pages.tif"));
  ASSERT_EQ(pages.size(), 3u);
  for (int n = 0; n < 3; ++n) {
    const TiffPage& p = pages[size_t(n)];
    SCOPED_TRACE(n);
    EXPECT_EQ(p.width, uint32_t(10 + n));
    EXPECT_EQ(p.subfileType, uint32_t(FILETYPE_PAGE));
    ASSERT_TRUE(p.hasPageNumber);
    EXPECT_EQ(p.pageNumber, n + 1);
    // The total stored on each page is the count written so far, not the final 3: page 1 says 1 of
    // 1, page 2 says 2 of 2.
    EXPECT_EQ(p.pageTotal, n + 1);
    EXPECT_EQ(p.pageName, "Page " + std::to_string(n + 1));
    EXPECT_EQ(p.compression, COMPRESSION_LZW);
    EXPECT_FLOAT_EQ(p.xResolution, 200.0f);
    // Only the X resolution was set, and the Y resolution read back is 96.
    EXPECT_FLOAT_EQ(p.yResolution, 96.0f);
    EXPECT_EQ(p.at(0, 0), solid(n));
    EXPECT_EQ(p.at(9, 6), kWhite);
  }
}

TEST_F(MultiPage, BadBmpBetweenGoodOnesIsSkipped) {
  {
    // The file has the BMP signature but no valid header behind it.
    std::ofstream out(path("bad.bmp"), std::ios::binary);
    out << "BM not really";
  }
  ImageWriter w;
  w.setPagesFile(path("pages.tif").c_str());
  EXPECT_EQ(w.addPage(bmp("a.bmp", 8, 5, pagePicture(0)).c_str()), 1);
  // A source that is broken or missing still returns 1 but adds no page.
  EXPECT_EQ(w.addPage(path("bad.bmp").c_str()), 1);
  EXPECT_EQ(w.addPage(path("missing.bmp").c_str()), 1);
  EXPECT_EQ(w.addPage(bmp("b.bmp", 9, 5, pagePicture(1)).c_str()), 1);
  w.closePages();

  const auto pages = readTiff(path("pages.tif"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].at(0, 0), solid(0));
  EXPECT_EQ(pages[1].at(0, 0), solid(1));
  EXPECT_EQ(pages[1].width, 9u);
  // Numbering counts written pages only, so the fourth call produces page 2.
  EXPECT_EQ(pages[1].pageNumber, 2);
  EXPECT_EQ(pages[1].pageName, "Page 2");
}

TEST_F(MultiPage, FirstPageTruncatesEvenWhenItFails) {
  {
    // A 5000-byte file is already there, so the test can see whether it gets truncated.
    std::ofstream out(path("pages.tif"), std::ios::binary);
    out << std::string(5000, 'x');
  }
  ImageWriter w;
  w.setPagesFile(path("pages.tif").c_str());
  EXPECT_EQ(w.addPage(path("missing.bmp").c_str()), 1);
  w.closePages();
  ASSERT_TRUE(exists("pages.tif"));
  // The first addPage empties the file even though its source is missing, and closing writes no
  // header.
  EXPECT_EQ(std::filesystem::file_size(dir / "pages.tif"), 0u);
}

TEST_F(MultiPage, NoPageNoFile) {
  ImageWriter w;
  const auto src = drawingBmp();
  // No pages name yet, or no BMP path: refused, nothing created.
  EXPECT_EQ(w.addPage(src.c_str()), 0);
  w.setPagesFile(path("pages.tif").c_str());
  EXPECT_EQ(w.addPage(nullptr), 0);
  w.setPagesFile(nullptr);  // keeps the name
  EXPECT_EQ(std::string(w.getPagesPath()), path("pages.tif"));
  // Closing with no page written still returns 1.
  EXPECT_EQ(w.closePages(), 1);
  EXPECT_FALSE(exists("pages.tif"));

  // A folder that does not exist: every page is accepted and none is written.
  ImageWriter v;
  v.setPagesFile(path("nofolder/pages.tif").c_str());
  EXPECT_EQ(v.addPage(src.c_str()), 1);
  EXPECT_EQ(v.addPage(src.c_str()), 1);
  EXPECT_EQ(v.closePages(), 1);
  // The writer does not create the missing folder.
  EXPECT_FALSE(exists("nofolder"));
}

TEST_F(MultiPage, TooLongPagesNameIsRefused) {
  ImageWriter w;
  w.setPagesFile(path("pages.tif").c_str());
  // A name longer than the writer accepts clears the earlier valid name instead of keeping it.
  w.setPagesFile(path(std::string(300, 'p') + ".tif").c_str());
  EXPECT_STREQ(w.getPagesPath(), "");
  // With the name cleared, addPage is refused as if no name had ever been set.
  EXPECT_EQ(w.addPage(drawingBmp().c_str()), 0);
  w.closePages();
  EXPECT_FALSE(exists("pages.tif"));
}

TEST_F(MultiPage, DestructorCompletesTheFile) {
  {
    ImageWriter w;
    w.setCompression(kCompressionPackBits);
    w.setPagesFile(path("pages.tif").c_str());
    w.addPage(bmp("a.bmp", 8, 5, pagePicture(0)).c_str());
    w.addPage(bmp("b.bmp", 8, 5, pagePicture(1)).c_str());
  }
  const auto pages = readTiff(path("pages.tif"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].pageNumber, 2);
  EXPECT_EQ(pages[1].at(0, 0), solid(1));
}

TEST_F(MultiPage, AddAfterCloseStartsAgain) {
  ImageWriter w;
  w.setPagesFile(path("pages.tif").c_str());
  w.addPage(bmp("a.bmp", 8, 5, pagePicture(0)).c_str());
  w.addPage(bmp("b.bmp", 8, 5, pagePicture(1)).c_str());
  w.closePages();
  ASSERT_EQ(readTiff(path("pages.tif")).size(), 2u);
  // The file from the first close is overwritten, and numbering restarts at 1.
  w.addPage(bmp("c.bmp", 8, 5, pagePicture(2)).c_str());
  w.closePages();
  const auto pages = readTiff(path("pages.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].pageNumber, 1);
  EXPECT_EQ(pages[0].pageName, "Page 1");
  EXPECT_EQ(pages[0].at(0, 0), solid(2));
}

// At 4 bits each page builds its palette from its own pixels, so the blue page's entry 0 is blue,
// not red from page 1.
TEST_F(MultiPage, EveryPageHasItsOwnPalette) {
  ImageWriter w;
  w.setBitsPerPixel(4);
  w.setPagesFile(path("pages.tif").c_str());
  w.addPage(bmp("a.bmp", 8, 5, pagePicture(0)).c_str());
  w.addPage(bmp("b.bmp", 8, 5, pagePicture(1)).c_str());
  w.closePages();
  const auto pages = readTiff(path("pages.tif"));
  ASSERT_EQ(pages.size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    const TiffPage& p = pages[n];
    SCOPED_TRACE(n);
    EXPECT_EQ(p.bitsPerSample, 4);
    EXPECT_EQ(p.photometric, PHOTOMETRIC_PALETTE);
    ASSERT_EQ(p.red.size(), 16u);
    // Page 1: red then white; page 2: blue then white (octree order), rest black.
    const Rgb first = solid(int(n));
    // TIFF palettes hold 16-bit values, and multiplying by 257 maps 255 to 65535 and 160 to 41120.
    EXPECT_EQ(p.red[0], first.r * 257);
    EXPECT_EQ(p.green[0], first.g * 257);
    EXPECT_EQ(p.blue[0], first.b * 257);
    EXPECT_EQ(p.red[1] & p.green[1] & p.blue[1], 0xFFFF);
    for (size_t i = 2; i < 16; ++i) EXPECT_EQ(p.red[i] | p.green[i] | p.blue[i], 0) << i;
    EXPECT_EQ(p.at(0, 0), first);
  }
}

TEST_F(MultiPage, CompressionAppliesToEveryPage) {
  struct Case {
    int32_t compression, bits, gray;
    uint16_t bitsPerSample, samples, photometric, tiffCompression;
    // bitsAfter is the depth the writer reports once the first page has been written, and it can
    // differ from the depth that was set.
    int32_t bitsAfter;
  };
  for (Case c :
       {Case{kCompressionJpeg, 24, 1, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, 8},
        Case{kCompressionGroup4, 8, 0, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 1},
        Case{kCompressionNone, 8, 0, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 8}}) {
    SCOPED_TRACE(c.compression);
    ImageWriter w;
    w.setCompression(uint32_t(c.compression));
    w.setBitsPerPixel(c.bits);
    w.setGrayscale(c.gray);
    w.setPagesFile(path("pages.tif").c_str());
    w.addPage(drawingBmp("a.bmp").c_str());
    EXPECT_EQ(w.getBitsPerPixel(), c.bitsAfter);
    // The second page has a different size and content, to check that the settings from the first
    // page still apply.
    w.addPage(bmp("b.bmp", 30, 20, pagePicture(1)).c_str());
    w.closePages();
    const auto pages = readTiff(path("pages.tif"));
    ASSERT_EQ(pages.size(), 2u);
    for (const TiffPage& p : pages) {
      EXPECT_EQ(p.bitsPerSample, c.bitsPerSample);
      EXPECT_EQ(p.samplesPerPixel, c.samples);
      EXPECT_EQ(p.photometric, c.photometric);
      EXPECT_EQ(p.compression, c.tiffCompression);
      EXPECT_EQ(p.subfileType, uint32_t(FILETYPE_PAGE));
    }
    // Far from the block the second page is white in every mode.
    for (int v : {pages[1].at(25, 15).r, pages[1].at(25, 15).g, pages[1].at(25, 15).b})
      EXPECT_NEAR(v, 255, 10);
  }
}

}  // namespace
