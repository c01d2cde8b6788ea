// Every DXF sample opens, and what the reader put into the database matches counts made
// by an independent scan of the file's groups.
#include <gtest/gtest.h>
#include "support/Samples.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dxf/DxfReader.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the binary sentinel and the CR of CRLF line ends reach
// the scanner unchanged; a path that cannot be opened gives an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A deliberately small scanner of (code, text) pairs, written apart from the reader:
// ASCII lines, or binary groups with value sizes by code range.
struct Group {
  // Group code; in two-byte binary files it is read as a signed 16-bit value.
  int code;
  // Value text: strings, ASCII values and binary 16-bit integers fill it, while other binary
  // values leave it empty.
  std::string value;
};

// Files starting with the 21-byte binary sentinel are read as binary groups from offset 22;
// anything else is read as ASCII pairs of a code line and a value line.
std::vector<Group> scanGroups(const std::string& d) {
  std::vector<Group> out;
  static const char kSentinel[] = "AutoCAD Binary DXF\r\n\x1a";
  if (d.compare(0, 21, kSentinel) == 0) {
    size_t p = 22;
    // The first group is code 0 followed by a string such as "SECTION". With one-byte codes the
    // second byte is that string's first letter, which is not zero. With two-byte codes it is the
    // code's zero high byte.
    const bool oneByte = d[p] == 0 && d[p + 1] != 0;
    while (p < d.size()) {
      int code;
      if (oneByte) {
        code = static_cast<unsigned char>(d[p++]);
        // 255 escapes to a 16-bit little-endian code held in the next two bytes.
        if (code == 255) {
          code = static_cast<unsigned char>(d[p]) | (static_cast<unsigned char>(d[p + 1]) << 8);
          p += 2;
        }
      } else {
        code = static_cast<int16_t>(static_cast<unsigned char>(d[p]) |
                                    (static_cast<unsigned char>(d[p + 1]) << 8));
        p += 2;
      }
      auto in = [&](int a, int b) { return code >= a && code <= b; };
      // n is the byte size of a fixed-width value, chosen by code range: 8 for doubles, 2 for
      // 16-bit integers, 4 for 32-bit integers and 1 for booleans. Binary chunks (310-319, 1004)
      // take their length byte plus that many bytes; every other code is a NUL-ended string.
      size_t n = 0;
      bool str = false;
      if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059) ||
          in(160, 169))
        n = 8;
      else if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) ||
               in(1060, 1070))
        n = 2;
      else if (in(90, 99) || in(420, 429) || in(440, 459) || code == 1071)
        n = 4;
      else if (in(290, 299))
        n = 1;
      else if (in(310, 319) || code == 1004)
        n = 1 + static_cast<unsigned char>(d[p]);
      else
        str = true;
      // A string runs to the next NUL, and the NUL is stepped over.
      if (str) {
        size_t z = d.find('\0', p);
        out.push_back({code, d.substr(p, z - p)});
        p = z + 1;
      } else {
        // Integers are kept as text, as an ASCII file would give them.
        std::string v;
        // For example code 70 with bytes 0x05 0x00 gives "5", and 0xFF 0xFF gives "-1".
        if (n == 2)
          v = std::to_string(static_cast<int16_t>(static_cast<unsigned char>(d[p]) |
                                                  (static_cast<unsigned char>(d[p + 1]) << 8)));
        out.push_back({code, v});
        p += n;
      }
    }
    return out;
  }
  // ASCII: each two lines make one group, and an odd last line is dropped.
  std::istringstream in(d);
  std::string a, b;
  while (std::getline(in, a) && std::getline(in, b)) {
    // Only the value needs its CR removed; std::stoi stops at the CR of the code line by itself.
    if (!b.empty() && b.back() == '\r') b.pop_back();
    int code = std::stoi(a);
    // 999 groups are comments and carry no data.
    if (code == 999) continue;
    out.push_back({code, b});
  }
  return out;
}

// Counts taken from the scanned groups alone, for comparison with the database.
struct ScanCounts {
  std::map<std::string, size_t> entities;  // by DXF type name, attributes apart
  // ATTRIB entities that follow an INSERT or MINSERT up to its SEQEND.
  size_t attributesOfInserts = 0;
  std::vector<std::pair<std::string, int>> layouts;  // name, tab order
};

