// The 2004-family container: the LZ77 decompressor on hand-made inputs, the page
// checksum and CRC, the string stream of 2007-and-later objects, and small containers
// built here around made-up sections, whole and with one fault each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwg/DwgContainer.h"
#include "drawingkit/dwg/DwgFile.h"
#include "drawingkit/dwg/DwgReader.h"

using namespace dwg;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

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
  };
  std::vector<Section> sections;
  bool pageTwiceInPageMap = false;     // the page map lists the first page again
  bool pageTwiceInSection = false;     // the first section lists its page twice
  uint32_t hugePageSize = 0;           // the first page's size in the page map, when set
  uint64_t pageMapAddress = 0;         // the header's page map address, when set
  uint64_t firstSectionSize = 0;       // the first section's declared size, when set

  std::vector<uint8_t> build() const {
    std::vector<uint8_t> file(0x100, 0);
    std::memcpy(file.data(), "AC1018", 6);
    file[0x13] = 30;  // code page
    std::vector<std::pair<uint32_t, uint32_t>> pages;  // number, size
    auto pad = [&] {
      while (file.size() % 0x20) file.push_back(0);
    };
    // One data page per section.
    for (size_t k = 0; k < sections.size(); ++k) {
      const uint64_t at = file.size();
      const auto comp = literalRun(sections[k].data);
      std::vector<uint8_t> head(32, 0);
      put32(head, 0, 0x4163043B);
      put32(head, 4, static_cast<uint32_t>(sections.size() - k));
      put32(head, 8, static_cast<uint32_t>(comp.size()));
      put32(head, 12, static_cast<uint32_t>((comp.size() + 32 + 31) / 32 * 32));
      put32(head, 28, dwgPageChecksum(0, comp.data(), comp.size()));
      const uint32_t mask = 0x4164536Bu ^ static_cast<uint32_t>(at);
      for (int j = 0; j < 8; ++j) {
        uint32_t w;
        std::memcpy(&w, head.data() + 4 * j, 4);
        put32(head, 4 * j, w ^ mask);
      }
      file.insert(file.end(), head.begin(), head.end());
      file.insert(file.end(), comp.begin(), comp.end());
      pad();
      pages.push_back({static_cast<uint32_t>(k + 1), static_cast<uint32_t>(file.size() - at)});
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
      put32(head, 16, dwgPageChecksum(dwgPageChecksum(0, head.data(), 20), comp.data(), comp.size()));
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
      const uint32_t listed = k == 0 && pageTwiceInSection ? 2 : 1;
      put32(sm, at + 8, listed);
      put32(sm, at + 12, s.maxPage);
      put32(sm, at + 16, 1);
      put32(sm, at + 20, 2);
      put32(sm, at + 24, static_cast<uint32_t>(sections.size() - k));
      put32(sm, at + 28, 0);
      sm.resize(at + 0x60, 0);
      std::memcpy(sm.data() + at + 32, s.name.data(), s.name.size());
      for (uint32_t j = 0; j < listed; ++j) {
        append32(sm, static_cast<uint32_t>(k + 1));
        append32(sm, pages[k].second - 32);
        append32(sm, 0);
        append32(sm, 0);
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
      {"long copy", {0x01, 'a', 'b', 'c', 'd', 0x20, 0x01, 0x00, 0x00, 0x11}, "abcd" + std::string(0x22, 'd')},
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
  for (size_t k = 0; k < longData.size(); ++k) longData[k] = static_cast<uint8_t>(k * 131 + (k >> 7));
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
  EXPECT_EQ(stringStream(data.data(), data.size(), endBit - 1, 3, DwgVersion::R2010).sizeBits(), 0u);
  EXPECT_THROW(stringStream(data.data(), data.size(), endBit, 4, DwgVersion::R2010), DwgError);
  auto bad = data;
  bad[(endBit - 17) / 8] = 0xFF;  // (the size's bits straddle bytes: any large value will do)
  bad[(endBit - 17) / 8 + 1] = 0xFF;
  EXPECT_THROW(stringStream(bad.data(), bad.size(), endBit, 3, DwgVersion::R2010), DwgError);
}
