/*
 * Checks renderLayoutToBmp by reading back the BMP file it writes. The fixture starts the drawing
 * kit around a fresh database for each test. Each test sets the global g_settings before
 * rendering. A small reader takes the size, bit count, compression and colours-used fields out of
 * the 54-byte header. SetUp resets the settings and starts the kit before it asks the services for
 * a database, and TearDown releases the database before it stops the kit.
 */
#include "drawingkit/db/OdDbDatabase.h"
#include "driver/ConversionSettings.h"
#include "driver/ConverterServices.h"
#include "driver/KitLifetime.h"
#include "driver/RenderLayout.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The fields the tests compare. Compression and coloursUsed start at 99, so a file that fails the
// header check is never taken as uncompressed.
struct BmpHeader {
  std::int32_t width = 0, height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 99, coloursUsed = 99;
  std::size_t fileSize = 0;
};

// Assembles four bytes at at..at+3, least significant first. For example, 0x20 0x03 0x00 0x00
// gives 800. Each byte goes through unsigned char so that bytes above 0x7F do not sign-extend. The
// caller keeps at+3 inside the string.
std::uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

BmpHeader readBmpHeader(const std::string& bytes) {
  BmpHeader h;
  // Input shorter than the 14-byte file header plus the 40-byte information header, or without the
  // "BM" signature, returns the defaults.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return h;
  h.width = static_cast<std::int32_t>(le32(bytes, 18));
  h.height = static_cast<std::int32_t>(le32(bytes, 22));
  // The bit count is a 16-bit field at offset 28. The mask keeps bytes 28 and 29 and drops the
  // compression field that follows.
  h.bitCount = static_cast<std::uint16_t>(le32(bytes, 28) & 0xFFFF);
  h.compression = le32(bytes, 30);
  h.coloursUsed = le32(bytes, 46);
  h.fileSize = bytes.size();
  return h;
}

class RenderPage : public ::testing::Test {
 protected:
  // Resetting first keeps values set by an earlier test out of this one.
  void SetUp() override {
    resetSettings();
    startDrawingKit(services);
    // newDatabase is called through the ExHostAppServices base of the services object.
    ExHostAppServices& host = services;
    database = host.newDatabase(true, 0);
  }
  void TearDown() override {
    // The database is released here, while the kit is still running.
    database = nullptr;
    stopDrawingKit();
  }
  OdStaticRxObject<ConverterServices> services;
  OdDbDatabasePtr database;
  TempTree tree;
};

}  // namespace

TEST_F(RenderPage, AlwaysATwentyFourBitBmpOfThePageSize) {
  struct Case {
    std::int32_t width, height, bitsPerPixel, layoutMode;
  };
  const Case cases[] = {
      {800, 600, 24, kLayoutActive},
      {33, 17, 1, kLayoutActive},  // the bits asked for do not change the rendering
      {64, 48, 8, kLayoutModel},
  };
  // Gives each case its own file name.
  int n = 0;
  for (const Case& c : cases) {
    // A file of its own each time: the BMP writer overwrites without truncating.
    const std::string name = "page" + std::to_string(n++) + ".bmp";
    g_settings.width = c.width;
    g_settings.height = c.height;
    g_settings.bitsPerPixel = c.bitsPerPixel;
    g_settings.layoutMode = c.layoutMode;
    const std::string path = tree.path(name);
    EXPECT_EQ(renderLayoutToBmp(database.get(), database->activeLayoutId(), path.c_str()), 0);
    const BmpHeader h = readBmpHeader(tree.read(name));
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);  // positive: bottom row first
    EXPECT_EQ(h.bitCount, 24);
    EXPECT_EQ(h.compression, 0u);
    // BMP rows are padded to a multiple of four bytes. Width 33 gives 99 bytes, and (99+3)/4*4 is
    // 100, so the expected file size is 54+100*17=1754. Width 800 gives 2400 bytes with no
    // padding.
    const std::size_t row = (static_cast<std::size_t>(c.width) * 3 + 3) / 4 * 4;
    EXPECT_EQ(h.fileSize, 54 + row * static_cast<std::size_t>(c.height));
  }
}

// The layer table id is not a layout. In the all-layouts mode it throws before anything is
// written, and in the active-layout mode the same id still renders.
TEST_F(RenderPage, AnIdThatIsNoLayoutFailsWithoutATemporaryFile) {
  g_settings.layoutMode = kLayoutsAll;
  const std::string path = tree.path("page.bmp");
  EXPECT_THROW(renderLayoutToBmp(database.get(), database->layerTableId(), path.c_str()),
               OdError_NotThatKindOfClass);
  EXPECT_FALSE(tree.exists("page.bmp"));
  // In the active-layout mode the id is not read.
  g_settings.layoutMode = kLayoutActive;
  g_settings.width = 10;
  g_settings.height = 10;
  EXPECT_EQ(renderLayoutToBmp(database.get(), database->layerTableId(), path.c_str()), 0);
  EXPECT_EQ(readBmpHeader(tree.read("page.bmp")).width, 10);
}

TEST_F(RenderPage, ThePageIsFilledWithTheBackgroundColour) {
  g_settings.width = 8;
  g_settings.height = 4;
  g_settings.background = 0xFF336699;  // the top byte is not part of the colour
  const std::string path = tree.path("page.bmp");
  // Renders with an empty object id and leaves the return value unchecked; the assertion on the
  // width below checks that a file was written.
  renderLayoutToBmp(database.get(), OdDbObjectId(), path.c_str());
  const std::string bytes = tree.read("page.bmp");
  ASSERT_EQ(readBmpHeader(bytes).width, 8);
  // Rows hold blue, green, red: 0x00BBGGRR 0x336699 is red 0x99, green 0x66, blue 0x33.
  EXPECT_EQ(static_cast<unsigned char>(bytes[54]), 0x33);
  EXPECT_EQ(static_cast<unsigned char>(bytes[55]), 0x66);
  EXPECT_EQ(static_cast<unsigned char>(bytes[56]), 0x99);
}