// Walks only the code-0 groups. The current section is the value of the group after SECTION and
// holds until ENDSEC.
ScanCounts scanFile(const std::string& d) {
  ScanCounts c;
  auto groups = scanGroups(d);
  std::string section;
  bool afterInsert = false;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (g.code != 0) continue;
    if (g.value == "SECTION" && i + 1 < groups.size()) {
      section = groups[i + 1].value;
      continue;
    }
    if (g.value == "ENDSEC") {
      section.clear();
      continue;
    }
    if (section == "ENTITIES" || section == "BLOCKS") {
      const std::string& t = g.value;
      // Block brackets and polyline vertices belong to other objects and are not counted as
      // entities.
      if (t == "BLOCK" || t == "ENDBLK" || t == "VERTEX") continue;
      if (t == "SEQEND") {
        afterInsert = false;
        continue;
      }
      // This branch continues before afterInsert is reassigned, so a whole run of ATTRIBs counts
      // until SEQEND ends it.
      if (t == "ATTRIB" && afterInsert) {
        c.attributesOfInserts++;
        continue;
      }
      // Any other entity ends an attribute run. An ATTRIB with no INSERT before it reaches this
      // point and is counted as an entity.
      afterInsert = t == "INSERT" || t == "MINSERT";
      c.entities[t]++;
    } else if (section == "OBJECTS" && g.value == "LAYOUT") {
      std::string name;
      int tab = 0;
      bool layoutPart = false;
      // Reads the LAYOUT's groups up to the next code 0. Each subclass marker (100) sets
      // layoutPart, so codes 1 and 71 are taken only inside the AcDbLayout part, as name and tab
      // order.
      for (size_t j = i + 1; j < groups.size() && groups[j].code != 0; ++j) {
        if (groups[j].code == 100) layoutPart = groups[j].value == "AcDbLayout";
        if (layoutPart && groups[j].code == 1) name = groups[j].value;
        // An empty value, as the scanner can leave, is read as tab 0.
        if (layoutPart && groups[j].code == 71)
          tab = std::stoi(groups[j].value.empty() ? "0" : groups[j].value);
      }
      c.layouts.emplace_back(name, tab);
    }
  }
  return c;
}

