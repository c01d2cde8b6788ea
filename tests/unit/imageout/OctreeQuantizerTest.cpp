#include "imageout/OctreeQuantizer.h"

#include "TestImages.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using testimg::Rgb;

namespace {

constexpr uint8_t kUnwritten = 0xA5;

// Runs the quantizer over `dib` and returns the palette buffer of `outputColors` entries
// (at least one), pre-filled with a marker so that unwritten bytes show.
std::vector<uint8_t> paletteOf(uint32_t outputColors, int32_t colorBits,
                               const std::vector<std::vector<uint8_t>>& dibs) {
  OctreeQuantizer q(outputColors, colorBits);
  for (const auto& dib : dibs) EXPECT_EQ(q.processImage(dib.data()), 1);
  std::vector<uint8_t> palette(4 * std::max<uint32_t>(outputColors, 16), kUnwritten);
  q.fillPalette(palette.data());
  return palette;
}

using Entry = std::array<uint8_t, 4>;  // blue, green, red, alpha

Entry entryAt(const std::vector<uint8_t>& palette, size_t i) {
  return {palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], palette[4 * i + 3]};
}

Entry grey(uint8_t v) { return {v, v, v, 0}; }

// Checks that the palette holds exactly `entries` followed by unwritten bytes.
void expectPalette(const std::vector<uint8_t>& palette, const std::vector<Entry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i)
    EXPECT_EQ(entryAt(palette, i), entries[i]) << "entry " << i;
  for (size_t b = 4 * entries.size(); b < palette.size(); ++b)
    ASSERT_EQ(palette[b], kUnwritten) << "byte " << b << " written";
}

std::vector<Rgb> greys(const std::vector<int>& levels) {
  std::vector<Rgb> out;
  for (int v : levels) out.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
  return out;
}

struct PaletteCase {
  const char* name;
  uint32_t outputColors;
  int32_t colorBits;
  std::vector<Rgb> pixels;
  std::vector<Entry> expected;
};

class OctreePalette : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(OctreePalette, WritesExactEntries) {
  const PaletteCase& c = GetParam();
  expectPalette(paletteOf(c.outputColors, c.colorBits, {testimg::dib24Row(c.pixels)}), c.expected);
}

std::vector<Rgb> seventeenGreys() {
  std::vector<int> v;
  for (int i = 0; i <= 240; i += 15) v.push_back(i);
  return greys(v);
}

std::vector<Entry> seventeenGreysMerged() {
  std::vector<Entry> e{grey(7)};
  for (int i = 30; i <= 240; i += 15) e.push_back(grey(uint8_t(i)));
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OctreePalette,
    ::testing::Values(
        PaletteCase{
            "OneColour16", 16, 8, std::vector<Rgb>(5, Rgb{200, 100, 50}), {{50, 100, 200, 0}}},
        PaletteCase{
            "OneColour256", 256, 7, std::vector<Rgb>(5, Rgb{200, 100, 50}), {{50, 100, 200, 0}}},
        PaletteCase{"SevenBitsShareLeaf", 256, 7, {{10, 20, 30}, {11, 20, 30}}, {{30, 20, 10, 0}}},
        PaletteCase{"OrderByTreeNotByAppearance",
                    16,
                    8,
                    {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}},
                    {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}}},
        PaletteCase{"SeventeenthLeafPrunes", 16, 8, seventeenGreys(), seventeenGreysMerged()},
        PaletteCase{"FewerThan16Merged",
                    4,
                    8,
                    greys({0, 50, 100, 100, 100, 150, 200, 250}),
                    {grey(0), grey(87), grey(150), grey(225)}},
        PaletteCase{"FewLeavesCopied",
                    8,
                    8,
                    {{1, 2, 3}, {200, 0, 0}, {0, 0, 200}},
                    {{3, 2, 1, 0}, {200, 0, 0, 0}, {0, 0, 200, 0}}},
        PaletteCase{"ZeroOutputColours", 0, 8, greys({0, 50, 100, 150}), {}},
        PaletteCase{
            "ZeroBitsMeansAll", 16, 0, greys({0, 50, 100, 100, 100, 150, 200, 250}), {grey(118)}},
        PaletteCase{"NegativeBitsMeanEight",
                    16,
                    -1,
                    {{255, 0, 0}, {254, 0, 0}},
                    {{0, 0, 254, 0}, {0, 0, 255, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OctreeQuantizer, ConstructorClampsBitsAndLimit) {
  struct Case {
    uint32_t colors;
    int32_t bits;
    uint32_t limit;
    int32_t storedBits;
  };
  for (const Case& c : {Case{10, 9, 16, 8}, Case{10, -1, 16, 8}, Case{256, 7, 256, 7},
                        Case{0, 8, 16, 8}, Case{16, 0, 16, 0}, Case{300, 8, 300, 8}}) {
    OctreeQuantizer q(c.colors, c.bits);
    EXPECT_EQ(q.limit(), c.limit) << c.colors;
    EXPECT_EQ(q.bits(), c.storedBits) << c.bits;
    EXPECT_EQ(q.leaves(), 0u);
  }
}

TEST(OctreeQuantizer, EmptyOrUnsupportedImagesAddNothing) {
  struct Case {
    int width, height, bits;
    int32_t result;
  };
  for (const Case& c : {Case{0, 4, 24, 1}, Case{4, 0, 24, 1}, Case{-3, 4, 24, 1}, Case{4, -2, 8, 1},
                        Case{4, 4, 16, 0}, Case{4, 4, 32, 0}, Case{4, 4, 2, 0}, Case{4, 4, 0, 0}}) {
    // A buffer large enough for any of the cases, header fields patched in.
    std::vector<uint8_t> dib = testimg::dib24(4, 4, [](int, int) { return Rgb{9, 9, 9}; });
    dib.resize(dib.size() + 1024, 9);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) dib[at + i] = uint8_t(v >> (8 * i));
    };
    put(4, uint32_t(c.width));
    put(8, uint32_t(c.height));
    dib[14] = uint8_t(c.bits);
    OctreeQuantizer q(16, 8);
    EXPECT_EQ(q.processImage(dib.data()), c.result) << c.width << "x" << c.height << "@" << c.bits;
    EXPECT_EQ(q.leaves(), 0u);
    std::vector<uint8_t> palette(64, kUnwritten);
    q.fillPalette(palette.data());
    expectPalette(palette, {});
  }
}

