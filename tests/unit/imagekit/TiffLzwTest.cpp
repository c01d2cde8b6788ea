// Our LZW strips decoded by libtiff: one page per case, a strip of one row each, written
// raw and read back through libtiff's own decoder.
#include "imagekit/codecs/TiffLzw.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using cximage::TiffLzwEncoder;

struct Case {
  std::string name;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"one byte", {7}});
  all.push_back({"two equal bytes", {0, 0}});
  all.push_back({"long run", std::vector<uint8_t>(200000, 0)});
  std::vector<uint8_t> pattern(50000);
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<uint8_t>((i % 24 < 3) ? 255 : i % 5);
  all.push_back({"repeating pattern", pattern});
  // Noise fills the table quickly: every length up to a little past the first full
  // table, so that the last code and the end code meet every width change and the reset.
  const std::vector<uint8_t> source = noise(4600, 1);
  for (size_t n = 2; n <= source.size(); ++n)
    all.push_back(
        {"noise " + std::to_string(n), std::vector<uint8_t>(source.begin(), source.begin() + n)});
  all.push_back({"long noise, many tables", noise(300000, 2)});
  // Runs of zeros of every length up to 300, each ended by another byte.
  std::vector<uint8_t> runs;
  for (size_t n = 1; n <= 300; ++n) {
    runs.insert(runs.end(), n, 0);
    runs.push_back(static_cast<uint8_t>(n % 2 ? 1 : 0x80));
  }
  all.push_back({"zero runs of every length", runs});
  // Noise that nearly fills the table, then a run: the table is started afresh at every
  // point along the run.
  for (size_t n = 3600; n <= 3900; n += 7) {
    std::vector<uint8_t> v = noise(n, 4);
    v.insert(v.end(), 3000, 0);
    v.insert(v.end(), {5, 0, 0, 0, 6});
    v.insert(v.end(), 70, 0);
    all.push_back({"noise " + std::to_string(n) + " then zeros", v});
  }
  return all;
}

TEST(TiffLzw, LibtiffDecodesEveryStripToTheBytesEncoded) {
  const std::vector<Case> all = cases();
  const std::string path = (std::filesystem::path(testing::TempDir()) / "lzw_cases.tif").string();
  {
    TIFF* tif = TIFFOpen(path.c_str(), "w8");
    ASSERT_NE(tif, nullptr);
    TiffLzwEncoder encoder;
    for (const Case& c : all) {
      const std::span<const uint8_t> packed = encoder.encode(c.data.data(), c.data.size());
      ASSERT_TRUE(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(c.data.size())));
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
      ASSERT_GE(TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(packed.data()),
                                  static_cast<tmsize_t>(packed.size())),
                0)
          << c.name;
      ASSERT_TRUE(TIFFWriteDirectory(tif)) << c.name;
    }
    TIFFClose(tif);
  }
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  for (size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    if (i > 0) {
      ASSERT_TRUE(TIFFReadDirectory(tif)) << c.name;
    }
    std::vector<uint8_t> back(c.data.size() + 16, 0xA5);
    const tmsize_t got =
        TIFFReadEncodedStrip(tif, 0, back.data(), static_cast<tmsize_t>(back.size()));
    ASSERT_EQ(got, static_cast<tmsize_t>(c.data.size())) << c.name;
    back.resize(c.data.size());
    ASSERT_EQ(back, c.data) << c.name;
  }
  EXPECT_FALSE(TIFFReadDirectory(tif));
  TIFFClose(tif);
  std::filesystem::remove(path);
}

// A strict reader, as some programs have: it decodes until the end code, so that code must
// come at the width the table has reached, and nothing may follow it but padding bits.
bool decodesStrictly(std::span<const uint8_t> in, const std::vector<uint8_t>& want) {
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096), first(4096);
  for (unsigned i = 0; i < 256; ++i) suffix[i] = first[i] = static_cast<uint8_t>(i);
  size_t bit = 0;
  auto read = [&](unsigned width, uint32_t& code) {
    if (bit + width > in.size() * 8) return false;
    code = 0;
    for (unsigned k = 0; k < width; ++k, ++bit)
      code = (code << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1);
    return true;
  };
  std::vector<uint8_t> out, text;
  auto spell = [&](uint32_t code) {
    text.clear();
    for (; code >= 258; code = prefix[code]) text.push_back(suffix[code]);
    text.push_back(static_cast<uint8_t>(code));
    out.insert(out.end(), text.rbegin(), text.rend());
  };
  unsigned width = 9;
  uint32_t next = 258, code = 0;
  int previous = -1;
  while (read(width, code)) {
    if (code == 256) {
      width = 9;
      next = 258;
      previous = -1;
      continue;
    }
    if (code == 257) return bit + 7 >= in.size() * 8 && out == want;
    if (previous < 0) {
      if (code > 255) return false;
      spell(code);
    } else {
      if (code > next || next >= 4096) return false;
      prefix[next] = static_cast<uint16_t>(previous);
      first[next] = first[previous];
      suffix[next] = code == next ? first[previous] : first[code];
      ++next;
      spell(code);
      if (next >= (1u << width) - 1 && width < 12) ++width;
    }
    previous = static_cast<int>(code);
  }
  return false;
}

TEST(TiffLzw, EveryStripEndsWithTheEndCodeAtItsWidth) {
  TiffLzwEncoder encoder;
  for (const Case& c : cases()) {
    const std::span<const uint8_t> packed = encoder.encode(c.data.data(), c.data.size());
    ASSERT_TRUE(decodesStrictly(packed, c.data)) << c.name;
  }
}

TEST(TiffLzw, RunsAndRepeatsCompressWell) {
  TiffLzwEncoder encoder;
  const std::vector<uint8_t> run(24000, 0);
  // A run of n bytes takes about sqrt(2n) codes.
  EXPECT_LT(encoder.encode(run.data(), run.size()).size(), 400u);
  const std::vector<uint8_t> random = noise(24000, 3);
  const size_t packed = encoder.encode(random.data(), random.size()).size();
  EXPECT_GT(packed, 24000u);
  EXPECT_LT(packed, 24000u * 3 / 2 + 16);
}

TEST(TiffLzw, HorizontalDifferenceKeepsTheFirstPixel) {
  const uint8_t row[] = {10, 20, 30, 11, 19, 35, 0, 255, 30};
  uint8_t out[9] = {};
  cximage::horizontalDifference(out, row, sizeof row, 3);
  const uint8_t want[] = {10, 20, 30, 1, 255, 5, 245, 236, 251};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9), std::vector<uint8_t>(want, want + 9));
  cximage::horizontalDifference(out, row, 2, 3);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 20);
}

}  // namespace
