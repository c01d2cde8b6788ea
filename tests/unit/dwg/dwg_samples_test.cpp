// Every DWG under the samples (R13 to 2018) is read, and where the same program
// saved the drawing as DXF too, the database is compared with what a small group-code
// scan of that DXF finds: layers, block records, layouts, entity counts by type per
// block and the geometry of LINE, CIRCLE, ARC, TEXT, INSERT and LWPOLYLINE, matched by
// handle.
#include <gtest/gtest.h>
#include "support/Samples.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwg/DwgFile.h"
#include "drawingkit/dwg/DwgReader.h"
#include "drawingkit/dxf/DxfReader.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool near(double a, double b) {
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// DXF text as the drawing holds it: control characters written as ^ and a letter
// (^J a line feed), other characters as \U+XXXX.
// DXF files before 2007 hold their texts in the drawing's code page: bytes from 0xA0
// are taken as Latin-1 (`ansi`).
std::string dxfTextDecoded(const std::string& in, bool ansi) {
  std::string out;
  for (size_t k = 0; k < in.size(); ++k) {
    const unsigned char b = static_cast<unsigned char>(in[k]);
    if (ansi && b >= 0xA0) {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
      continue;
    }
    if (in[k] == '^' && k + 1 < in.size()) {
      out += in[k + 1] == ' ' ? '^' : static_cast<char>(in[k + 1] ^ 0x40);
      ++k;
    } else if (in.compare(k, 3, "\\U+") == 0 && k + 7 <= in.size()) {
      const unsigned c = static_cast<unsigned>(std::stoul(in.substr(k + 3, 4), nullptr, 16));
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
      k += 6;
    } else {
      out += in[k];
    }
  }
  return out;
}

// ---- A minimal ASCII DXF scan, independent of the project's DXF reader.

struct Group {
  int code;
  std::string value;
};

struct DxfEntity {
  std::string type;
  bool table = false;  // an ACAD_TABLE (its 41-43 and 50 groups are not a scale and rotation)
  uint64_t owner = 0;
  bool paperSpace = false;
  std::vector<Group> groups;
  double d(int code, double fallback = 0.0) const {
    for (const auto& g : groups)
      if (g.code == code) return std::stod(g.value);
    return fallback;
  }
  std::string s(int code) const {
    for (const auto& g : groups)
      if (g.code == code) return g.value;
    return {};
  }
  std::vector<double> all(int code) const {
    std::vector<double> v;
    for (const auto& g : groups)
      if (g.code == code) v.push_back(std::stod(g.value));
    return v;
  }
};

struct DxfLayer {
  int color = 7;
  int flags = 0;
  int rgb = -1;  // a true colour (420), for which 62 holds only the nearest colour number
};

struct DxfLayout {
  std::string name;
  int tab = 0;
  uint64_t block = 0;
};

struct DxfScan {
  std::map<std::string, DxfLayer> layers;        // by upper-case name
  std::map<uint64_t, std::string> blockRecords;  // handle -> name
  std::vector<DxfLayout> layouts;
  std::map<uint64_t, DxfEntity> entities;  // by handle
  uint64_t modelSpace = 0, paperSpace = 0;
  bool ansi = false;  // texts in a code page (files before 2007)
};

std::vector<Group> groupsOf(const std::string& text) {
  std::vector<Group> out;
  size_t pos = 0;
  auto line = [&](std::string& l) {
    if (pos >= text.size()) return false;
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    l.assign(text, pos, e - pos);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    pos = e + 1;
    return true;
  };
  std::string c, v;
  while (line(c) && line(v)) out.push_back({std::stoi(c), v});
  return out;
}

DxfScan scanDxf(const std::string& text) {
  DxfScan scan;
  const auto g = groupsOf(text);
  std::string section;
  for (size_t i = 0; i < g.size(); ++i) {
    if (g[i].code != 0) continue;
    const std::string& what = g[i].value;
    if (what == "SECTION" && i + 1 < g.size() && g[i + 1].value == "HEADER") {
      for (size_t j = i + 2; j + 1 < g.size() && g[j].code != 0; ++j)
        if (g[j].code == 9 && g[j].value == "$ACADVER") scan.ansi = g[j + 1].value < "AC1021";
    }
    if (what == "SECTION" && i + 1 < g.size()) {
      section = g[i + 1].value;
      continue;
    }
    // The groups of this record, up to the next 0 group.
    size_t j = i + 1;
    while (j < g.size() && g[j].code != 0) ++j;
    // Application groups ("102 {ACAD_REACTORS" ... "102 }") are left out: their 330s
    // are reactors, not the owner.
    std::vector<Group> rec;
    for (size_t k = i + 1, depth = 0; k < j; ++k) {
      if (g[k].code == 102) {
        depth = g[k].value.rfind("{", 0) == 0 ? depth + 1 : (depth ? depth - 1 : 0);
        continue;
      }
      if (depth == 0) rec.push_back(g[k]);
    }
    auto first = [&](int code) -> std::string {
      for (const auto& x : rec)
        if (x.code == code) return x.value;
      return {};
    };
    if (section == "TABLES" && what == "LAYER") {
      DxfLayer l;
      l.color = std::stoi(first(62).empty() ? "7" : first(62));
      l.flags = std::stoi(first(70).empty() ? "0" : first(70));
      if (!first(420).empty()) l.rgb = std::stoi(first(420)) & 0xFFFFFF;
      scan.layers[upper(first(2))] = l;
    } else if (section == "TABLES" && what == "BLOCK_RECORD") {
      scan.blockRecords[std::stoull(first(5), nullptr, 16)] = first(2);
    } else if (section == "OBJECTS" && what == "LAYOUT") {
      DxfLayout l;
      bool inLayout = false;
      for (const auto& x : rec) {
        if (x.code == 100 && x.value == "AcDbLayout") inLayout = true;
        if (!inLayout) continue;
        if (x.code == 1) l.name = x.value;
        if (x.code == 71) l.tab = std::stoi(x.value);
        if (x.code == 330) l.block = std::stoull(x.value, nullptr, 16);
      }
      scan.layouts.push_back(l);
    } else if ((section == "ENTITIES" || section == "BLOCKS") && what != "BLOCK" &&
               what != "ENDBLK" && what != "VERTEX" && what != "SEQEND" && what != "ATTRIB" &&
               what != "ENDSEC") {
      DxfEntity e;
      // Tables are read as references to their anonymous blocks, OLE frames as the
      // polyline of their frame.
      e.type = what == "ACAD_TABLE" ? "INSERT" : what == "OLE2FRAME" ? "POLYLINE" : what;
      e.table = what == "ACAD_TABLE";
      e.groups = rec;
      const std::string h = first(5), o = first(330);
      if (h.empty()) continue;
      e.owner = o.empty() ? 0 : std::stoull(o, nullptr, 16);
      e.paperSpace = first(67) == "1";
      scan.entities[std::stoull(h, nullptr, 16)] = e;
    }
  }
  for (const auto& [h, name] : scan.blockRecords) {
    if (upper(name) == "*MODEL_SPACE") scan.modelSpace = h;
    if (upper(name) == "*PAPER_SPACE") scan.paperSpace = h;
  }
  return scan;
}

