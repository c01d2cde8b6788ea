/*
 * Builds a colour octree from the pixels of a packed DIB and turns its leaves into a palette.
 * processImage reads the header, groups runs of equal pixels and hands each run to addPixels.
 * addPixels either jumps in through a cached shortcut or walks from the root with addColor, then
 * calls reduceTree until the leaf count is back within leafLimit. createNode lists every new inner
 * node under its level in reducible, and reduceTree takes nodes from those lists. fillPalette
 * reads the leaf means through collectColors and merges them when fewer than 16 colours are
 * wanted.
 */
#include "imageout/OctreeQuantizer.h"

#include <cstring>
#include <new>

namespace {

uint32_t readU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t readI32(const uint8_t* p) { return int32_t(readU32(p)); }

uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// The leaf limit never drops below 16, so fillPalette has leaves to merge for small palettes.
// colorBits is compared as unsigned, so a negative value becomes 8 just as 8 or more does: -1
// gives 8, while 5 stays 5.
OctreeQuantizer::OctreeQuantizer(uint32_t outputColors, int32_t colorBits)
    : root(nullptr),
      leafCount(0),
      reducible{},
      leafLimit(outputColors >= 16 ? outputColors : 16),
      outputColors(outputColors),
      colorBits(uint32_t(colorBits) >= 8 ? 8 : colorBits) {}

OctreeQuantizer::~OctreeQuantizer() {
  if (root != nullptr) deleteTree(&root);
  delete[] skip;
}

// A node at depth colorBits is a leaf and counts toward leafCount. A shallower node goes to the
// head of its level's list, so the newest inner node of a level is the first one reduced.
OctreeNode* OctreeQuantizer::createNode(int32_t level, int32_t colorBits, uint32_t* leafCount,
                                        OctreeNode** reducible) {
  OctreeNode* node = new (std::nothrow) OctreeNode{};
  if (node == nullptr) return nullptr;
  if (level == colorBits) {
    node->isLeaf = 1;
    ++*leafCount;
  } else {
    node->next = reducible[level];
    reducible[level] = node;
  }
  return node;
}

OctreeNode* OctreeQuantizer::addColor(OctreeNode** slot, uint8_t red, uint8_t green, uint8_t blue,
                                      uint8_t alpha, int32_t colorBits, int32_t level,
                                      uint32_t* leafCount, OctreeNode** reducible, uint64_t count) {
  for (;;) {
    if (*slot == nullptr) {
      *slot = createNode(level, colorBits, leafCount, reducible);
      if (*slot == nullptr)
        return nullptr;  // out of memory: the pixels are dropped, the tree stays whole
    }
    OctreeNode* node = *slot;
    if (node->isLeaf) {
      node->pixelCount += count;
      node->redSum += uint64_t(red) * count;
      node->greenSum += uint64_t(green) * count;
      node->blueSum += uint64_t(blue) * count;
      node->alphaSum += uint64_t(alpha) * count;
      return node;
    }
    // The child slot comes from bit (7 - level) of each channel, with red worth 4, green 2 and
    // blue 1. At level 0, red 0x80, green 0x10 and blue 0xFF give 4 | 0 | 1 = 5.
    const unsigned mask = 0x80u >> level;
    const int index = ((red & mask) ? 4 : 0) | ((green & mask) ? 2 : 0) | ((blue & mask) ? 1 : 0);
    slot = &node->children[index];
    ++level;
  }
}

void OctreeQuantizer::reduceTree(int32_t colorBits, uint32_t* leafCount, OctreeNode** reducible) {
  // Steps up from the deepest inner level to the first one with a listed node. When even level 0
  // is empty, or colorBits is 0 so the level starts at -1, the test below returns with nothing
  // changed.
  int32_t level = colorBits - 1;
  while (level > 0 && reducible[level] == nullptr) --level;
  if (level < 0 || reducible[level] == nullptr) return;
  OctreeNode* node = reducible[level];
  reducible[level] = node->next;
  node->next = nullptr;

  uint64_t red = 0, green = 0, blue = 0, alpha = 0;
  uint32_t merged = 0;
  for (OctreeNode*& child : node->children) {
    if (child == nullptr) continue;
    node->pixelCount += child->pixelCount;
    red += child->redSum;
    green += child->greenSum;
    blue += child->blueSum;
    alpha += child->alphaSum;
    deleteTree(&child);
    ++merged;
  }
  // The node leaves its level's list and becomes one leaf holding its children's sums. With 17
  // leaves and three children merged, the count becomes 17 - 3 + 1 = 15.
  node->isLeaf = 1;
  node->redSum = red;
  node->greenSum = green;
  node->blueSum = blue;
  node->alphaSum = alpha;
  *leafCount = *leafCount - merged + 1;
}

void OctreeQuantizer::deleteTree(OctreeNode** slot) {
  OctreeNode* node = *slot;
  for (OctreeNode*& child : node->children)
    if (child != nullptr) deleteTree(&child);
  delete node;
  *slot = nullptr;
}

// Walks depth-first in child order 0 to 7, so entries follow the colour bit order of their paths.
// Each entry is a truncated mean: a red sum of 23 over 2 pixels gives 11.
void OctreeQuantizer::collectColors(const OctreeNode* node, uint8_t* palette, uint32_t& index,
                                    uint64_t* counts) {
  if (node == nullptr) return;
  if (node->isLeaf) {
    uint8_t* entry = palette + 4 * size_t(index);
    const uint64_t n = node->pixelCount;
    // A leaf always holds at least one pixel; the test only guards the division.
    entry[0] = uint8_t(n ? node->blueSum / n : 0);
    entry[1] = uint8_t(n ? node->greenSum / n : 0);
    entry[2] = uint8_t(n ? node->redSum / n : 0);
    entry[3] = uint8_t(n ? node->alphaSum / n : 0);
    if (counts != nullptr) counts[index] = n;
    ++index;
    return;
  }
  for (const OctreeNode* child : node->children) collectColors(child, palette, index, counts);
}

// Reads a colour-table index from a padded row. At 4 bits the high nibble comes first, at 1 bit
// the highest bit comes first, and any other depth gives 0.
uint8_t OctreeQuantizer::pixelIndex(int32_t x, int32_t y, int32_t bitsPerPixel, int64_t stride,
                                    const uint8_t* rows) {
  const uint8_t* row = rows + int64_t(y) * stride;
  switch (bitsPerPixel) {
    case 8: return row[x];
    case 4: {
      const uint8_t byte = row[x / 2];
      return (x % 2 == 0) ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
    }
    case 1: return uint8_t((row[x / 8] >> (7 - x % 8)) & 1);
    default: return 0;
  }
}

void OctreeQuantizer::addPixels(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                uint64_t count) {
  // The shortcut index is the top skipLevels bits of each channel. With colorBits 8, red 0xF0,
  // green 0x30 and blue 0x0A give (15 << 8) | (3 << 4) | 0 = 0xF30.
  const int32_t skipLevels = colorBits < kSkipLevels ? colorBits : kSkipLevels;
  const int shift = 8 - skipLevels;
  SkipEntry& entry = skip[uint32_t(red >> shift) << (2 * skipLevels) |
                          uint32_t(green >> shift) << skipLevels | uint32_t(blue >> shift)];

  OctreeNode** slot = &root;
  int32_t level = 0;
  // An entry counts only when it carries the current generation. A leaf entry takes the pixels at
  // once; an inner node hands addColor its child slot one level down.
  const bool known = entry.generation == generation;
  if (known) {
    OctreeNode* node = entry.node;
    if (node->isLeaf) {
      node->pixelCount += count;
      node->redSum += uint64_t(red) * count;
      node->greenSum += uint64_t(green) * count;
      node->blueSum += uint64_t(blue) * count;
      node->alphaSum += uint64_t(alpha) * count;
      return;
    }
    const unsigned mask = 0x80u >> entry.level;
    slot = &node->children[((red & mask) ? 4 : 0) | ((green & mask) ? 2 : 0) |
                           ((blue & mask) ? 1 : 0)];
    level = entry.level + 1;
  }

  addColor(slot, red, green, blue, alpha, colorBits, level, &leafCount, reducible, count);
  bool reduced = false;
  while (leafCount > leafLimit) {
    bool any = false;
    for (int32_t l = 0; l < colorBits && !any; ++l) any = reducible[l] != nullptr;
    if (!any) break;
    reduceTree(colorBits, &leafCount, reducible);
    reduced = true;
  }
  if (reduced) {
    ++generation;  // nodes were freed or merged: forget every shortcut
    return;
  }
  // After an add without reduction the colour's path exists, so the node at skipLevels, or a leaf
  // met earlier, is recorded. A null node, left by a failed allocation, is not recorded.
  if (!known) {
    // Remember the node on this colour's path at the skip level, or the leaf above it.
    OctreeNode* node = root;
    int32_t l = 0;
    while (node != nullptr && !node->isLeaf && l < skipLevels) {
      const unsigned mask = 0x80u >> l;
      node = node->children[((red & mask) ? 4 : 0) | ((green & mask) ? 2 : 0) |
                            ((blue & mask) ? 1 : 0)];
      ++l;
    }
    if (node != nullptr) {
      entry.generation = generation;
      entry.level = l;
      entry.node = node;
    }
  }
}

int32_t OctreeQuantizer::processImage(const uint8_t* dib) {
  if (dib == nullptr) return 0;
  const uint32_t headerSize = readU32(dib);
  const int32_t width = readI32(dib + 4);
  const int32_t height = readI32(dib + 8);
  const uint16_t bitsPerPixel = readU16(dib + 14);
  const uint32_t colorsUsed = readU32(dib + 32);
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) return 0;
  // A width or height of zero or less returns 1 with nothing added.
  if (width <= 0 || height <= 0) return 1;

