// The file containers of 2004 and later: the two LZ77 decompressors and the Reed-Solomon
// decoder on hand-made inputs, the page checksum and CRC, the string stream of
// 2007-and-later objects, and small containers built here around made-up sections,
// whole and with one fault each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwg/DwgContainer.h"
#include "drawingkit/dwg/DwgFile.h"
#include "drawingkit/dwg/DwgReader.h"
#include "support/Samples.h"

using namespace dwg;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> decompress(const std::vector<uint8_t>& in, size_t room) {
  std::vector<uint8_t> out(room);
  out.resize(dwgDecompress2004(in.data(), in.size(), out.data(), out.size()));
  return out;
}

// A compressed stream of `data` as one literal run (at least 4 bytes, and a length
// whose long form does not end on a zero).
std::vector<uint8_t> literalRun(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  const size_t n = data.size();
  if (n <= 0x12) {
    out.push_back(static_cast<uint8_t>(n - 3));
  } else {
    out.push_back(0);
    size_t rest = n - 3 - 0x0F;
    while (rest > 0xFF) {
      out.push_back(0);
      rest -= 0xFF;
    }
    out.push_back(static_cast<uint8_t>(rest));
  }
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0x11);
  return out;
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  if (v.size() < at + 4) v.resize(at + 4);
  for (int k = 0; k < 4; ++k) v[at + k] = static_cast<uint8_t>(x >> (8 * k));
}
void put64(std::vector<uint8_t>& v, size_t at, uint64_t x) {
  put32(v, at, static_cast<uint32_t>(x));
  put32(v, at + 4, static_cast<uint32_t>(x >> 32));
}
void append32(std::vector<uint8_t>& v, uint32_t x) { put32(v, v.size(), x); }

// A 2004 container around made-up sections, one page each, with knobs for the faults.
struct Fake2004 {
  struct Section {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t maxPage = 0x7400;
    bool paged = false;  // in pages of maxPage bytes (else one page)
  };
  std::vector<Section> sections;
  int brokenPage = -1;              // the data page (in file order) whose data is all zeros
  int badChecksumPage = -1;         // the data page whose stored checksum is wrong
  bool pageTwiceInPageMap = false;  // the page map lists the first page again
  bool pageTwiceInSection = false;  // the first section lists its page twice
  uint32_t hugePageSize = 0;        // the first page's size in the page map, when set
  uint64_t pageMapAddress = 0;      // the header's page map address, when set
  uint64_t firstSectionSize = 0;    // the first section's declared size, when set

  std::vector<uint8_t> build() const {
    std::vector<uint8_t> file(0x100, 0);
    std::memcpy(file.data(), "AC1018", 6);
    file[0x13] = 30;                                   // code page
    std::vector<std::pair<uint32_t, uint32_t>> pages;  // number, size
    auto pad = [&] {
      while (file.size() % 0x20) file.push_back(0);
    };
    // The data pages of each section: their numbers and their starts in the section.
    std::vector<std::vector<std::pair<uint32_t, uint64_t>>> listed(sections.size());
    for (size_t k = 0; k < sections.size(); ++k) {
      const auto& d = sections[k].data;
      const size_t step = sections[k].paged ? sections[k].maxPage : std::max<size_t>(d.size(), 1);
      for (size_t from = 0; from == 0 || from < d.size(); from += step) {
        const uint64_t at = file.size();
        auto comp = literalRun(
            std::vector<uint8_t>(d.begin() + static_cast<long>(from),
                                 d.begin() + static_cast<long>(std::min(d.size(), from + step))));
        if (static_cast<int>(pages.size()) == brokenPage) std::fill(comp.begin(), comp.end(), 0);
        std::vector<uint8_t> head(32, 0);
        put32(head, 0, 0x4163043B);
        put32(head, 4, static_cast<uint32_t>(sections.size() - k));
        put32(head, 8, static_cast<uint32_t>(comp.size()));
        put32(head, 12, static_cast<uint32_t>((comp.size() + 32 + 31) / 32 * 32));
        put32(head, 16, static_cast<uint32_t>(from));
        put32(head, 28,
              dwgPageChecksum(0, comp.data(), comp.size()) +
                  (static_cast<int>(pages.size()) == badChecksumPage ? 1 : 0));
        const uint32_t mask = 0x4164536Bu ^ static_cast<uint32_t>(at);
        for (int j = 0; j < 8; ++j) {
          uint32_t w;
          std::memcpy(&w, head.data() + 4 * j, 4);
          put32(head, 4 * j, w ^ mask);
        }
        file.insert(file.end(), head.begin(), head.end());
        file.insert(file.end(), comp.begin(), comp.end());
        pad();
        const auto number = static_cast<uint32_t>(pages.size() + 1);
        pages.push_back({number, static_cast<uint32_t>(file.size() - at)});
        listed[k].push_back({number, from});
      }
    }
    auto systemPage = [&](uint32_t type, const std::vector<uint8_t>& data) {
      const uint64_t at = file.size();
      const auto comp = literalRun(data);
      std::vector<uint8_t> head;
      append32(head, type);
      append32(head, static_cast<uint32_t>(data.size()));
      append32(head, static_cast<uint32_t>(comp.size()));
      append32(head, 2);
      append32(head, 0);
      put32(head, 16,
            dwgPageChecksum(dwgPageChecksum(0, head.data(), 20), comp.data(), comp.size()));
      file.insert(file.end(), head.begin(), head.end());
      file.insert(file.end(), comp.begin(), comp.end());
      pad();
      return static_cast<uint32_t>(file.size() - at);
    };
    // The section map.
    std::vector<uint8_t> sm;
    append32(sm, static_cast<uint32_t>(sections.size()));
    append32(sm, 2);
    append32(sm, 0x7400);
    append32(sm, 0);
    append32(sm, static_cast<uint32_t>(sections.size()));
    for (size_t k = 0; k < sections.size(); ++k) {
      const auto& s = sections[k];
      const size_t at = sm.size();
      put64(sm, at, k == 0 && firstSectionSize ? firstSectionSize : s.data.size());
      auto refs = listed[k];
      if (k == 0 && pageTwiceInSection) refs.push_back(refs.front());
      put32(sm, at + 8, static_cast<uint32_t>(refs.size()));
      put32(sm, at + 12, s.maxPage);
      put32(sm, at + 16, 1);
      put32(sm, at + 20, 2);
      put32(sm, at + 24, static_cast<uint32_t>(sections.size() - k));
      put32(sm, at + 28, 0);
      sm.resize(at + 0x60, 0);
      std::memcpy(sm.data() + at + 32, s.name.data(), s.name.size());
      for (const auto& [number, from] : refs) {
        append32(sm, number);
        append32(sm, pages[number - 1].second - 32);
        put64(sm, sm.size(), from);
      }
    }
    const uint32_t sectionMapId = static_cast<uint32_t>(pages.size() + 1);
    pages.push_back({sectionMapId, systemPage(0x4163003B, sm)});
    // The page map, its own page last.
    const uint32_t pageMapId = sectionMapId + 1;
    const uint64_t pageMapAt = file.size();
    std::vector<uint8_t> pm;
    for (size_t k = 0; k < pages.size(); ++k) {
      append32(pm, pages[k].first);
      append32(pm, k == 0 && hugePageSize ? hugePageSize : pages[k].second);
    }
    if (pageTwiceInPageMap) {
      append32(pm, pages[0].first);
      append32(pm, pages[0].second);
    }
    append32(pm, pageMapId);
    append32(pm, 0x100);  // (its size as written below, rounded: not used by the reader)
    systemPage(0x41630E3B, pm);

    // The header data, encrypted at 0x80.
    std::vector<uint8_t> h(0x6C, 0);
    std::memcpy(h.data(), "AcFssFcAJMB", 12);
    put32(h, 0x10, 0x6C);
    put32(h, 0x14, 4);
    put32(h, 0x50, pageMapId);
    put64(h, 0x54, (pageMapAddress ? pageMapAddress : pageMapAt) - 0x100);
    put32(h, 0x5C, sectionMapId);
    put32(h, 0x68, dwgCrc32(0, h.data(), h.size()));
    uint32_t seed = 1;
    for (size_t k = 0; k < h.size(); ++k) {
      seed = seed * 0x343FDu + 0x269EC3u;
      file[0x80 + k] = h[k] ^ static_cast<uint8_t>(seed >> 16);
    }
    return file;
  }
};

