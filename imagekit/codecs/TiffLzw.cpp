#include "imagekit/codecs/TiffLzw.h"

#include <bit>
#include <cstring>

namespace cximage {
namespace {

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;
// A table that reaches this many entries is started afresh, as TIFF readers expect.
constexpr uint32_t kTableFull = 4094;
constexpr unsigned kMinBits = 9;
constexpr unsigned kKeyBits = 20;  // 12-bit prefix code and 8-bit byte
constexpr uint32_t kMaxGeneration = (1u << (32 - kKeyBits)) - 1;

// Bits packed into bytes from the most significant end.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : m_out(out) {}
  void put(uint32_t code, unsigned width) {
    m_acc = (m_acc << width) | code;
    m_bits += width;
    while (m_bits >= 8) {
      m_bits -= 8;
      *m_out++ = static_cast<uint8_t>(m_acc >> m_bits);
    }
  }
  uint8_t* finish() {
    if (m_bits > 0) *m_out++ = static_cast<uint8_t>(m_acc << (8 - m_bits));
    m_bits = 0;
    return m_out;
  }

 private:
  uint8_t* m_out;
  uint64_t m_acc = 0;
  unsigned m_bits = 0;
};

// How many zero bytes `p` starts with, looking at no more than `size` bytes.
size_t zeroBytesAt(const uint8_t* p, size_t size) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= size; n += 8) {
      uint64_t word;
      std::memcpy(&word, p + n, 8);
      if (word != 0) return n + static_cast<size_t>(std::countr_zero(word)) / 8;
    }
  }
  while (n < size && p[n] == 0) ++n;
  return n;
}

}  // namespace

TiffLzwEncoder::TiffLzwEncoder()
    : m_tags(new uint32_t[size_t{1} << kSlotBits]()),
      m_codes(new uint16_t[size_t{1} << kSlotBits]),
      m_zeroRun(new uint16_t[kTableFull + 1]) {}

void TiffLzwEncoder::newTable() {
  if (++m_generation > kMaxGeneration) {
    std::memset(m_tags.get(), 0, sizeof(uint32_t) << kSlotBits);
    m_generation = 1;
  }
}

std::span<const uint8_t> TiffLzwEncoder::encode(const uint8_t* data, size_t size) {
  std::vector<uint8_t>& out = m_out;
  // At most one code per byte, a clear code per full table and three more codes, each of
  // at most 12 bits. The buffer only grows, so it is filled with zeros once.
  const size_t codes = size + size / (kTableFull - kFirstFree) + 4;
  if (out.size() < codes + codes / 2 + 1) out.resize(codes + codes / 2 + 1);
  BitWriter bits(out.data());
  newTable();
  bits.put(kClear, kMinBits);
  if (size == 0) {
    bits.put(kEnd, kMinBits);
    return {out.data(), bits.finish()};
  }

  constexpr uint32_t mask = (1u << kSlotBits) - 1;
  uint32_t* const tags = m_tags.get();
  uint16_t* const table = m_codes.get();
  uint16_t* const zeroRun = m_zeroRun.get();
  unsigned width = kMinBits;
  uint32_t widthLimit = (1u << width) - 1;
  uint32_t next = kFirstFree;
  uint32_t generation = m_generation << kKeyBits;
  uint32_t longestRun = 1;  // zeroRun[1] is the code of one zero, which is 0
  zeroRun[1] = 0;

  // The slot of (prefix, byte): where its tag is, or the free slot where it goes.
  auto probe = [&](uint32_t key, bool& found) {
    const uint32_t tag = generation | key;
    uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
    for (;;) {
      const uint32_t t = tags[slot];
      if (t == tag) {
        found = true;
        return slot;
      }
      if ((t & ~((1u << kKeyBits) - 1)) != generation) {
        found = false;  // a free slot: its tag is from an earlier table
        return slot;
      }
      slot = (slot + 1) & mask;
    }
  };

  uint32_t prefix = data[0];
  uint32_t zeros = data[0] == 0 ? 1 : 0;  // the prefix is this many zeros, when not 0
  // Writes the prefix's code and enters prefix + byte as the next code, at `slot`.
  auto emit = [&](uint32_t slot, uint32_t key) {
    bits.put(prefix, width);
    tags[slot] = generation | key;
    table[slot] = static_cast<uint16_t>(next);
    if (zeros > 0 && (key & 0xFF) == 0)
      zeroRun[longestRun = zeros + 1] = static_cast<uint16_t>(next);
    if (++next == kTableFull) {
      bits.put(kClear, width);
      newTable();
      generation = m_generation << kKeyBits;
      width = kMinBits;
      widthLimit = (1u << width) - 1;
      next = kFirstFree;
      longestRun = 1;
    } else if (next > widthLimit) {
      ++width;
      widthLimit = (1u << width) - 1;
    }
  };

  size_t i = 1;
  while (i < size) {
    const uint32_t c = data[i];
    if (zeros > 0 && c == 0) {
      // A run of zeros, which white pages become under the predictor: the table's
      // strings of zeros are known, so the run goes a code at a time.
      size_t run = zeroBytesAt(data + i, size - i);
      for (;;) {
        if (zeros + run <= longestRun) {
          zeros += static_cast<uint32_t>(run);
          prefix = zeroRun[zeros];
          i += run;
          break;
        }
        const uint32_t step = longestRun - zeros;
        i += step;
        run -= step;
        zeros = longestRun;
        prefix = zeroRun[zeros];
        bool found = false;
        emit(probe(prefix << 8, found), prefix << 8);
        prefix = 0;
        zeros = 1;
        ++i;
        if (--run == 0) break;
      }
      continue;
    }
    const uint32_t key = (prefix << 8) | c;
    bool found = false;
    const uint32_t slot = probe(key, found);
    if (found) {
      prefix = table[slot];
      zeros = 0;
    } else {
      emit(slot, key);
      prefix = c;
      zeros = c == 0 ? 1 : 0;
    }
    ++i;
  }
  bits.put(prefix, width);
  // The reader adds one more entry on the last code, which may widen the end code.
  ++next;
  if (next == kTableFull) {
    bits.put(kClear, width);
    width = kMinBits;
  } else if (next > widthLimit) {
    ++width;
  }
  bits.put(kEnd, width);
  return {out.data(), bits.finish()};
}

void horizontalDifference(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t bytes,
                          unsigned samplesPerPixel) {
  const size_t lead = bytes < samplesPerPixel ? bytes : samplesPerPixel;
  std::memcpy(dst, src, lead);
  for (size_t i = lead; i < bytes; ++i)
    dst[i] = static_cast<uint8_t>(src[i] - src[i - samplesPerPixel]);
}

}  // namespace cximage