  // Rows are padded to 4 bytes: 24 bits at width 3 give (72 + 31) / 32 * 4 = 12 bytes.
  const int64_t stride = ((int64_t(bitsPerPixel) * width + 31) / 32) * 4;
  const uint8_t* rows = dib + headerSize + 4 * uint64_t(colorsUsed);

  if (skip == nullptr) {
    // Allocated once, zero-filled and kept across images. Because generation starts at 1, the zero
    // stamps leave every entry unknown.
    skip = new (std::nothrow) SkipEntry[size_t(1) << (3 * kSkipLevels)]();
    if (skip == nullptr) return 1;  // no memory for the walk: nothing is added
  }

  // A pixel of the same colour as the one before it follows that pixel's path to an
  // existing leaf and cannot add a leaf, so a run of equal pixels is added in one walk.
  // The tree and the sums come out the same as pixel by pixel.
  if (bitsPerPixel == 24) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* p = rows + int64_t(y) * stride;
      const uint8_t* const end = p + 3 * int64_t(width);
      while (p < end) {
        const uint8_t* q = p + 3;
        while (q < end && q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) q += 3;
        // Pixels are stored blue, green, red, so p[2] is red, and these pixels go in with alpha 0.
        addPixels(p[2], p[1], p[0], 0, uint64_t(q - p) / 3);
        p = q;
      }
    }
  } else {
    // The colour table starts right after the 40-byte header. Its fourth byte goes in as alpha.
    const uint8_t* table = dib + 40;
    for (int32_t y = 0; y < height; ++y) {
      int32_t x = 0;
      while (x < width) {
        const uint8_t index = pixelIndex(x, y, bitsPerPixel, stride, rows);
        int32_t next = x + 1;
        while (next < width && pixelIndex(next, y, bitsPerPixel, stride, rows) == index) ++next;
        const uint8_t* entry = table + 4 * size_t(index);
        addPixels(entry[2], entry[1], entry[0], entry[3], uint64_t(next - x));
        x = next;
      }
    }
  }
  return 1;
}