Fake2004 fourSections() {
  Fake2004 f;
  f.sections = {{"AcDb:Header", bytesOf("header variables go here"), 0x7400},
                {"AcDb:Classes", bytesOf("classes!"), 0x7400},
                {"AcDb:Handles", bytesOf("the object map"), 0x7400},
                {"AcDb:AcDbObjects", std::vector<uint8_t>(300, 0x5A), 0x7400}};
  return f;
}

}  // namespace

TEST(DwgDecompress, HandMadeStreamsGiveTheirKnownOutput) {
  const struct {
    const char* what;
    std::vector<uint8_t> in;
    std::string out;
  } cases[] = {
      {"one literal run", {0x01, 'a', 'b', 'c', 'd', 0x11}, "abcd"},
      // 0x5D: copy 4 bytes from 3 + 1 back, then one literal.
      {"short copy and a literal", {0x01, 'a', 'b', 'c', 'd', 0x5D, 0x00, 'e', 0x11}, "abcdabcde"},
      // A copy longer than its distance repeats what it writes.
      {"overlapping copy", {0x01, 'a', 'b', 'c', 'd', 0x51, 0x00, 'x', 0x11}, "abcdddddx"},
      // 0x22: copy 4 bytes with a two-byte offset (3); no literal, the next opcode ends.
      {"two-byte offset", {0x01, 'a', 'b', 'c', 'd', 0x22, 0x0C, 0x00, 0x11}, "abcdabcd"},
      // 0x20: copy length 0x21 + the long length (1) from the last byte.
      {"long copy",
       {0x01, 'a', 'b', 'c', 'd', 0x20, 0x01, 0x00, 0x00, 0x11},
       "abcd" + std::string(0x22, 'd')},
      {"empty input", {}, ""},
  };
  for (const auto& c : cases) {
    try {
      const auto out = decompress(c.in, 256);
      EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.what;
    } catch (const DwgError& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
  // A long literal length: 0x00 then 0x02 stands for 0x0F + 2 + 3 bytes.
  std::vector<uint8_t> in = {0x00, 0x02};
  for (int k = 0; k < 20; ++k) in.push_back(static_cast<uint8_t>('A' + k));
  in.push_back(0x11);
  EXPECT_EQ(decompress(in, 64).size(), 20u);
  EXPECT_EQ(decompress(in, 64)[19], 'A' + 19);
  // The test containers' literal runs, long ones included, come back whole.
  const std::vector<uint8_t> big(700, 0x33);
  EXPECT_EQ(decompress(literalRun(big), 1000), big);
}

TEST(DwgDecompress, CopiesBackAsByteByByte) {
  // Every distance up to past the wide copies, every count up to past them, with the
  // room just enough and ample: the bytes up to `count` are those of a byte-by-byte copy.
  for (size_t dist = 1; dist <= 40; ++dist) {
    for (size_t count = 1; count <= 80; ++count) {
      for (const size_t extra : {size_t(0), size_t(7), size_t(40)}) {
        std::vector<uint8_t> want(dist + count + extra), got;
        for (size_t k = 0; k < dist; ++k) want[k] = static_cast<uint8_t>(k * 29 + 3);
        got = want;
        for (size_t k = 0; k < count; ++k) want[dist + k] = want[k];
        dwgCopyBack(got.data() + dist, dist, count, count + extra);
        ASSERT_TRUE(
            std::equal(want.begin(), want.begin() + static_cast<long>(dist + count), got.begin()))
            << "distance " << dist << ", count " << count << ", room " << count + extra;
      }
    }
  }
}

TEST(DwgDecompress, BadStreamsThrow) {
  const struct {
    const char* what;
    std::vector<uint8_t> in;
    size_t room;
  } cases[] = {
      {"output past the declared size", {0x01, 'a', 'b', 'c', 'd', 0x5D, 0x00, 'e', 0x11}, 6},
      {"literals past the declared size", {0x01, 'a', 'b', 'c', 'd', 0x11}, 3},
      {"copy from before the start", {0x01, 'a', 'b', 'c', 'd', 0x5D, 0x10, 'e', 0x11}, 256},
      {"input cut in a literal run", {0x05, 'a', 'b'}, 256},
      {"input cut in an opcode", {0x01, 'a', 'b', 'c', 'd', 0x22, 0x0C}, 256},
      {"unused opcode", {0x01, 'a', 'b', 'c', 'd', 0x05, 0x11}, 256},
      {"long length never ending", {0x01, 'a', 'b', 'c', 'd', 0x20, 0x00, 0x00, 0x00}, 256},
  };
  for (const auto& c : cases) EXPECT_THROW(decompress(c.in, c.room), DwgError) << c.what;
}

TEST(DwgContainer, ChecksumsOfKnownData) {
  const uint8_t abc[] = {1, 2, 3};
  // Running sums 1, 3, 6 and 1, 4, 10.
  EXPECT_EQ(dwgPageChecksum(0, abc, 3), 0x000A0006u);
  // Seeded: the sums start at 1 and 2 (2, 4, 7 and 4, 8, 15).
  EXPECT_EQ(dwgPageChecksum(0x00020001, abc, 3), 0x000F0007u);
  // Long data, whatever way it is summed (vector lanes, eight or one at a time), gives
  // the sums of the plain definition.
  std::vector<uint8_t> longData(20000);
  for (size_t k = 0; k < longData.size(); ++k)
    longData[k] = static_cast<uint8_t>(k * 131 + (k >> 7));
  for (size_t n : {0u, 7u, 16u, 33u, 5552u, 5553u, 20000u}) {
    uint32_t s1 = 0x1234, s2 = 0x0F00;
    for (size_t done = 0; done < n;) {
      const size_t chunk = std::min<size_t>(0x15B0, n - done);
      for (size_t k = 0; k < chunk; ++k) {
        s1 += longData[done + k];
        s2 += s1;
      }
      s1 %= 0xFFF1;
      s2 %= 0xFFF1;
      done += chunk;
    }
    EXPECT_EQ(dwgPageChecksum(0x0F001234, longData.data(), n), (s2 << 16) | s1) << n;
  }
  // The 2007 page checksum: bytes of each eight taken 6 7 4 5 2 3 0 1 (values worked
  // out by hand from the definition), and long data against the plain definition.
  std::vector<uint8_t> small;
  for (int k = 1; k <= 40; ++k) small.push_back(static_cast<uint8_t>(k));
  EXPECT_EQ(dwgPageChecksum2007(0, small.data(), 10), 0xC40346DCu);
  EXPECT_EQ(dwgPageChecksum2007(0, small.data(), 40), 0xEB50417Fu);
  for (size_t n : {0u, 15u, 16u, 5552u, 5559u, 20000u}) {
    uint64_t seed = (n + 7) * 0x343FD + 0x269EC3;
    uint32_t s1 = static_cast<uint32_t>(seed & 0xFFFF),
             s2 = static_cast<uint32_t>((seed >> 16) & 0xFFFF);
    for (size_t done = 0; done < n;) {
      const size_t chunk = std::min<size_t>(0x15B0, n - done);
      std::vector<size_t> order;
      size_t i = 0;
      for (; i + 8 <= chunk; i += 8)
        for (size_t o : {6, 7, 4, 5, 2, 3, 0, 1}) order.push_back(i + o);
      static const std::vector<std::vector<size_t>> tails = {{},
                                                             {0},
                                                             {0, 1},
                                                             {0, 1, 2},
                                                             {2, 3, 0, 1},
                                                             {2, 3, 0, 1, 4},
                                                             {2, 3, 0, 1, 4, 5},
                                                             {2, 3, 0, 1, 4, 5, 6}};
      for (size_t o : tails[chunk - i]) order.push_back(i + o);
      for (size_t o : order) {
        s1 += longData[done + o];
        s2 += s1;
      }
      s1 %= 0xFFF1;
      s2 %= 0xFFF1;
      done += chunk;
    }
    EXPECT_EQ(dwgPageChecksum2007(7, longData.data(), n), (s2 << 16) | s1) << n;
  }
  const std::string check = "123456789";
  EXPECT_EQ(dwgCrc32(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
}

TEST(DwgContainer, MadeUpContainerGivesItsSectionsBack) {
  const auto file = fourSections().build();
  DwgSections s;
  readContainer2004(file.data(), file.size(), s);
  EXPECT_EQ(s.header.bytes(), bytesOf("header variables go here"));
  EXPECT_EQ(s.classes.bytes(), bytesOf("classes!"));
  EXPECT_EQ(s.handles.bytes(), bytesOf("the object map"));
  EXPECT_EQ(s.objects.bytes(), std::vector<uint8_t>(300, 0x5A));
  EXPECT_TRUE(s.templ.empty());
  EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
  // A changed byte of page data is a checksum warning, not a refusal.
  auto bent = file;
  bent[0x100 + 32 + 5] ^= 0x01;
  DwgSections t;
  readContainer2004(bent.data(), bent.size(), t);
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_NE(t.warnings[0].find("checksum"), std::string::npos);
}

TEST(DwgContainer, EachFaultThrows) {
  struct Case {
    const char* what;
    Fake2004 f;
  };
  std::vector<Case> cases;
  cases.push_back({"page data decompressing past its page", fourSections()});
  cases.back().f.sections[1].maxPage = 4;
  cases.push_back({"page map listing a page twice", fourSections()});
  cases.back().f.pageTwiceInPageMap = true;
  cases.push_back({"section listing a page twice", fourSections()});
  cases.back().f.pageTwiceInSection = true;
  cases.push_back({"page map pointing outside the file", fourSections()});
  cases.back().f.hugePageSize = 0x7FFFFFF0;
  cases.push_back({"page map address outside the file", fourSections()});
  cases.back().f.pageMapAddress = uint64_t(1) << 33;
  cases.push_back({"section far larger than its pages", fourSections()});
  cases.back().f.firstSectionSize = uint64_t(1) << 40;
  cases.push_back({"pages of 4 GB", fourSections()});
  cases.back().f.sections[3].maxPage = 0xFFFFFF00;
  cases.push_back({"page data that cannot be decompressed", fourSections()});
  cases.back().f.brokenPage = 1;
  cases.push_back({"no objects section", fourSections()});
  cases.back().f.sections.pop_back();
  for (const auto& c : cases) {
    const auto file = c.f.build();
    DwgSections s;
    EXPECT_THROW(readContainer2004(file.data(), file.size(), s), DwgError) << c.what;
    // Through the reader: the kit's error for a corrupt section, never a crash.
    OdDbDatabasePtr db = OdDbDatabase::createEmpty();
    try {
      readDwgData(*db, reinterpret_cast<const char*>(file.data()), file.size());
      ADD_FAILURE() << c.what << ": read";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), eDwgSectionCorrupt) << c.what;
    }
  }
}

TEST(DwgContainer, EveryCutOfAContainerThrows) {
  const auto file = fourSections().build();
  // (The page map comes last; only its page's padding may go.)
  for (size_t n = 0; n + 32 < file.size(); n += 7) {
    DwgSections s;
    EXPECT_THROW(readContainer2004(file.data(), n, s), DwgError) << n;
  }
}

TEST(DwgStringStream, FoundFromTheEndOfTheData) {
  // 64 bits of data: bits 0-15 a text "AB" as TU (BS length 2 -> "01" + 8 bits...).
  // Built bit by bit: the strings, then the 16-bit size, then the flag bit.
  std::vector<bool> bits;
  auto put = [&](uint64_t v, int n) {
    for (int k = n - 1; k >= 0; --k) bits.push_back((v >> k) & 1);
  };
  put(0x5, 3);  // data stream bits
  // TU "A": BS length 1 ("01" + 0x01), then 'A' as 16 bits little-endian.
  put(1, 2);
  put(0x01, 8);
  put(0x41, 8);
  put(0x00, 8);
  const size_t stringsBits = bits.size() - 3;
  put(stringsBits & 0xFF, 8);  // the size as an RS, little-endian
  put(stringsBits >> 8, 8);
  put(1, 1);  // strings present
  const size_t endBit = bits.size();
  std::vector<uint8_t> data((bits.size() + 7) / 8 + 2, 0);
  for (size_t k = 0; k < bits.size(); ++k)
    if (bits[k]) data[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  DwgBitReader s = stringStream(data.data(), data.size(), endBit, 3, DwgVersion::R2010);
  EXPECT_EQ(s.TU(), "A");
  // No flag: no strings. A size pointing before the data's start, or before the
  // object itself, throws.
  EXPECT_EQ(stringStream(data.data(), data.size(), endBit - 1, 3, DwgVersion::R2010).sizeBits(),
            0u);
  EXPECT_THROW(stringStream(data.data(), data.size(), endBit, 4, DwgVersion::R2010), DwgError);
  auto bad = data;
  bad[(endBit - 17) / 8] = 0xFF;  // (the size's bits straddle bytes: any large value will do)
  bad[(endBit - 17) / 8 + 1] = 0xFF;
  EXPECT_THROW(stringStream(bad.data(), bad.size(), endBit, 3, DwgVersion::R2010), DwgError);
}

// ---- The 2007 container.

namespace {

std::vector<uint8_t> decompress7(const std::vector<uint8_t>& in, size_t room) {
  std::vector<uint8_t> out(room);
  out.resize(dwgDecompress2007(in.data(), in.size(), out.data(), out.size()));
  return out;
}

// Codewords of `data` (padded with zeros to whole blocks), interleaved or not.
std::vector<uint8_t> rsEncode(const std::vector<uint8_t>& data, int parity, bool interleaved,
                              size_t minBlocks = 1) {
  const size_t k = 255 - static_cast<size_t>(parity);
  const size_t blocks = std::max(minBlocks, (data.size() + k - 1) / k);
  std::vector<uint8_t> out(blocks * 255);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t cw[255] = {};
    for (size_t i = 0; i < k && b * k + i < data.size(); ++i) cw[i] = data[b * k + i];
    dwgReedSolomonEncode(cw, parity);
    for (size_t i = 0; i < 255; ++i) out[interleaved ? i * blocks + b : b * 255 + i] = cw[i];
  }
  return out;
}

void put64le(std::vector<uint8_t>& v, uint64_t x) {
  for (int k = 0; k < 8; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
}

// A 2007 container around made-up sections, stored without compression, with knobs for
// the faults.
// A pattern that no two pages share.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(k * 7 + k / 251 + 1);
  return v;
}

// The objects section of the made-up containers is read page by page (pages of 0x100
// bytes, the second one broken, the third one with a wrong checksum): a page never asked
// for is never decompressed nor checked, a page asked for gives its bytes, its warning,
// or the error that it cannot be read, on every asking.
void expectObjectPagesReadWhenAskedFor(DwgSections& s, const std::vector<uint8_t>& objects,
                                       const std::vector<std::string>& firstWarnings) {
  EXPECT_TRUE(s.allWarnings().empty()) << s.allWarnings().front();
  s.objects.need(0x10, 0x20);
  EXPECT_TRUE(std::equal(objects.begin(), objects.begin() + 0x100, s.objects.data()));
  EXPECT_EQ(s.allWarnings(), firstWarnings);
  s.objects.need(0x2FF, 1);
  EXPECT_TRUE(std::equal(objects.begin() + 0x200, objects.end(), s.objects.data() + 0x200));
  const auto w = s.allWarnings();
  ASSERT_EQ(w.size(), firstWarnings.size() + 1);
  EXPECT_NE(std::find(w.begin(), w.end(), "DWG section AcDb:AcDbObjects: page checksum mismatch"),
            w.end());
  EXPECT_TRUE(s.objects.firstError().empty());
  for (int k = 0; k < 2; ++k) EXPECT_THROW(s.objects.need(0xF0, 0x20), DwgError) << k;
  EXPECT_FALSE(s.objects.firstError().empty());
}

}  // namespace

TEST(DwgContainer, ObjectPagesAreReadWhenAskedFor) {
  Fake2004 f = fourSections();
  f.sections.back().data = pattern(0x300);
  f.sections.back().maxPage = 0x100;
  f.sections.back().paged = true;
  // Data pages in file order: the header's, the classes', the handles', the objects' three.
  f.brokenPage = 4;
  f.badChecksumPage = 5;
  const auto file = f.build();
  DwgSections s;
  readContainer2004(file.data(), file.size(), s);
  expectObjectPagesReadWhenAskedFor(s, f.sections.back().data, {});
}

namespace {

struct Fake2007 {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sections = {
      {"AcDb:Header", bytesOf("header variables of 2007")},
      {"AcDb:Classes", bytesOf("classes!")},
      {"AcDb:Handles", bytesOf("the object map")},
      {"AcDb:AcDbObjects", std::vector<uint8_t>(600, 0x5A)}};
  bool pageTwiceInPageMap = false;
  bool pageTwiceInSection = false;
  uint64_t pageMapOffset = 0;                // when set
  std::vector<uint8_t> firstPageCompressed;  // when set: the first page's data, compressed
  size_t pageBytes = 0;      // when set: sections in pages of that many bytes (else one page)
  int brokenPage = -1;       // the data page (in file order) with three bytes wrong
  int fixablePage = -1;      // the data page with one byte wrong
  int badChecksumPage = -1;  // the data page whose stored checksum is wrong

  std::vector<uint8_t> build(std::vector<uint8_t>* headerCode = nullptr) const {
    std::vector<uint8_t> file(0x480, 0);
    std::memcpy(file.data(), "AC1021", 6);
    file[0x13] = 30;
    std::vector<std::pair<uint64_t, uint64_t>> pages;  // id, size
    struct Ref {
      uint64_t start, id, size, comp;
      uint32_t checksum;
    };
    std::vector<std::vector<Ref>> refs(sections.size());
    // Data pages: Reed-Solomon (251 of 255), not interleaved.
    for (size_t k = 0; k < sections.size(); ++k) {
      const auto& d = sections[k].second;
      const size_t step = pageBytes ? pageBytes : std::max<size_t>(d.size(), 1);
      for (size_t from = 0; from == 0 || from < d.size(); from += step) {
        const std::vector<uint8_t> part(
            d.begin() + static_cast<long>(from),
            d.begin() + static_cast<long>(std::min(d.size(), from + step)));
        std::vector<uint8_t> stored =
            k == 0 && from == 0 && !firstPageCompressed.empty() ? firstPageCompressed : part;
        const uint64_t comp = stored.size();
        stored.resize((stored.size() + 7) & ~size_t(7), 0);
        auto coded = rsEncode(stored, 4, false);
        coded.resize((coded.size() + 31) & ~size_t(31), 0);
        const int index = static_cast<int>(pages.size());
        if (index == fixablePage) coded[7] ^= 0x21;
        if (index == brokenPage)
          for (int e = 0; e < 3; ++e) coded[2 + 5 * e] ^= 0x42;
        file.insert(file.end(), coded.begin(), coded.end());
        pages.push_back({pages.size() + 1, coded.size()});
        refs[k].push_back({from, pages.size(), part.size(), comp,
                           dwgPageChecksum2007(0, part.data(), part.size()) +
                               (index == badChecksumPage ? 1u : 0u)});
      }
    }
    // System pages: the data (not compressed, repeat count 1), Reed-Solomon (239 of 255)
    // interleaved.
    auto systemPage = [&](const std::vector<uint8_t>& data) {
      std::vector<uint8_t> padded = data;
      padded.resize((padded.size() + 7) & ~size_t(7), 0);
      auto coded = rsEncode(padded, 16, true);
      coded.resize(std::max<size_t>((coded.size() + 31) & ~size_t(31), 0x400), 0);
      const uint64_t at = file.size() - 0x480;
      file.insert(file.end(), coded.begin(), coded.end());
      return std::make_pair(at, static_cast<uint64_t>(coded.size()));
    };
    std::vector<uint8_t> sm;
    for (size_t k = 0; k < sections.size(); ++k) {
      const auto& [name, data] = sections[k];
      auto listed = refs[k];
      if (k == 0 && pageTwiceInSection) listed.push_back(listed.front());
      put64le(sm, data.size());
      put64le(sm, 0x7400);
      put64le(sm, 0);
      put64le(sm, 0);
      put64le(sm, (name.size() + 1) * 2);
      put64le(sm, 0);
      put64le(sm, 1);  // not interleaved
      put64le(sm, listed.size());
      for (char c : name) {
        sm.push_back(static_cast<uint8_t>(c));
        sm.push_back(0);
      }
      sm.push_back(0);
      sm.push_back(0);
      for (const auto& r : listed) {
        put64le(sm, r.start);                 // start in the section
        put64le(sm, pages[r.id - 1].second);  // size in the file
        put64le(sm, r.id);
        put64le(sm, r.size);
        put64le(sm, r.comp);
        put64le(sm, r.checksum);
        put64le(sm, 0);
      }
    }
    const auto [smAt, smSize] = systemPage(sm);
    const uint64_t smId = pages.size() + 1;
    pages.push_back({smId, smSize});
    std::vector<uint8_t> pm;
    for (const auto& [id, size] : pages) {
      put64le(pm, size);
      put64le(pm, id);
    }
    if (pageTwiceInPageMap) {
      put64le(pm, pages[0].second);
      put64le(pm, pages[0].first);
    }
    const auto [pmAt, pmSize] = systemPage(pm);
    (void)pmSize;
    // The file header: 0x110 bytes stored plainly (a negative length), three codewords.
    std::vector<uint8_t> h(0x110, 0);
    auto set64 = [&](size_t at, uint64_t v) {
      for (int k = 0; k < 8; ++k) h[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    set64(0x00, 0x70);
    set64(0x18, 1);  // page map repeat count
    set64(0x38, pageMapOffset ? pageMapOffset : pmAt);
    set64(0x50, pm.size());
    set64(0x58, pm.size());
    set64(0x68, pages.size() + 1);
    set64(0xB0, sm.size());
    set64(0xC0, smId);
    set64(0xC8, sm.size());
    set64(0xD8, 1);
    std::vector<uint8_t> hd(32, 0);
    const int32_t plain = -0x110;
    std::memcpy(hd.data() + 24, &plain, 4);
    hd.insert(hd.end(), h.begin(), h.end());
    const auto coded = rsEncode(hd, 16, true, 3);
    std::memcpy(file.data() + 0x80, coded.data(), coded.size());
    if (headerCode) *headerCode = coded;
    return file;
  }
};

void expectThrows2007(const std::vector<uint8_t>& file, const char* what) {
  DwgSections s;
  EXPECT_THROW(readContainer2007(file.data(), file.size(), s), DwgError) << what;
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  try {
    readDwgData(*db, reinterpret_cast<const char*>(file.data()), file.size());
    ADD_FAILURE() << what << ": read";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eDwgSectionCorrupt) << what;
  }
}

}  // namespace

TEST(DwgReedSolomon, CorrectsWhatItCanAndRefusesTheRest) {
  for (const int parity : {16, 4}) {
    SCOPED_TRACE(parity);
    const int t = parity / 2;
    uint8_t clean[255];
    for (int i = 0; i < 255 - parity; ++i) clean[i] = static_cast<uint8_t>(i * 37 + 11);
    dwgReedSolomonEncode(clean, parity);
    for (int i = 0; i < 255 - parity; ++i)
      ASSERT_EQ(clean[i], static_cast<uint8_t>(i * 37 + 11));  // systematic
    uint8_t cw[255];
    std::memcpy(cw, clean, 255);
    EXPECT_EQ(dwgReedSolomonDecode(cw, parity), 0);
    // Up to t bytes wrong, in the data or in the check bytes: all corrected.
    const int spots[][8] = {{0, 254, 100, 7, 200, 31, 250, 128}, {3, 4, 5, 6, 7, 8, 9, 10}};
    for (const auto& where : spots) {
      for (int errors = 1; errors <= t; ++errors) {
        std::memcpy(cw, clean, 255);
        for (int e = 0; e < errors; ++e) cw[where[e]] ^= static_cast<uint8_t>(0x5B + 13 * e);
        EXPECT_EQ(dwgReedSolomonDecode(cw, parity), errors);
        EXPECT_EQ(std::memcmp(cw, clean, 255), 0) << errors;
      }
    }
    // More than t bytes wrong: never taken for the codeword sent. Most such words lie
    // near no codeword and are refused; some lie near another one (with 4 check bytes,
    // about half of them), which the decoder cannot tell.
    int refused = 0;
    for (int pattern = 0; pattern < 20; ++pattern) {
      std::memcpy(cw, clean, 255);
      for (int e = 0; e < 3 * t; ++e)
        cw[(e * 7 + pattern * 11) % 255] ^= static_cast<uint8_t>(0xA5 + e + pattern);
      const int r = dwgReedSolomonDecode(cw, parity);
      if (r < 0) ++refused;
      EXPECT_NE(std::memcmp(cw, clean, 255), 0) << pattern;
    }
    EXPECT_GE(refused, parity == 16 ? 20 : 3);
  }
}

TEST(DwgReedSolomon, CodewordDataInEitherLayout) {
  // Counts of codewords around the tiles the copy works in.
  for (const size_t blocks : {1, 7, 8, 9, 15, 16, 17, 33, 40}) {
    for (const int parity : {4, 16}) {
      const size_t k = 255 - static_cast<size_t>(parity);
      std::vector<uint8_t> file(blocks * 255);
      for (size_t n = 0; n < file.size(); ++n) file[n] = static_cast<uint8_t>(n * 131 + n / 255);
      for (const bool interleaved : {false, true}) {
        std::vector<uint8_t> got(blocks * k), want(blocks * k);
        for (size_t b = 0; b < blocks; ++b)
          for (size_t i = 0; i < k; ++i)
            want[b * k + i] = file[interleaved ? i * blocks + b : b * 255 + i];
        dwgCodewordData(file.data(), blocks, parity, interleaved, got.data());
        EXPECT_EQ(got, want) << blocks << " codewords, parity " << parity
                             << (interleaved ? ", interleaved" : "");
      }
    }
  }
}

TEST(DwgReedSolomon, RealFileHeaderCodewordsAreClean) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const auto path = testsupport::samplesFolder() / "libredwg" / "example_2007.dwg";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no 2007 sample";
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), {});
  ASSERT_GT(file.size(), 0x480u);
  // Three interleaved codewords: as the file's writer made them, none needs correcting;
  // bytes changed in one are put back.
  for (int b = 0; b < 3; ++b) {
    uint8_t cw[255], orig[255];
    for (int i = 0; i < 255; ++i) cw[i] = orig[i] = file[0x80 + 3 * i + b];
    EXPECT_EQ(dwgReedSolomonDecode(cw, 16), 0);
    cw[5] ^= 0xFF;
    cw[240] ^= 0x01;
    EXPECT_EQ(dwgReedSolomonDecode(cw, 16), 2);
    EXPECT_EQ(std::memcmp(cw, orig, 255), 0);
  }
}