TEST(OctreeQuantizer, RowPaddingIsSkipped) {
  // Width 3 at 24 bits leaves 3 padding bytes per row; fill them with a colour that must
  // not appear in the palette.
  std::vector<uint8_t> dib = testimg::dib24(3, 2, [](int x, int) { return Rgb{uint8_t(x), 0, 0}; });
  for (int row = 0; row < 2; ++row)
    for (int k = 9; k < 12; ++k) dib[40 + 12 * row + k] = 0xEE;
  expectPalette(paletteOf(16, 8, {dib}), {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 2, 0}});
}

TEST(OctreeQuantizer, PaletteImagesReadIndicesAndAlpha) {
  // 4 bits: the byte 0x3A gives index 3 for the even pixel and 10 for the odd one.
  std::vector<uint8_t> table(16 * 4, 0);
  const Entry e3{10, 20, 30, 40}, e10{200, 100, 50, 8};
  std::copy(e3.begin(), e3.end(), table.begin() + 12);
  std::copy(e10.begin(), e10.end(), table.begin() + 40);
  expectPalette(paletteOf(16, 8, {testimg::dibPalette(4, 2, table, {{0x3A}})}), {e3, e10});

  // 1 bit: the byte 0x80 gives index 1 for the first pixel and 0 for the other seven; one
  // output colour merges the two leaves weighted by their counts: 240 / 8 = 30.
  const std::vector<uint8_t> mono{0, 0, 0, 0, 240, 240, 240, 16};
  expectPalette(paletteOf(1, 8, {testimg::dibPalette(1, 8, mono, {{0x80}})}), {{30, 30, 30, 2}});

  // 8 bits: each byte is the index.
  std::vector<uint8_t> table8(256 * 4, 0);
  table8[4 * 7 + 2] = 99;  // entry 7: red 99
  expectPalette(paletteOf(256, 7, {testimg::dibPalette(8, 3, table8, {{7, 7, 7}})}),
                {{0, 0, 99, 0}});
}

TEST(OctreeQuantizer, TwoImagesFeedOneTree) {
  const auto a = testimg::dib24Row({{255, 0, 0}});
  const auto b = testimg::dib24Row({{0, 0, 255}, {255, 0, 0}});
  expectPalette(paletteOf(16, 8, {a, b}), {{255, 0, 0, 0}, {0, 0, 255, 0}});
}

TEST(OctreeQuantizer, ManyColoursStayWithinLimitAndFillPaletteRepeats) {
  // 4096 distinct colours: the tree is pruned back to its limit after every pixel.
  const auto dib = testimg::dib24(64, 64, [](int x, int y) {
    return Rgb{uint8_t(x * 4), uint8_t(y * 4), uint8_t((x * 7 + y * 13) & 0xFF)};
  });
  for (uint32_t colors : {16u, 256u}) {
    OctreeQuantizer q(colors, colors == 16 ? 8 : 7);
    ASSERT_EQ(q.processImage(dib.data()), 1);
    EXPECT_LE(q.leaves(), colors);
    EXPECT_GT(q.leaves(), colors / 2);
    std::vector<uint8_t> first(4 * colors, kUnwritten), second(4 * colors, kUnwritten);
    q.fillPalette(first.data());
    q.fillPalette(second.data());
    EXPECT_EQ(first, second);
  }
}

TEST(OctreeQuantizer, HugePageOfOneColourKeepsItsMean) {
  // 17.6 million pixels in one leaf: more than 32-bit sums of 255 can hold. A 1-bit DIB
  // keeps the fixture small (2.2 MB).
  const int width = 8000, height = 2200;
  const std::vector<uint8_t> table{255, 255, 255, 0, 0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width / 8, 0x00));
  const auto dib = testimg::dibPalette(1, width, table, rows);
  for (auto [colors, bits] : {std::pair{16u, 8}, std::pair{256u, 7}, std::pair{4u, 8}}) {
    expectPalette(paletteOf(colors, bits, {dib}), {{255, 255, 255, 0}});
  }
  // With one black pixel the merge of a small palette weights the white leaf by its full
  // count, so the mean stays white.
  rows[0][0] = 0x80;
  expectPalette(paletteOf(1, 8, {testimg::dibPalette(1, width, table, rows)}),
                {{254, 254, 254, 0}});
}

}  // namespace

