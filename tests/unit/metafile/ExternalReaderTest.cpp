// The written metafiles opened by independent readers from Debian: libwmf's wmf2gd
// renders the WMF to PNG, emf2svg converts the EMF to SVG with the image embedded as PNG.
// Each test is skipped, with the reason, when its reader is not installed
// (scripts/install-deps.sh installs both).
#include "MetafileFiles.h"

#include "imageout/ImageWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

using namespace metafile_test;

namespace {

bool onPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : folder) / tool;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, top row first
  std::uint32_t rgb(int x, int y) const {
    const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
  }
};

bool decodePng(const Bytes& png, Rgba& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = int(image.width);
  out.height = int(image.height);
  out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

Bytes decodeBase64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  Bytes out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    buffer = buffer << 6 | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  return out;
}

// 40 x 30: a yellow 10 x 10 block at the top left, the rest blue on the left half and green
// on the right half, with a diagonal of magenta pixels to catch flips and shifts.
std::uint32_t pictureColour(int x, int y) {
  if (x == y) return 0xFF00FF;
  if (x < 10 && y < 10) return 0xFFFF00;
  return x < 20 ? 0x0000FF : 0x00FF00;
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return most;
}

class ExternalReaderTest : public ::testing::Test {
 protected:
  std::string writeMetafile(const std::string& name) {
    const BmpPicture picture = makeRgbPicture(40, 30, pictureColour);
    const std::string bmp = m_temp.file("page.bmp");
    writeFile(bmp, picture.file());
    ImageWriter writer;
    EXPECT_EQ(writer.openSource(bmp.c_str()), 1);
    writer.setBackground(0x0000FF);  // red
    const std::string out = m_temp.file(name);
    writer.writeFile(out.c_str());
    return out;
  }

  TempFolder m_temp;
};

}  // namespace

TEST_F(ExternalReaderTest, LibwmfRendersTheImage) {
  if (!onPath("wmf2gd")) GTEST_SKIP() << "wmf2gd (Debian package libwmf-bin) is not installed";
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::filesystem::exists(font))
    GTEST_SKIP() << "libwmf needs a font; " << font << " is missing";
  // libwmf refuses to start without its standard fonts; the metafile draws no text, so
  // any font file will do for all of them.
  std::string fontmap;
  for (const char* name :
       {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic", "Helvetica",
        "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique", "Courier",
        "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique", "Symbol"})
    fontmap += std::string("/") + name + " (" + font + ") ;\n";
  const std::string fontmapPath = m_temp.file("Fontmap");
  writeFile(fontmapPath, Bytes(fontmap.begin(), fontmap.end()));

  const std::string wmf = writeMetafile("page.wmf");
  const std::string png = m_temp.file("page.png");
  ASSERT_EQ(run("wmf2gd --wmf-gs-fontmap=" + quoted(fontmapPath) + " -t png -o " + quoted(png) +
                " " + quoted(wmf)),
            0);
  Rgba rendered;
  ASSERT_TRUE(decodePng(readFile(png), rendered));
  // Drawn at the image's size (the reader may add the rectangle's last column and row and
  // resample the image to that size), so probes sit well inside each area.
  ASSERT_GE(rendered.width, 40);
  ASSERT_GE(rendered.height, 30);
  ASSERT_LE(rendered.width, 41);
  ASSERT_LE(rendered.height, 31);
  struct Probe {
    int x;
    int y;
  };
  const Probe probes[] = {{7, 2},   {2, 7},   {4, 1},               // yellow block, top left
                          {15, 5},  {5, 20},  {12, 27}, {17, 24},   // blue left half
                          {30, 10}, {35, 25}, {25, 3},  {38, 18}};  // green right half
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << "probe " << p.x << "," << p.y);
    EXPECT_LE(channelDistance(rendered.rgb(p.x, p.y), pictureColour(p.x, p.y)), 16);
  }
}

TEST_F(ExternalReaderTest, Emf2svgFindsRedRectangleAndTheImage) {
  if (!onPath("emf2svg-conv"))
    GTEST_SKIP() << "emf2svg-conv (Debian package emf2svg) is not installed";
  const std::string emf = writeMetafile("page.emf");
  const std::string svgPath = m_temp.file("page.svg");
  ASSERT_EQ(run("emf2svg-conv -i " + quoted(emf) + " -o " + quoted(svgPath)), 0);
  const Bytes svgBytes = readFile(svgPath);
  const std::string svg(svgBytes.begin(), svgBytes.end());

  // The background rectangle, filled and outlined in red, at the origin.
  std::smatch rect;
  ASSERT_TRUE(std::regex_search(svg, rect, std::regex(R"(<rect x="0(\.0+)?" y="0(\.0+)?"[^>]*>)")))
      << svg;
  EXPECT_NE(rect.str().find(R"(fill="#FF0000")"), std::string::npos) << rect.str();
  EXPECT_NE(rect.str().find(R"(stroke="#FF0000")"), std::string::npos) << rect.str();

  // The image after it, at the origin, 40 x 30, pixel for pixel.
  std::smatch image;
  ASSERT_TRUE(std::regex_search(
      svg, image,
      std::regex(
          R"re(<image width="40(\.0+)?" height="30(\.0+)?" x="0(\.0+)?" y="0(\.0+)?" xlink:href="data:image/png;base64,([^"]+)")re")))
      << svg;
  EXPECT_LT(std::size_t(rect.position()), std::size_t(image.position()));
  Rgba decoded;
  ASSERT_TRUE(decodePng(decodeBase64(image[5].str()), decoded));
  ASSERT_EQ(decoded.width, 40);
  ASSERT_EQ(decoded.height, 30);
  int wrong = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      if (decoded.rgb(x, y) != pictureColour(x, y)) ++wrong;
  EXPECT_EQ(wrong, 0);
}