TEST(DwgDecompress2007, HandMadeStreamsGiveTheirKnownOutput) {
  std::vector<uint8_t> in32 = {0x0F, 0x09};  // a literal run of 0x17 + 9 = 32 bytes
  for (int k = 0; k < 32; ++k) in32.push_back(static_cast<uint8_t>(k));
  std::string out32;
  for (int from : {24, 16, 8, 0})
    for (int k = 0; k < 8; ++k) out32 += static_cast<char>(from + k);
  const struct {
    const char* what;
    std::vector<uint8_t> in;
    std::string out;
  } cases[] = {
      // A first opcode 0x2_: two bytes passed over, the run's length in the third.
      {"short first run, bytes swapped", {0x20, 0xEE, 0xEE, 0x02, 'a', 'b'}, "ba"},
      {"three bytes reversed", {0x20, 0xEE, 0xEE, 0x03, 'a', 'b', 'c'}, "cba"},
      {"run of opcode + 8 bytes", {0x00, '1', '2', '3', '4', '5', '6', '7', '8'}, "12345678"},
      // 0x60: copy 6 bytes from 1 back (0x00: the offset's high part, no literal after).
      {"copy repeating the last byte",
       {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x60, 0x00},
       "12345678888888"},
      // 0x47 then 0x02: copy 4 bytes from 8 back, then a run of 2 (0x02 & 7).
      {"copy then a short run",
       {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x47, 0x02, 'x', 'y'},
       "123456781234yx"},
      {"32-byte run in its block order", in32, out32},
      {"empty input", {}, ""},
  };
  for (const auto& c : cases) {
    try {
      const auto out = decompress7(c.in, 256);
      EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.what;
    } catch (const DwgError& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
  }
  // 0x22 with a two-byte offset of 0: a copy of 2 bytes from no distance back gives
  // zeros, whatever the output held.
  const std::vector<uint8_t> none = {0x00, '1', '2',  '3',  '4',  '5', '6',
                                     '7',  '8', 0x22, 0x00, 0x00, 0x00};
  std::vector<uint8_t> out(64, 0xAA);
  out.resize(dwgDecompress2007(none.data(), none.size(), out.data(), out.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), std::string("12345678\0\0", 10));
}

TEST(DwgDecompress2007, BadStreamsThrow) {
  const struct {
    const char* what;
    std::vector<uint8_t> in;
    size_t room;
  } cases[] = {
      {"run past the declared size", {0x00, '1', '2', '3', '4', '5', '6', '7', '8'}, 4},
      {"copy past the declared size",
       {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x60, 0x00},
       10},
      {"copy from before the start",
       {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x60, 0xF8},
       256},
      {"input cut in a run", {0x00, '1', '2'}, 256},
      {"input cut in an instruction",
       {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x10, 0x01},
       256},
  };
  for (const auto& c : cases) EXPECT_THROW(decompress7(c.in, c.room), DwgError) << c.what;
}

TEST(DwgContainer2007, MadeUpContainerGivesItsSectionsBackAndIsCorrected) {
  std::vector<uint8_t> headerCode;
  const auto file = Fake2007().build(&headerCode);
  DwgSections s;
  readContainer2007(file.data(), file.size(), s);
  EXPECT_EQ(s.header.bytes(), bytesOf("header variables of 2007"));
  EXPECT_EQ(s.classes.bytes(), bytesOf("classes!"));
  EXPECT_EQ(s.handles.bytes(), bytesOf("the object map"));
  EXPECT_EQ(s.objects.bytes(), std::vector<uint8_t>(600, 0x5A));
  EXPECT_TRUE(s.warnings.empty());
  // Bytes changed in the file header and in a data page: corrected, with a warning.
  auto bent = file;
  bent[0x80 + 3 * 40] ^= 0x77;      // first codeword of the header
  bent[0x80 + 3 * 41 + 1] ^= 0x01;  // second
  bent[0x480 + 10] ^= 0x10;         // the first data page
  DwgSections t;
  readContainer2007(bent.data(), bent.size(), t);
  EXPECT_EQ(t.header.bytes(), bytesOf("header variables of 2007"));
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_NE(t.warnings[0].find("corrected 3 bytes"), std::string::npos) << t.warnings[0];
}

TEST(DwgContainer2007, ObjectPagesAreReadWhenAskedFor) {
  Fake2007 f;
  f.sections.back().second = pattern(0x300);
  f.pageBytes = 0x100;
  // Data pages in file order: the header's, the classes', the handles', the objects' three;
  // the first of the objects' has a byte that the coding corrects.
  f.fixablePage = 3;
  f.brokenPage = 4;
  f.badChecksumPage = 5;
  const auto file = f.build();
  DwgSections s;
  readContainer2007(file.data(), file.size(), s);
  expectObjectPagesReadWhenAskedFor(
      s, f.sections.back().second,
      {"DWG section AcDb:AcDbObjects: Reed-Solomon coding corrected 1 bytes"});
}

TEST(DwgContainer2007, EachFaultThrows) {
  // Reed-Solomon data that cannot be corrected: nine bytes of one header codeword.
  {
    auto file = Fake2007().build();
    for (int e = 0; e < 9; ++e) file[0x80 + 3 * (20 * e + 1)] ^= static_cast<uint8_t>(0x31 + e);
    expectThrows2007(file, "header that cannot be corrected");
  }
  // The same in a data page: three bytes of a four-parity codeword.
  {
    auto file = Fake2007().build();
    for (int e = 0; e < 3; ++e) file[0x480 + 2 + 5 * e] ^= 0x42;
    expectThrows2007(file, "data page that cannot be corrected");
  }
  Fake2007 twice;
  twice.pageTwiceInPageMap = true;
  expectThrows2007(twice.build(), "page map listing a page twice");
  Fake2007 sectionTwice;
  sectionTwice.pageTwiceInSection = true;
  expectThrows2007(sectionTwice.build(), "section listing a page twice");
  Fake2007 outside;
  outside.pageMapOffset = uint64_t(1) << 32;
  expectThrows2007(outside.build(), "page map outside the file");
  // A compressed page whose output passes its declared size: 11 bytes that give 4 + 34
  // for a page of 24.
  Fake2007 tooLong;
  tooLong.firstPageCompressed = {0x20, 0xEE, 0xEE, 0x04, 'a', 'b', 'c', 'd', 0x0F, 0x00, 0x00};
  expectThrows2007(tooLong.build(), "decompression past the page's size");
  // Every cut of the file.
  const auto file = Fake2007().build();
  // (The page map comes last, in a page padded to 0x400 bytes.)
  for (size_t n = 0; n + 0x400 < file.size(); n += 61) {
    DwgSections s;
    EXPECT_THROW(readContainer2007(file.data(), n, s), DwgError) << n;
  }
}

// ---- Reading the objects' pages on demand, on real files.

namespace {

// What reading a file gives: its entity count or its error, and its progress lines.
std::string outcomeOf(const std::vector<uint8_t>& file) {
  OdStaticRxObject<ExHostAppServices> services;
  std::FILE* out = std::tmpfile();
  if (!out) return "no temporary file";
  services.setProgressOutput(out);
  std::string text;
  try {
    OdDbDatabasePtr db = OdDbDatabase::createEmpty(&services);
    readDwgData(*db, reinterpret_cast<const char*>(file.data()), file.size());
    size_t n = 0;
    for (OdDbObjectId id : db->blockTable()->recordIds())
      n += db->objectAs<OdDbBlockTableRecord>(id)->entities.size();
    text = "entities " + std::to_string(n);
  } catch (const OdError& e) {
    text = "error " + std::to_string(static_cast<int>(e.code()));
  }
  std::fflush(out);
  std::rewind(out);
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  return text;
}

}  // namespace

// The data of each page of the objects made unreadable in turn (all zeros): a page that
// the reading never asks for leaves the drawing and its progress lines as they were; one
// that it asks for refuses the drawing as a corrupt section, or is reported as a checksum
// mismatch.
TEST(DwgContainer, RealFilesReadOnlyTheObjectPagesTheyNeed) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  for (const char* name : {"sample_AC1018.dwg", "sample_AC1021.dwg"}) {
    SCOPED_TRACE(name);
    const auto path = testsupport::samplesFolder() / "acadsharp" / name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    const std::string clean = outcomeOf(file);
    ASSERT_EQ(clean.rfind("entities ", 0), 0u) << clean;
    DwgSections s;
    if (std::string(name).find("AC1021") != std::string::npos)
      readContainer2007(file.data(), file.size(), s);
    else
      readContainer2004(file.data(), file.size(), s);
    size_t unread = 0, noticed = 0;
    for (const auto& p : s.objects.pieces()) {
      if (!p.in) continue;
      auto bent = file;
      std::memset(bent.data() + (p.in - file.data()), 0, p.blocks ? p.blocks * 255 : p.inSize);
      const std::string o = outcomeOf(bent);
      if (o == clean) {
        ++unread;
      } else {
        ++noticed;
        EXPECT_TRUE(o.rfind("error " + std::to_string(static_cast<int>(eDwgSectionCorrupt)), 0) ==
                        0 ||
                    o.find("AcDb:AcDbObjects: page checksum mismatch") != std::string::npos)
            << "page at " << p.start << ": " << o;
      }
    }
    EXPECT_GT(unread, 0u);
    EXPECT_GT(noticed, 0u);
  }
}