const char* dxfTypeOf(const DbEntity& e) {
  switch (e.type) {
    case DbEntityType::Line: return "LINE";
    case DbEntityType::XLine: return "XLINE";
    case DbEntityType::Ray: return "RAY";
    case DbEntityType::Point: return "POINT";
    case DbEntityType::Circle: return "CIRCLE";
    case DbEntityType::Arc: return "ARC";
    case DbEntityType::Ellipse: return "ELLIPSE";
    case DbEntityType::Polyline:
      return static_cast<const DbPolyline&>(e).kind == DbPolyline::Kind::Lightweight ? "LWPOLYLINE"
                                                                                     : "POLYLINE";
    case DbEntityType::Spline: return "SPLINE";
    case DbEntityType::Solid: return "SOLID";
    case DbEntityType::Trace: return "TRACE";
    case DbEntityType::Face3d: return "3DFACE";
    case DbEntityType::Text: return "TEXT";
    case DbEntityType::AttDef: return "ATTDEF";
    case DbEntityType::Attrib: return "ATTRIB";
    case DbEntityType::MText: return "MTEXT";
    case DbEntityType::Insert: return "INSERT";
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
  return "?";
}

struct Sample {
  fs::path dwg;
  fs::path dxf;        // an ASCII twin; empty when there is none
  fs::path binaryDxf;  // a binary twin, where there is no ASCII one (read by the DXF reader)
};

std::vector<Sample> dwgSamples() {
  std::vector<Sample> out;
  for (const fs::path& path : testsupport::sampleFiles({"dwg"})) {
    char magic[7] = {};
    std::ifstream f(path, std::ios::binary);
    f.read(magic, 6);
    const std::string m = magic;
    if (!dwg::dwgVersionOf(reinterpret_cast<const uint8_t*>(magic), 6)) continue;
    Sample s{path, {}, {}};
    for (const char* suffix : {".dxf", "_ascii.dxf"}) {
      fs::path twin = path.parent_path() / (path.stem().string() + suffix);
      if (fs::exists(twin) && readAll(twin).rfind("999", 0) != 0 &&
          readAll(twin).find("SECTION") != std::string::npos) {
        s.dxf = twin;
        break;
      }
    }
    const fs::path binary = path.parent_path() / (path.stem().string() + "_binary.dxf");
    if (s.dxf.empty() && fs::exists(binary)) s.binaryDxf = binary;
    out.push_back(s);
  }
  std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.dwg < b.dwg; });
  return out;
}

OdDbDatabasePtr readDwg(const fs::path& p) {
  const std::string data = readAll(p);
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  readDwgData(*db, data.data(), data.size());
  return db;
}