namespace {

// A plain octree, one pixel at a time, with no shortcuts: the palette that the quantizer's
// runs and path table must reproduce.
class ReferenceOctree {
 public:
  ReferenceOctree(uint32_t colors, int bits)
      : m_colors(colors), m_bits(bits), m_limit(colors < 16 ? 16 : colors) {}
  ~ReferenceOctree() { drop(m_root); }

  void add(Rgb c) {
    Node** slot = &m_root;
    for (int level = 0;; ++level) {
      if (*slot == nullptr) {
        *slot = new Node{};
        if (level == m_bits) {
          (*slot)->leaf = true;
          ++m_leaves;
        } else {
          (*slot)->next = m_lists[level];
          m_lists[level] = *slot;
        }
      }
      Node* n = *slot;
      if (n->leaf) {
        n->count += 1;
        n->sum[0] += c.b;
        n->sum[1] += c.g;
        n->sum[2] += c.r;
        break;
      }
      const int m = 0x80 >> level;
      slot = &n->kids[((c.r & m) ? 4 : 0) + ((c.g & m) ? 2 : 0) + ((c.b & m) ? 1 : 0)];
    }
    while (m_leaves > m_limit) {
      int level = m_bits - 1;
      while (level > 0 && m_lists[level] == nullptr) --level;
      Node* n = m_lists[level];
      m_lists[level] = n->next;
      uint32_t k = 0;
      for (Node*& kid : n->kids) {
        if (kid == nullptr) continue;
        n->count += kid->count;
        for (int i = 0; i < 3; ++i) n->sum[i] += kid->sum[i];
        delete kid;
        kid = nullptr;
        ++k;
      }
      n->leaf = true;
      m_leaves = m_leaves - k + 1;
    }
  }

  std::vector<Entry> palette() const {
    std::vector<Entry> out;
    walk(m_root, out);
    return out;
  }

 private:
  struct Node {
    bool leaf = false;
    uint64_t count = 0;
    uint64_t sum[3] = {};
    Node* kids[8] = {};
    Node* next = nullptr;
  };

  static void drop(Node* n) {
    if (n == nullptr) return;
    for (Node* kid : n->kids) drop(kid);
    delete n;
  }

  static void walk(const Node* n, std::vector<Entry>& out) {
    if (n == nullptr) return;
    if (n->leaf) {
      out.push_back({uint8_t(n->sum[0] / n->count), uint8_t(n->sum[1] / n->count),
                     uint8_t(n->sum[2] / n->count), 0});
      return;
    }
    for (const Node* kid : n->kids) walk(kid, out);
  }

  uint32_t m_colors;
  int m_bits;
  uint32_t m_limit;
  uint32_t m_leaves = 0;
  Node* m_root = nullptr;
  Node* m_lists[9] = {};
};

TEST(OctreeQuantizer, MatchesPlainPixelByPixelTree) {
  // Pictures with runs, repeats and many colours, so that reductions happen all along.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<std::function<Rgb(int, int)>> pictures = {
      [&](int, int) {
        return Rgb{uint8_t(next()), uint8_t(next()), uint8_t(next())};
      },
      [&](int x, int y) {
        const uint32_t n = next();
        return (n % 7 == 0)
                   ? Rgb{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)}
                   : Rgb{uint8_t(x / 8 * 16), uint8_t(y / 5 * 20), uint8_t((x + y) / 16 * 32)};
      },
      [&](int x, int y) {
        return Rgb{uint8_t(x * 3 + (next() & 7)), uint8_t(y * 5), uint8_t(x ^ y)};
      },
  };
  for (size_t i = 0; i < pictures.size(); ++i) {
    // Fix the pixels first, then feed both trees the same storage order.
    std::vector<Rgb> pixels;
    const int width = 83, height = 61;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(pictures[i](x, y));
    const auto dib =
        testimg::dib24(width, height, [&](int x, int y) { return pixels[size_t(y) * width + x]; });
    for (auto [colors, bits] : {std::pair{16u, 8}, std::pair{256u, 7}, std::pair{64u, 5}}) {
      SCOPED_TRACE(::testing::Message() << "picture " << i << " colours " << colors);
      ReferenceOctree ref(colors, bits);
      for (int y = height - 1; y >= 0; --y)  // storage order: bottom row first
        for (int x = 0; x < width; ++x) ref.add(pixels[size_t(y) * width + x]);
      const std::vector<Entry> expected = ref.palette();
      ASSERT_LE(expected.size(), colors);
      ASSERT_GT(expected.size(), 4u);
      expectPalette(paletteOf(colors, bits, {dib}), expected);
    }
  }
}

}  // namespace