// A page decompressed in steps, however small, gives the bytes it gives in one go.
TEST(DwgDecompress, InStepsAsInOneGo) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const auto path = testsupport::samplesFolder() / "acadsharp" / "sample_AC1018.dwg";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  DwgSections s;
  readContainer2004(file.data(), file.size(), s);
  size_t pages = 0;
  for (const auto& p : s.objects.pieces()) {
    if (!p.in) continue;
    if (++pages > 3) break;
    std::vector<uint8_t> whole(p.room);
    whole.resize(dwgDecompress2004(p.in, p.inSize, whole.data(), whole.size()));
    for (const size_t step : {1, 100, 4096}) {
      std::vector<uint8_t> out(p.room);
      size_t consumed = 0, produced = 0, calls = 0;
      bool finished = false;
      for (size_t want = step; !finished; want += step, ++calls) {
        dwgDecompress2004(p.in, p.inSize, out.data(), out.size(), want, consumed, produced,
                          finished);
        ASSERT_TRUE(finished || produced >= want) << step;
        ASSERT_TRUE(
            std::equal(out.begin(), out.begin() + static_cast<long>(produced), whole.begin()))
            << "page at " << p.start << ", steps of " << step << ", " << produced << " out";
      }
      EXPECT_EQ(produced, whole.size());
      EXPECT_GT(calls, 1u);
    }
  }
  EXPECT_EQ(pages, 4u);
}