// Some twins were saved from a later state of the drawing than the DWG (objects added
// or removed): objects are compared where the DWG file holds the handle at all.
void compareWithTwin(const OdDbDatabase& db, const dwg::DwgFile& file, const DxfScan& dxf,
                     const std::string& dxfName) {
  // Layers: every layer of the DXF, with its colour and state.
  // The DXF twin of 2018/Leader holds a layer "0 @ 1" that its DWG does not.
  const bool extraLayer = dxf.layers.count("0 @ 1") != 0 && !db.findLayer("0 @ 1");
  for (const auto& [name, l] : dxf.layers) {
    if (name == "0 @ 1" && extraLayer) continue;
    const OdDbLayerTableRecord* layer = db.findLayer(name);
    ASSERT_NE(layer, nullptr) << "layer " << name;
    if (l.rgb >= 0) {
      EXPECT_EQ(layer->color.rgb, l.rgb) << "layer " << name;
    } else {
      EXPECT_EQ(layer->color.index, std::abs(l.color)) << "layer " << name;
    }
    EXPECT_EQ(layer->isOff, l.color < 0) << "layer " << name;
    EXPECT_EQ(layer->isFrozen, (l.flags & 1) != 0) << "layer " << name;
    EXPECT_EQ(layer->isLocked, (l.flags & 4) != 0) << "layer " << name;
  }
  EXPECT_EQ(db.layerTable()->recordIds().size() + (extraLayer ? 1 : 0), dxf.layers.size());

  // Block records by handle, with their names. One twin names its model space "*U",
  // which no program reads as a space: that name is not compared.
  size_t blocks = 0;
  for (const auto& [handle, name] : dxf.blockRecords) {
    if (!file.hasObject(handle)) continue;
    auto* block = db.objectAs<OdDbBlockTableRecord>(db.getOdDbObjectId(handle));
    ASSERT_NE(block, nullptr) << "block record " << std::hex << handle;
    ++blocks;
    if (dxfName == "example_r14.dxf" && name == "*U") continue;
    // Anonymous blocks are numbered anew by each save: their prefix is compared.
    if (name.size() > 1 && name[0] == '*' &&
        std::isdigit(static_cast<unsigned char>(name.back()))) {
      EXPECT_EQ(upper(block->name()).substr(0, 2), upper(name).substr(0, 2));
      continue;
    }
    EXPECT_EQ(upper(block->name()), upper(name));
  }
  EXPECT_GE(blocks, 2u);

  // Layouts: names, tab order and their block records.
  if (!dxf.layouts.empty()) {
    auto* dict = db.objectAs<OdDbDictionary>(const_cast<OdDbDatabase&>(db).layoutDictionaryId());
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(static_cast<size_t>(dict->numEntries()), dxf.layouts.size());
    for (const auto& l : dxf.layouts) {
      auto* layout = db.objectAs<OdDbLayout>(dict->getAt(l.name));
      ASSERT_NE(layout, nullptr) << "layout " << l.name;
      EXPECT_EQ(layout->tabOrder, l.tab) << l.name;
      EXPECT_EQ(layout->blockTableRecordId.handle(), l.block) << l.name;
    }
  }

  // Entity counts by type per block record over the entities both files hold; the
  // types the reader skips are counted in its statistics instead.
  std::map<std::pair<uint64_t, std::string>, int> dwgCounts, dxfCounts;
  std::map<uint64_t, const DbEntity*> byHandle;
  for (OdDbObjectId id : db.blockTable()->recordIds()) {
    auto* b = db.objectAs<OdDbBlockTableRecord>(id);
    for (const auto& e : b->entities) {
      byHandle[e->handle] = e.get();
      // Proxies (unknown classes kept for their graphics) are compared as downgraded below.
      if (dxf.entities.count(e->handle) && e->type != DbEntityType::Proxy)
        ++dwgCounts[{b->handle(), dxfTypeOf(*e)}];
    }
  }
  // Entities of classes that R13-2000 readers do not know (newer dimension kinds,
  // tables, multileaders) are skipped by the reader; older DXF saves show them as an
  // INSERT of an anonymous block or as ACAD_PROXY_ENTITY.
  std::map<std::string, size_t> skippedInDxf;
  size_t shared = 0, downgraded = 0, unreadable = 0;
  for (const auto& [h, e] : dxf.entities) {
    if (!file.hasObject(h)) continue;
    ++shared;
    // An object the reader could not decode is skipped and counted as such.
    std::optional<dwg::DwgObject> o;
    try {
      o = file.readObject(h);
    } catch (const dwg::DwgError&) {
      ++unreadable;
      continue;
    }
    ASSERT_TRUE(o.has_value());
    if (o->kind == dwg::Kind::Unknown || o->kind == dwg::Kind::ProxyEntity) {
      EXPECT_TRUE(o->entity) << std::hex << h;
      ++downgraded;
      continue;
    }
    uint64_t owner = e.owner ? e.owner : (e.paperSpace ? dxf.paperSpace : dxf.modelSpace);
    if (db.readStats().skippedByType.count(e.type)) {
      ++skippedInDxf[e.type];
      continue;
    }
    ++dxfCounts[{owner, e.type}];
  }
  EXPECT_GT(shared, 0u);
  EXPECT_EQ(dwgCounts, dxfCounts);
  for (const auto& [type, n] : skippedInDxf)
    EXPECT_GE(db.readStats().skippedByType.at(type), n) << type;
  EXPECT_GE(db.readStats().unknownEntities, downgraded);
  if (unreadable) {
    EXPECT_GE(db.readStats().skippedByType.at("unreadable DWG object"), unreadable);
  }

  size_t compared = 0;
  for (const auto& [h, x] : dxf.entities) {
    auto it = byHandle.find(h);
    if (it == byHandle.end()) continue;
    const DbEntity& e = *it->second;
    SCOPED_TRACE(x.type + " " + std::to_string(h));
    if (e.type == DbEntityType::Proxy) continue;  // an unknown class kept for its graphics
    if (x.type == "LINE") {
      const auto& l = static_cast<const DbLine&>(e);
      EXPECT_TRUE(near(l.start.x, x.d(10)) && near(l.start.y, x.d(20)) && near(l.start.z, x.d(30)));
      EXPECT_TRUE(near(l.end.x, x.d(11)) && near(l.end.y, x.d(21)) && near(l.end.z, x.d(31)));
    } else if (x.type == "CIRCLE" || x.type == "ARC") {
      const OdGePoint3d c = x.type == "CIRCLE" ? static_cast<const DbCircle&>(e).center
                                               : static_cast<const DbArc&>(e).center;
      const double r = x.type == "CIRCLE" ? static_cast<const DbCircle&>(e).radius
                                          : static_cast<const DbArc&>(e).radius;
      EXPECT_TRUE(near(c.x, x.d(10)) && near(c.y, x.d(20)) && near(c.z, x.d(30)));
      EXPECT_TRUE(near(r, x.d(40)));
      if (x.type == "ARC") {
        const auto& a = static_cast<const DbArc&>(e);
        EXPECT_TRUE(near(a.startAngle, x.d(50) * kPi / 180.0)) << a.startAngle << " " << x.d(50);
        EXPECT_TRUE(near(a.endAngle, x.d(51) * kPi / 180.0)) << a.endAngle << " " << x.d(51);
      }
    } else if (x.type == "TEXT") {
      const auto& t = static_cast<const DbText&>(e);
      EXPECT_TRUE(near(t.position.x, x.d(10)) && near(t.position.y, x.d(20)));
      EXPECT_TRUE(near(t.height, x.d(40)));
      EXPECT_TRUE(near(t.rotation, x.d(50) * kPi / 180.0));
      EXPECT_TRUE(near(t.widthFactor, x.d(41, 1.0)));
      EXPECT_EQ(t.text, x.s(1));
      if (!x.s(11).empty()) {
        EXPECT_TRUE(near(t.alignPoint.x, x.d(11)) && near(t.alignPoint.y, x.d(21)));
      }
    } else if (x.type == "INSERT") {
      const auto& i = static_cast<const DbInsert&>(e);
      EXPECT_TRUE(near(i.position.x, x.d(10)) && near(i.position.y, x.d(20)) &&
                  near(i.position.z, x.d(30)));
      if (!x.table) {
        EXPECT_TRUE(near(i.scale.x, x.d(41, 1.0)) && near(i.scale.y, x.d(42, 1.0)) &&
                    near(i.scale.z, x.d(43, 1.0)));
        EXPECT_TRUE(near(i.rotation, x.d(50) * kPi / 180.0));
      }
      ASSERT_NE(i.block, nullptr);
      // Anonymous blocks are numbered anew by each save.
      if (x.s(2).rfind("*", 0) != 0) {
        EXPECT_EQ(upper(i.block->name()), upper(x.s(2)));
      }
    } else if (x.type == "LWPOLYLINE") {
      const auto& p = static_cast<const DbPolyline&>(e);
      const auto xs = x.all(10), ys = x.all(20);
      ASSERT_EQ(p.vertices.size(), xs.size());
      for (size_t k = 0; k < xs.size() && k < ys.size(); ++k)
        EXPECT_TRUE(near(p.vertices[k].point.x, xs[k]) && near(p.vertices[k].point.y, ys[k])) << k;
      EXPECT_EQ(p.closed, (static_cast<int>(x.d(70)) & 1) != 0);
      // Bulges: each 42 belongs to the vertex whose 10 came before it.
      int vertex = -1;
      for (const auto& g : x.groups) {
        if (g.code == 10) ++vertex;
        if (g.code == 42 && vertex >= 0) {
          EXPECT_TRUE(near(p.vertices[static_cast<size_t>(vertex)].bulge, std::stod(g.value)));
        }
      }
    } else if (x.type == "MTEXT") {
      const auto& t = static_cast<const DbMText&>(e);
      EXPECT_TRUE(near(t.location.x, x.d(10)) && near(t.location.y, x.d(20)) &&
                  near(t.location.z, x.d(30)));
      EXPECT_TRUE(near(t.height, x.d(40)));
      EXPECT_TRUE(near(t.width, x.d(41)));
      EXPECT_EQ(t.attachment, static_cast<int16_t>(x.d(71, 1)));
      // The text: the 3 groups, then the 1 group.
      std::string text;
      for (const auto& g : x.groups)
        if (g.code == 3) text += g.value;
      text += x.s(1);
      EXPECT_EQ(t.text, dxfTextDecoded(text, dxf.ansi));
    } else if (x.type == "HATCH") {
      const auto& hatch = static_cast<const DbHatch&>(e);
      EXPECT_EQ(upper(hatch.patternName), upper(x.s(2)));
      EXPECT_EQ(hatch.solidFill, x.d(70) != 0);
      EXPECT_EQ(hatch.loops.size(), static_cast<size_t>(x.d(91)));
      EXPECT_EQ(hatch.patternLines.size(), static_cast<size_t>(x.d(78)));
    } else {
      continue;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

bool nearPoint(const OdGePoint3d& a, const OdGePoint3d& b) {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

std::map<uint64_t, std::pair<const OdDbBlockTableRecord*, const DbEntity*>> entitiesByHandle(
    const OdDbDatabase& db) {
  std::map<uint64_t, std::pair<const OdDbBlockTableRecord*, const DbEntity*>> out;
  for (OdDbObjectId id : db.blockTable()->recordIds()) {
    auto* b = db.objectAs<OdDbBlockTableRecord>(id);
    for (const auto& e : b->entities) out[e->handle] = {b, e.get()};
  }
  return out;
}

// The database read from the DWG against the one the DXF reader makes of the twin,
// over the objects both files hold (see compareWithTwin).
// `overrides` counts the dimension style overrides compared, `complex` the complex dashes.
void compareDatabases(const OdDbDatabase& dwgDb, const OdDbDatabase& dxfDb,
                      const dwg::DwgFile& file, bool dxfHasMeasurement, size_t& overrides,
                      size_t& complex) {
  // Header variables that the later saves of the twins left alone (extents were
  // recomputed by them).
  if (dxfHasMeasurement) {
    EXPECT_EQ(dwgDb.header().measurement, dxfDb.header().measurement);
  }
  EXPECT_EQ(dwgDb.header().tilemode, dxfDb.header().tilemode);
  EXPECT_TRUE(near(dwgDb.header().ltscale, dxfDb.header().ltscale));
  EXPECT_TRUE(near(dwgDb.header().textsize, dxfDb.header().textsize));
  EXPECT_EQ(dwgDb.header().pdmode, dxfDb.header().pdmode);
  for (OdDbObjectId id : dxfDb.layerTable()->recordIds()) {
    auto* l = dxfDb.objectAs<OdDbLayerTableRecord>(id);
    if (l->name() == "0 @ 1" && !dwgDb.findLayer(l->name())) continue;  // see compareWithTwin
    const OdDbLayerTableRecord* d = dwgDb.findLayer(l->name());
    ASSERT_NE(d, nullptr) << l->name();
    if (l->color.hasTrueColor()) {
      EXPECT_EQ(d->color.rgb, l->color.rgb) << l->name();
    } else {
      EXPECT_EQ(d->color.index, l->color.index) << l->name();
    }
    EXPECT_EQ(d->isOff, l->isOff) << l->name();
    EXPECT_EQ(d->isFrozen, l->isFrozen) << l->name();
    EXPECT_EQ(d->isLocked, l->isLocked) << l->name();
    EXPECT_EQ(d->isPlottable, l->isPlottable) << l->name();
  }
  // Linetypes: their dashes, with the text, shape and shape file of complex dashes.
  size_t complexDashes = 0;
  for (OdDbObjectId id : dxfDb.linetypeTable()->recordIds()) {
    auto* b = dxfDb.objectAs<OdDbLinetypeTableRecord>(id);
    const OdDbLinetypeTableRecord* a = dwgDb.findLinetype(b->name());
    ASSERT_NE(a, nullptr) << b->name();
    SCOPED_TRACE("linetype " + b->name());
    ASSERT_EQ(a->dashes.size(), b->dashes.size());
    for (size_t k = 0; k < a->dashes.size(); ++k) {
      const auto &p = a->dashes[k], &q = b->dashes[k];
      EXPECT_TRUE(near(p.length, q.length)) << k;
      // (Bit 8, which the drawing does not use, is written by some DXF writers only.)
      EXPECT_EQ(p.complexType & 7, q.complexType & 7) << k;
      if (!q.complexType) continue;
      ++complexDashes;
      EXPECT_EQ(p.shapeNumber, q.shapeNumber) << k;
      EXPECT_EQ(p.text, q.text) << k;
      EXPECT_TRUE(near(p.scale, q.scale) && near(p.rotation, q.rotation)) << k;
      EXPECT_TRUE(near(p.offset.x, q.offset.x) && near(p.offset.y, q.offset.y)) << k;
      ASSERT_EQ(p.style == nullptr, q.style == nullptr) << k;
      if (q.style) {
        EXPECT_EQ(odDbNameKey(p.style->name()), odDbNameKey(q.style->name())) << k;
        EXPECT_EQ(p.style->isShapeFile(), q.style->isShapeFile()) << k;
      }
    }
  }
  complex += complexDashes;
  // Dimension styles: their main values and text style.
  size_t dimStyles = 0;
  for (OdDbObjectId id : dxfDb.dimStyleTable()->recordIds()) {
    auto* b = dxfDb.objectAs<OdDbDimStyleTableRecord>(id);
    const OdDbDimStyleTableRecord* a = dwgDb.findDimStyle(b->name());
    ASSERT_NE(a, nullptr) << b->name();
    SCOPED_TRACE("dimension style " + b->name());
    EXPECT_TRUE(near(a->dimasz, b->dimasz) && near(a->dimtxt, b->dimtxt))
        << a->dimasz << " " << a->dimtxt;
    EXPECT_TRUE(near(a->dimexe, b->dimexe) && near(a->dimexo, b->dimexo))
        << a->dimexe << " " << a->dimexo;
    EXPECT_TRUE(near(a->dimscale, b->dimscale) && near(a->dimgap, b->dimgap))
        << a->dimscale << " " << a->dimgap;
    EXPECT_EQ(a->dimdec, b->dimdec);
    EXPECT_EQ(a->dimtad, b->dimtad);
    ASSERT_TRUE(a->textStyle && b->textStyle);
    EXPECT_EQ(odDbNameKey(a->textStyle->name()), odDbNameKey(b->textStyle->name()));
    ++dimStyles;
  }
  EXPECT_GT(dimStyles, 0u);
  // Layouts in tab order, with their block records.
  auto layouts = [](const OdDbDatabase& db) {
    std::map<int, std::pair<std::string, uint64_t>> out;
    auto* dict = db.objectAs<OdDbDictionary>(const_cast<OdDbDatabase&>(db).layoutDictionaryId());
    if (dict)
      for (const auto& e : dict->entries())
        if (auto* l = db.objectAs<OdDbLayout>(e.id))
          out[l->tabOrder] = {l->name, l->blockTableRecordId.handle()};
    return out;
  };
  // R13 and R14 DXF files have no layout objects (the DXF reader makes the usual two),
  // while R14 DWG files saved by later programs keep theirs: layouts are compared for
  // twins that can hold them.
  const auto dxfLayouts = layouts(dxfDb);
  if (dxfDb.header().acadver >= "AC1015") {
    EXPECT_EQ(layouts(dwgDb), dxfLayouts);
  }
  const auto dwgEntities = entitiesByHandle(dwgDb);
  size_t compared = 0;
  for (const auto& [h, be] : entitiesByHandle(dxfDb)) {
    if (!file.hasObject(h)) continue;
    auto it = dwgEntities.find(h);
    std::optional<dwg::DwgObject> o;
    try {
      o = file.readObject(h);
    } catch (const dwg::DwgError&) {
      EXPECT_GT(dwgDb.readStats().skippedByType.count("unreadable DWG object"), 0u);
      continue;  // skipped and counted by the reader
    }
    if (o && (o->kind == dwg::Kind::Unknown || o->kind == dwg::Kind::ProxyEntity)) continue;
    ASSERT_NE(it, dwgEntities.end()) << dxfTypeOf(*be.second) << " " << std::hex << h;
    const DbEntity& x = *be.second;
    const DbEntity& e = *it->second.second;
    SCOPED_TRACE(std::string(dxfTypeOf(x)) + " " + std::to_string(h));
    EXPECT_STREQ(dxfTypeOf(e), dxfTypeOf(x));
    // Owners by name (without regard to case): a DXF writer may give model space a mangled record, which the DXF
    // reader does not follow, so the two files' model-space records can differ in handle.
    // Anonymous blocks by their prefix: each save numbers them anew.
    const std::string ownA = odDbNameKey(it->second.first->name()),
                      ownB = odDbNameKey(be.first->name());
    if (be.first->isAnonymous() && !ownB.empty() && ownB[0] == '*' &&
        ownB.rfind("*MODEL", 0) != 0 && ownB.rfind("*PAPER", 0) != 0) {
      EXPECT_EQ(ownA.substr(0, 2), ownB.substr(0, 2));
    } else {
      EXPECT_EQ(ownA, ownB);
    }
    if (e.type != x.type) continue;
    // A layer that the DWG file does not hold (see compareWithTwin) falls back to "0".
    EXPECT_EQ(e.layer->name(),
              dwgDb.findLayer(x.layer->name()) ? x.layer->name() : std::string("0"));
    // Dimensions, leaders and tolerances name the same dimension style.
    auto styleOf = [](const DbEntity& v) -> const OdDbDimStyleTableRecord* {
      if (v.type == DbEntityType::Dimension) return static_cast<const DbDimension&>(v).dimStyle;
      if (v.type == DbEntityType::Leader) return static_cast<const DbLeader&>(v).dimStyle;
      if (v.type == DbEntityType::Tolerance) return static_cast<const DbTolerance&>(v).dimStyle;
      return nullptr;
    };
    if (const OdDbDimStyleTableRecord* sx = styleOf(x)) {
      ASSERT_NE(styleOf(e), nullptr);
      EXPECT_EQ(odDbNameKey(styleOf(e)->name()), odDbNameKey(sx->name()));
    }
    switch (x.type) {
      case DbEntityType::Line:
        EXPECT_TRUE(
            nearPoint(static_cast<const DbLine&>(e).start, static_cast<const DbLine&>(x).start));
        EXPECT_TRUE(
            nearPoint(static_cast<const DbLine&>(e).end, static_cast<const DbLine&>(x).end));
        break;
      case DbEntityType::Circle:
        EXPECT_TRUE(nearPoint(static_cast<const DbCircle&>(e).center,
                              static_cast<const DbCircle&>(x).center));
        EXPECT_TRUE(
            near(static_cast<const DbCircle&>(e).radius, static_cast<const DbCircle&>(x).radius));
        break;
      case DbEntityType::Arc: {
        const auto &a = static_cast<const DbArc&>(e), &b = static_cast<const DbArc&>(x);
        EXPECT_TRUE(nearPoint(a.center, b.center) && near(a.radius, b.radius));
        EXPECT_TRUE(near(a.startAngle, b.startAngle) && near(a.endAngle, b.endAngle));
        break;
      }
      case DbEntityType::Text: {
        const auto &a = static_cast<const DbText&>(e), &b = static_cast<const DbText&>(x);
        EXPECT_TRUE(nearPoint(a.position, b.position));
        EXPECT_TRUE(near(a.height, b.height) && near(a.rotation, b.rotation) &&
                    near(a.widthFactor, b.widthFactor));
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.hAlign, b.hAlign);
        EXPECT_EQ(a.vAlign, b.vAlign);
        if (b.hasAlignPoint) {
          EXPECT_TRUE(nearPoint(a.alignPoint, b.alignPoint));
        }
        break;
      }
      case DbEntityType::Viewport: {
        // (R13 and R14 keep the view in the viewport's extended data.)
        const auto &a = static_cast<const DbViewport&>(e), &b = static_cast<const DbViewport&>(x);
        EXPECT_TRUE(nearPoint(a.center, b.center) && near(a.width, b.width) &&
                    near(a.height, b.height));
        EXPECT_TRUE(near(a.viewCenter.x, b.viewCenter.x) && near(a.viewCenter.y, b.viewCenter.y));
        EXPECT_TRUE(near(a.viewHeight, b.viewHeight));
        EXPECT_TRUE(nearPoint(a.viewTarget, b.viewTarget));
        EXPECT_TRUE(near(a.viewDirection.x, b.viewDirection.x) &&
                    near(a.viewDirection.y, b.viewDirection.y) &&
                    near(a.viewDirection.z, b.viewDirection.z));
        EXPECT_TRUE(near(a.twistAngle, b.twistAngle));
        EXPECT_EQ(a.frozenLayers.size(), b.frozenLayers.size());
        break;
      }
      case DbEntityType::MLeader: {
        const auto &a = static_cast<const DbMLeader&>(e), &b = static_cast<const DbMLeader&>(x);
        EXPECT_EQ(a.contentType, b.contentType);
        EXPECT_EQ(a.leaderLineType, b.leaderLineType);
        EXPECT_TRUE(near(a.scale, b.scale) && near(a.arrowSize, b.arrowSize) &&
                    near(a.textHeight, b.textHeight));
        EXPECT_EQ(a.text, b.text);
        EXPECT_TRUE(nearPoint(a.textLocation, b.textLocation));
        EXPECT_EQ(a.block == nullptr, b.block == nullptr);
        ASSERT_EQ(a.leaders.size(), b.leaders.size());
        for (size_t k = 0; k < a.leaders.size(); ++k) {
          const auto &la = a.leaders[k], &lb = b.leaders[k];
          EXPECT_TRUE(nearPoint(la.landingPoint, lb.landingPoint)) << k;
          EXPECT_TRUE(near(la.doglegLength, lb.doglegLength)) << k;
          EXPECT_EQ(la.hasDogleg, lb.hasDogleg) << k;
          ASSERT_EQ(la.lines.size(), lb.lines.size()) << k;
          for (size_t j = 0; j < la.lines.size(); ++j) {
            ASSERT_EQ(la.lines[j].points.size(), lb.lines[j].points.size()) << k << " " << j;
            for (size_t q = 0; q < la.lines[j].points.size(); ++q)
              EXPECT_TRUE(nearPoint(la.lines[j].points[q], lb.lines[j].points[q]))
                  << k << " " << j << " " << q;
          }
        }
        break;
      }
      case DbEntityType::Shape: {
        // The DXF names the shape, the DWG gives its number in a shape file.
        const auto &a = static_cast<const DbShape&>(e), &b = static_cast<const DbShape&>(x);
        EXPECT_TRUE(nearPoint(a.position, b.position));
        EXPECT_TRUE(near(a.size, b.size) && near(a.rotation, b.rotation) &&
                    near(a.widthFactor, b.widthFactor) && near(a.oblique, b.oblique));
        ASSERT_NE(a.shapeFile, nullptr);
        EXPECT_TRUE(a.shapeFile->isShapeFile());
        EXPECT_GT(a.shapeNumber, 0);
        EXPECT_FALSE(b.name.empty());
        break;
      }
      case DbEntityType::Dimension: {
        // The style overrides of the extended data, in their order. The R13 and R14 twins
        // were written by a later program, which added the variables of later versions.
        const auto &a = static_cast<const DbDimension&>(e), &b = static_cast<const DbDimension&>(x);
        if (dxfDb.header().acadver < "AC1015") break;
        ASSERT_EQ(a.styleOverrides.size(), b.styleOverrides.size());
        for (size_t k = 0; k < a.styleOverrides.size(); ++k) {
          EXPECT_EQ(a.styleOverrides[k].first, b.styleOverrides[k].first) << k;
          EXPECT_TRUE(near(a.styleOverrides[k].second, b.styleOverrides[k].second)) << k;
        }
        overrides += a.styleOverrides.size();
        break;
      }
      case DbEntityType::Tolerance: {
        const auto &a = static_cast<const DbTolerance&>(e), &b = static_cast<const DbTolerance&>(x);
        EXPECT_TRUE(nearPoint(a.position, b.position));
        EXPECT_TRUE(near(a.xDirection.x, b.xDirection.x) && near(a.xDirection.y, b.xDirection.y));
        EXPECT_EQ(a.text, dxfTextDecoded(b.text, false));  // (the DXF reader keeps ^J)
        break;
      }
      case DbEntityType::MLine: {
        const auto &a = static_cast<const DbMLine&>(e), &b = static_cast<const DbMLine&>(x);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.styleFlags, b.styleFlags);
        ASSERT_EQ(a.vertices.size(), b.vertices.size());
        for (size_t k = 0; k < a.vertices.size(); ++k) {
          EXPECT_TRUE(nearPoint(a.vertices[k].point, b.vertices[k].point)) << k;
          EXPECT_TRUE(near(a.vertices[k].miter.x, b.vertices[k].miter.x) &&
                      near(a.vertices[k].miter.y, b.vertices[k].miter.y))
              << k;
          ASSERT_EQ(a.vertices[k].offsets.size(), b.vertices[k].offsets.size()) << k;
          for (size_t j = 0; j < a.vertices[k].offsets.size(); ++j)
            EXPECT_TRUE(near(a.vertices[k].offsets[j], b.vertices[k].offsets[j])) << k << " " << j;
        }
        ASSERT_EQ(a.elements.size(), b.elements.size());
        for (size_t j = 0; j < a.elements.size(); ++j) {
          EXPECT_EQ(a.elements[j].color.index, b.elements[j].color.index) << j;
          EXPECT_EQ(a.elements[j].linetype == nullptr, b.elements[j].linetype == nullptr) << j;
        }
        break;
      }
      case DbEntityType::MText: {
        const auto &a = static_cast<const DbMText&>(e), &b = static_cast<const DbMText&>(x);
        EXPECT_TRUE(nearPoint(a.location, b.location));
        EXPECT_TRUE(near(a.height, b.height) && near(a.width, b.width));
        EXPECT_EQ(a.attachment, b.attachment);
        // (The DXF reader keeps control characters in their ^ form.)
        EXPECT_EQ(a.text, dxfTextDecoded(b.text, false));
        break;
      }
      case DbEntityType::Insert: {
        const auto &a = static_cast<const DbInsert&>(e), &b = static_cast<const DbInsert&>(x);
        EXPECT_TRUE(nearPoint(a.position, b.position));
        EXPECT_TRUE(near(a.scale.x, b.scale.x) && near(a.scale.y, b.scale.y) &&
                    near(a.scale.z, b.scale.z));
        EXPECT_TRUE(near(a.rotation, b.rotation));
        if (!b.block->isAnonymous()) {
          EXPECT_EQ(upper(a.block->name()), upper(b.block->name()));
        }
        EXPECT_EQ(a.attributes.size(), b.attributes.size());
        break;
      }
      case DbEntityType::Polyline: {
        const auto &a = static_cast<const DbPolyline&>(e), &b = static_cast<const DbPolyline&>(x);
        if (b.kind == DbPolyline::Kind::Poly3d) {
          // (An OLE frame's four corners among them.)
          EXPECT_EQ(a.closed, b.closed);
          ASSERT_EQ(a.vertices.size(), b.vertices.size());
          for (size_t k = 0; k < a.vertices.size(); ++k)
            EXPECT_TRUE(nearPoint(a.vertices[k].point, b.vertices[k].point)) << k;
          break;
        }
        if (b.kind != DbPolyline::Kind::Lightweight) break;
        EXPECT_EQ(a.closed, b.closed);
        ASSERT_EQ(a.vertices.size(), b.vertices.size());
        for (size_t k = 0; k < a.vertices.size(); ++k) {
          EXPECT_TRUE(near(a.vertices[k].point.x, b.vertices[k].point.x) &&
                      near(a.vertices[k].point.y, b.vertices[k].point.y))
              << k;
          EXPECT_TRUE(near(a.vertices[k].bulge, b.vertices[k].bulge)) << k;
        }
        break;
      }
      default: continue;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace

TEST(DwgSamples, EveryDwgOfTheseVersionsReads) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const auto samples = dwgSamples();
  ASSERT_FALSE(samples.empty()) << "no R13-2000 DWG under "
                                << testsupport::samplesFolder().string();
  for (const auto& s : samples) {
    SCOPED_TRACE(s.dwg.string());
    OdDbDatabasePtr db;
    ASSERT_NO_THROW(db = readDwg(s.dwg));
    ASSERT_FALSE(db->modelSpaceId().isNull());
    ASSERT_FALSE(db->layoutDictionaryId().isNull());
    EXPECT_NE(db->findLayer("0"), nullptr);
    auto* ms = db->objectAs<OdDbBlockTableRecord>(db->modelSpaceId());
    ASSERT_NE(ms, nullptr);
    EXPECT_FALSE(ms->entities.empty());
    // Every entity is fully linked: a layer and a linetype, and inserts to a block.
    for (OdDbObjectId id : db->blockTable()->recordIds()) {
      for (const auto& e : db->objectAs<OdDbBlockTableRecord>(id)->entities) {
        EXPECT_NE(e->layer, nullptr);
        EXPECT_NE(e->linetype, nullptr);
        if (e->type == DbEntityType::Insert) {
          EXPECT_NE(static_cast<const DbInsert&>(*e).block, nullptr);
        }
      }
    }
  }
}

TEST(DwgSamples, DwgMatchesItsDxfTwin) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  size_t twins = 0;
  for (const auto& s : dwgSamples()) {
    if (s.dxf.empty()) continue;
    SCOPED_TRACE(s.dwg.string());
    ++twins;
    OdDbDatabasePtr db = readDwg(s.dwg);
    const std::string bytes = readAll(s.dwg);
    const dwg::DwgFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    compareWithTwin(*db, file, scanDxf(readAll(s.dxf)), s.dxf.filename().string());
  }
  EXPECT_GE(twins, 3u);
}

TEST(DwgSamples, DwgDatabaseMatchesTheDxfReadersDatabaseOfItsTwin) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  size_t twins = 0, overrides = 0, complex = 0;
  for (const auto& s : dwgSamples()) {
    const fs::path& twin = s.dxf.empty() ? s.binaryDxf : s.dxf;
    if (twin.empty()) continue;
    SCOPED_TRACE(s.dwg.string());
    ++twins;
    OdDbDatabasePtr dwgDb = readDwg(s.dwg);
    const std::string text = readAll(twin);
    OdDbDatabasePtr dxfDb = OdDbDatabase::createEmpty();
    readDxfData(*dxfDb, text.data(), text.size());
    const std::string bytes = readAll(s.dwg);
    const dwg::DwgFile file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    compareDatabases(*dwgDb, *dxfDb, file, text.find("$MEASUREMENT") != std::string::npos,
                     overrides, complex);
  }
  EXPECT_GE(twins, 3u);
  EXPECT_GT(overrides, 0u);
  EXPECT_GT(complex, 0u);
}

namespace {

// What a reading made of a drawing, as text: every table's records, every block with its
// entities in order (handle, type, layer, linetype, colour, and the records and objects
// each one names), the layouts, and the read statistics.
std::string readingOf(const std::string& data, DwgObjectSearch search) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  parseDwgData(*db, data.data(), data.size(), search);
  db->completeAfterReading(eDwgObjectImproperlyRead);
  std::ostringstream out;
  const auto name = [](const OdDbSymbolTableRecord* r) { return r ? r->name() : "-"; };
  for (OdDbSymbolTable* t : {db->layerTable(), db->linetypeTable(), db->textStyleTable(),
                             db->dimStyleTable(), db->viewportTable()}) {
    for (OdDbObjectId id : t->recordIds())
      out << std::hex << id.handle() << " " << name(db->objectAs<OdDbSymbolTableRecord>(id))
          << "\n";
  }
  for (OdDbObjectId id : db->blockTable()->recordIds()) {
    auto* b = db->objectAs<OdDbBlockTableRecord>(id);
    out << "block " << b->name() << " " << b->handle() << " " << b->layoutHandle << "\n";
    for (const auto& e : b->entities) {
      out << e->handle << " " << dxfTypeOf(*e) << " " << name(e->layer) << " " << name(e->linetype)
          << " " << e->color.index << " " << e->visible;
      if (auto* t = dynamic_cast<const DbText*>(e.get())) out << " " << t->text << name(t->style);
      if (auto* i = dynamic_cast<const DbInsert*>(e.get())) {
        out << " " << name(i->block);
        for (const auto& a : i->attributes) out << " " << a->handle << a->text << name(a->style);
      }
      if (auto* p = dynamic_cast<const DbPolyline*>(e.get())) out << " " << p->vertices.size();
      if (auto* d = dynamic_cast<const DbDimension*>(e.get()))
        out << " " << name(d->block) << " " << name(d->dimStyle);
      if (auto* m = dynamic_cast<const DbImage*>(e.get())) out << " " << m->imagePath;
      if (auto* m = dynamic_cast<const DbMLine*>(e.get()))
        out << " " << m->elements.size() << " " << m->styleFlags;
      out << "\n";
    }
  }
  auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId());
  for (const auto& e : dict->entries())
    if (auto* l = db->objectAs<OdDbLayout>(e.id))
      out << "layout " << l->name << " " << l->tabOrder << " " << l->blockTableRecordId.handle()
          << "\n";
  const DbReadStats& st = db->readStats();
  out << "unknown entities " << st.unknownEntities << "\n";
  for (const auto& [what, n] : st.skippedByType)
    if (what != "DWG object the drawing does not use") out << "skipped " << what << " " << n << "\n";
  for (const auto& [what, n] : st.repairs) out << "repaired " << what << " " << n << "\n";
  return out.str();
}

}  // namespace

// 2004 and later files are read by following the references from the header variables:
// on every sample that finds the very drawing that looking at every object of the map
// gives, the same entities in the same order, and leaves objects unread.
TEST(DwgSamples, FollowingReferencesFindsWhatTheWholeMapGives) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  size_t compared = 0;
  for (const auto& s : dwgSamples()) {
    const std::string data = readAll(s.dwg);
    const dwg::DwgFile file(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (file.version() < dwg::DwgVersion::R2004) continue;
    SCOPED_TRACE(s.dwg.string());
    EXPECT_EQ(readingOf(data, DwgObjectSearch::ByReferences),
              readingOf(data, DwgObjectSearch::WholeMap));
    OdDbDatabasePtr db = readDwg(s.dwg);
    const auto& skipped = db->readStats().skippedByType;
    const auto unused = skipped.find("DWG object the drawing does not use");
    ASSERT_NE(unused, skipped.end());
    EXPECT_GT(unused->second, file.objectMap().size() / 5);
    ++compared;
  }
  EXPECT_GE(compared, 20u);
}