// Names each database entity type by the DXF name the scan counts it under. File names that are
// read into one type are folded together by the test.
const char* typeName(DbEntityType t) {
  switch (t) {
    case DbEntityType::Line: return "LINE";
    case DbEntityType::XLine: return "XLINE";
    case DbEntityType::Ray: return "RAY";
    case DbEntityType::Point: return "POINT";
    case DbEntityType::Circle: return "CIRCLE";
    case DbEntityType::Arc: return "ARC";
    case DbEntityType::Ellipse: return "ELLIPSE";
    case DbEntityType::Polyline: return "POLYLINE";  // LWPOLYLINE and POLYLINE
    case DbEntityType::Spline: return "SPLINE";
    case DbEntityType::Solid: return "SOLID";
    case DbEntityType::Trace: return "TRACE";
    case DbEntityType::Face3d: return "3DFACE";
    case DbEntityType::Text: return "TEXT";
    case DbEntityType::AttDef: return "ATTDEF";
    case DbEntityType::Attrib: return "ATTRIB";
    case DbEntityType::MText: return "MTEXT";
    case DbEntityType::Insert: return "INSERT";  // INSERT and MINSERT
    case DbEntityType::Dimension: return "DIMENSION";
    case DbEntityType::Leader: return "LEADER";
    case DbEntityType::MLeader: return "MULTILEADER";
    case DbEntityType::Hatch: return "HATCH";
    case DbEntityType::Image: return "IMAGE";
    case DbEntityType::Wipeout: return "WIPEOUT";
    case DbEntityType::Viewport: return "VIEWPORT";
    case DbEntityType::Proxy: return "PROXY";
    case DbEntityType::MLine: return "MLINE";
    case DbEntityType::Tolerance: return "TOLERANCE";
    case DbEntityType::Shape: return "SHAPE";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::vector<fs::path> dxfSamples() { return testsupport::sampleFiles({"dxf", "dxfb"}); }

class DxfSamples : public ::testing::TestWithParam<fs::path> {};
// Without the samples folder there is no case: the test below says so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DxfSamples);

// Stands in for the uninstantiated suite: when samples exist, at least one DXF must be among them.
TEST(DxfSamplesFolder, IsThere) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  EXPECT_FALSE(dxfSamples().empty()) << "no DXF under " << testsupport::samplesFolder().string();
}

// Scans the file independently, opens it through the host services, then compares per-type entity
// counts, insert attributes and layouts.
TEST_P(DxfSamples, OpensWithEntityCountsOfAnIndependentScan) {
  const fs::path path = GetParam();
  const std::string data = readAll(path);
  ScanCounts scan = scanFile(data);

  OdStaticRxObject<ExHostAppServices> services;
  services.setProgressOutput(nullptr);
  OdDbDatabasePtr db;
  ASSERT_NO_THROW(db = services.readDrawingFile(OdString::fromUtf8(path.string()))) << path;

  // Counts by type over every block record of the database.
  std::map<std::string, size_t> model;
  size_t attributes = 0;
  // Every block record is visited, so model space, paper spaces and block definitions together
  // match the scan of both ENTITIES and BLOCKS.
  for (OdDbObjectId id : db->blockTable()->recordIds()) {
    auto* b = db->objectAs<OdDbBlockTableRecord>(id);
    ASSERT_NE(b, nullptr);
    for (const auto& e : b->entities) {
      // Proxies count under the file's own name for them.
      model[e->type == DbEntityType::Proxy ? static_cast<DbProxy&>(*e).className
                                           : typeName(e->type)]++;
      if (e->type == DbEntityType::Insert)
        attributes += static_cast<DbInsert&>(*e).attributes.size();
      // Every entity must have its layer and linetype resolved.
      ASSERT_NE(e->layer, nullptr);
      ASSERT_NE(e->linetype, nullptr);
    }
  }
  std::map<std::string, size_t> expected;
  for (auto& [name, n] : scan.entities) {
    // Folds file type names into the type they are read as. For example, 3 LWPOLYLINE and 2
    // POLYLINE both add to expected["POLYLINE"], giving 5.
    std::string t = name == "LWPOLYLINE"      ? "POLYLINE"
                    : name == "MINSERT"       ? "INSERT"
                    : name == "MLEADER"       ? "MULTILEADER"
                    : name == "ACAD_TABLE"    ? "INSERT"    // drawn through its block
                    : name == "OLE2FRAME"     ? "POLYLINE"  // its frame only
                    : name == "ARC_DIMENSION" ? "DIMENSION"
                                              : name;
    // Types the reader reports as skipped are checked against its own count under the file's name
    // and are left out of expected.
    if (db->readStats().skippedByType.count(name)) {
      EXPECT_EQ(db->readStats().skippedByType.at(name), n) << path << " skipped " << name;
      continue;
    }
    expected[t] += n;
  }
  EXPECT_EQ(model, expected) << path;
  EXPECT_EQ(attributes, scan.attributesOfInserts) << path;

  // Layouts: those of the file, each linked to a block record, plus the model layout.
  OdDbObjectId dictId = db->layoutDictionaryId(false);
  auto* dict = db->objectAs<OdDbDictionary>(dictId);
  ASSERT_NE(dict, nullptr) << path;
  std::vector<std::pair<std::string, int>> layouts;
  for (const auto& en : dict->entries()) {
    auto* l = db->objectAs<OdDbLayout>(en.id);
    ASSERT_NE(l, nullptr) << path << " entry " << en.key;
    EXPECT_FALSE(l->blockTableRecordId.isNull()) << path << " layout " << l->name;
    layouts.emplace_back(l->name, l->tabOrder);
  }
  // Both lists are sorted, so dictionary order does not matter, while names and tab orders must
  // match exactly.
  if (!scan.layouts.empty()) {
    auto sorted = [](std::vector<std::pair<std::string, int>> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(layouts), sorted(scan.layouts)) << path;
  } else {
    // Files without layouts get "Model" and one paper layout.
    ASSERT_EQ(layouts.size(), 2u) << path;
  }
  auto* ms = db->objectAs<OdDbBlockTableRecord>(db->modelSpaceId());
  ASSERT_NE(ms, nullptr);
  // Model space must link back to its layout.
  EXPECT_FALSE(ms->blockLayoutId().isNull());
  EXPECT_FALSE(db->activeLayoutId().isNull()) << path;
}

// Each test name is the sample's path below the samples folder with every non-alphanumeric
// character replaced; "sub/a.dxf" gives "sub_a_dxf".
INSTANTIATE_TEST_SUITE_P(All, DxfSamples, ::testing::ValuesIn(dxfSamples()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           std::string n =
                               fs::relative(info.param, testsupport::samplesFolder()).string();
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace
