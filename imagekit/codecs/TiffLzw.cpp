#include "imagekit/codecs/TiffLzw.h"

#include <cstring>

namespace cximage {
namespace {

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;
// A table that reaches this many entries is started afresh, as TIFF readers expect.
constexpr uint32_t kTableFull = 4094;
constexpr unsigned kMinBits = 9;
constexpr unsigned kKeyBits = 20; // 12-bit prefix code and 8-bit byte
constexpr uint32_t kMaxGeneration = (1u << (32 - kKeyBits)) - 1;

// Bits packed into bytes from the most significant end.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    void put(uint32_t code, unsigned width)
    {
        acc_ = (acc_ << width) | code;
        bits_ += width;
        while (bits_ >= 8) {
            bits_ -= 8;
            *out_++ = static_cast<uint8_t>(acc_ >> bits_);
        }
    }
    uint8_t* finish()
    {
        if (bits_ > 0)
            *out_++ = static_cast<uint8_t>(acc_ << (8 - bits_));
        bits_ = 0;
        return out_;
    }

private:
    uint8_t* out_;
    uint64_t acc_ = 0;
    unsigned bits_ = 0;
};

} // namespace

TiffLzwEncoder::TiffLzwEncoder()
    : tags_(new uint32_t[size_t{1} << kSlotBits]()), codes_(new uint16_t[size_t{1} << kSlotBits])
{
}

void TiffLzwEncoder::newTable()
{
    if (++generation_ > kMaxGeneration) {
        std::memset(tags_.get(), 0, sizeof(uint32_t) << kSlotBits);
        generation_ = 1;
    }
}

std::span<const uint8_t> TiffLzwEncoder::encode(const uint8_t* data, size_t size)
{
    std::vector<uint8_t>& out = out_;
    // At most one code per byte, a clear code per full table and three more codes, each of
    // at most 12 bits. The buffer only grows, so it is filled with zeros once.
    const size_t codes = size + size / (kTableFull - kFirstFree) + 4;
    if (out.size() < codes + codes / 2 + 1)
        out.resize(codes + codes / 2 + 1);
    BitWriter bits(out.data());
    newTable();
    bits.put(kClear, kMinBits);
    if (size == 0) {
        bits.put(kEnd, kMinBits);
        return {out.data(), bits.finish()};
    }

    constexpr uint32_t mask = (1u << kSlotBits) - 1;
    uint32_t* const tags = tags_.get();
    uint16_t* const table = codes_.get();
    unsigned width = kMinBits;
    uint32_t widthLimit = (1u << width) - 1;
    uint32_t next = kFirstFree;
    uint32_t generation = generation_ << kKeyBits;
    uint32_t prefix = data[0];
    for (size_t i = 1; i < size; ++i) {
        const uint32_t key = (prefix << 8) | data[i];
        const uint32_t tag = generation | key;
        uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
        bool found = false;
        for (;;) {
            const uint32_t t = tags[slot];
            if (t == tag) {
                found = true;
                break;
            }
            if ((t & ~((1u << kKeyBits) - 1)) != generation)
                break; // a free slot: its tag is from an earlier table
            slot = (slot + 1) & mask;
        }
        if (found) {
            prefix = table[slot];
            continue;
        }
        bits.put(prefix, width);
        tags[slot] = tag;
        table[slot] = static_cast<uint16_t>(next++);
        prefix = data[i];
        if (next == kTableFull) {
            bits.put(kClear, width);
            newTable();
            generation = generation_ << kKeyBits;
            width = kMinBits;
            widthLimit = (1u << width) - 1;
            next = kFirstFree;
        } else if (next > widthLimit) {
            ++width;
            widthLimit = (1u << width) - 1;
        }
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
                          unsigned samplesPerPixel)
{
    const size_t lead = bytes < samplesPerPixel ? bytes : samplesPerPixel;
    std::memcpy(dst, src, lead);
    for (size_t i = lead; i < bytes; ++i)
        dst[i] = static_cast<uint8_t>(src[i] - src[i - samplesPerPixel]);
}

} // namespace cximage