void OctreeQuantizer::fillPalette(uint8_t* palette) const {
  if (palette == nullptr) return;
  if (outputColors >= 16) {
    uint32_t index = 0;
    collectColors(root, palette, index, nullptr);
    return;
  }
  // Fewer than 16 colours asked for: the tree keeps up to 16 leaves, which are merged
  // here in order into `outputColors` entries, each leaf weighted by its pixel count.
  uint8_t table[16 * 4] = {};
  uint64_t counts[16] = {};
  uint32_t index = 0;
  collectColors(root, table, index, counts);
  const uint32_t leaves = index;
  const uint32_t wanted = outputColors;
  // When there are no more leaves than wanted, only that many entries are written and the rest of
  // palette is left untouched.
  if (leaves <= wanted) {
    std::memcpy(palette, table, 4 * size_t(leaves));
    return;
  }
  if (wanted == 0) return;
  for (uint32_t c = 0; c < wanted; ++c) {
    // Leaves are split into consecutive groups. 10 leaves into 4 colours give bounds 0, 2, 5, 7
    // and 10, which makes groups of 2, 3, 2 and 3.
    const uint32_t first = c * leaves / wanted;
    const uint32_t end = (c + 1) * leaves / wanted;
    uint64_t sums[4] = {};
    uint64_t weight = 0;
    for (uint32_t i = first; i < end; ++i) {
      // Each leaf's truncated mean is weighted by its pixel count.
      for (int k = 0; k < 4; ++k) sums[k] += uint64_t(table[4 * i + k]) * counts[i];
      weight += counts[i];
    }
    for (int k = 0; k < 4; ++k) palette[4 * c + k] = uint8_t(weight ? sums[k] / weight : 0);
  }
}
