// Octree colour quantizer: chooses the palette for a 4- or 8-bit reduction.
#pragma once

#include <cstdint>

// One node of the colour octree. Leaves carry the pixel count and the colour sums of the
// pixels sorted into them; inner nodes keep zeros there. The sums are 64 bits wide so
// that the means stay exact however many pixels one leaf receives.
struct OctreeNode {
  int32_t isLeaf;
  uint64_t pixelCount;
  uint64_t redSum;
  uint64_t greenSum;
  uint64_t blueSum;
  uint64_t alphaSum;
  OctreeNode* children[8];
  OctreeNode* next;
};

// Sorts the colours of a packed DIB into an octree of `colorBits` levels, pruned to at most
// `leafLimit` leaves after every added pixel, and gives the mean colour of each leaf as a
// palette entry (blue, green, red, alpha). It does not map pixels to the palette.
class OctreeQuantizer {
 public:
  OctreeQuantizer(uint32_t outputColors, int32_t colorBits);
  virtual ~OctreeQuantizer();

  OctreeQuantizer(const OctreeQuantizer&) = delete;
  OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;

  // Adds every pixel of a packed DIB (40-byte header, colour table, rows) to the tree.
  // 1 for 1, 4, 8 or 24 bits per pixel (also when no pixel was added), 0 otherwise.
  int32_t processImage(const uint8_t* dib);

  // Writes one 4-byte entry per leaf from the start of `palette`, which has room for
  // `outputColors` entries; below 16 output colours the leaves are merged down to that
  // many entries. The tree is left unchanged.
  void fillPalette(uint8_t* palette) const;

  uint32_t leaves() const { return leafCount; }
  uint32_t limit() const { return leafLimit; }
  int32_t bits() const { return colorBits; }

 private:
  // Adds `count` pixels of one colour below `slot`; gives the leaf that took them, or
  // none when a node could not be allocated.
  static OctreeNode* addColor(OctreeNode** slot, uint8_t red, uint8_t green, uint8_t blue,
                              uint8_t alpha, int32_t colorBits, int32_t level, uint32_t* leafCount,
                              OctreeNode** reducible, uint64_t count = 1);
  static OctreeNode* createNode(int32_t level, int32_t colorBits, uint32_t* leafCount,
                                OctreeNode** reducible);
  static void reduceTree(int32_t colorBits, uint32_t* leafCount, OctreeNode** reducible);
  static void deleteTree(OctreeNode** slot);
  static void collectColors(const OctreeNode* node, uint8_t* palette, uint32_t& index,
                            uint64_t* counts);
  static uint8_t pixelIndex(int32_t x, int32_t y, int32_t bitsPerPixel, int64_t stride,
                            const uint8_t* rows);

  // Adds `count` pixels of one colour, then prunes the tree back to its limit.
  void addPixels(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, uint64_t count);

  // Shortcut past the top levels of the tree: for each combination of the top
  // `kSkipLevels` bits of red, green and blue, the node on the path at that level (or the
  // leaf above it). Nodes are only freed or turned into leaves by reductions, which bump
  // `generation` and so empty the table; new nodes never change an existing path.
  struct SkipEntry {
    uint32_t generation;
    int32_t level;
    OctreeNode* node;
  };
  static constexpr int32_t kSkipLevels = 4;

  OctreeNode* root;
  uint32_t leafCount;
  OctreeNode* reducible[9];
  uint32_t leafLimit;
  uint32_t outputColors;
  int32_t colorBits;
  uint32_t generation = 1;
  SkipEntry* skip = nullptr;
};
