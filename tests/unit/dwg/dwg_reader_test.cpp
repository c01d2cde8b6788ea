// The reader on small hand-made files: what it reads, and what it does with handles
// that point nowhere, reference loops, sizes that do not fit and cut files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DwgTestWriter.h"
#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwg/DwgFile.h"
#include "drawingkit/dwg/DwgReader.h"

using namespace dwgtest;

namespace {

OdDbDatabasePtr read(const std::vector<uint8_t>& bytes) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  readDwgData(*db, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return db;
}

OdDbBlockTableRecord* modelSpace(const OdDbDatabasePtr& db) {
  return db->objectAs<OdDbBlockTableRecord>(db->modelSpaceId());
}

// Offset of the object with that handle, found through the file's own object map.
size_t offsetOf(const std::vector<uint8_t>& f, uint64_t handle) {
  dwg::DwgFile file(f.data(), f.size());
  for (const auto& [h, at] : file.objectMap())
    if (h == handle) return at;
  return 0;
}

OdResult codeOf(const std::vector<uint8_t>& bytes) {
  try {
    read(bytes);
  } catch (const OdError& e) {
    return e.code();
  }
  return eOk;
}

}  // namespace

TEST(DwgReader, HandMadeDrawing) {
  const auto f = buildFile(minimalDrawing({line(0x30, 1.5, -2.0, 1e6, 3.25)}));
  dwg::DwgFile file(f.data(), f.size());
  EXPECT_TRUE(file.warnings().empty()) << file.warnings().front();
  EXPECT_EQ(file.objectCrcMismatches, 0u);

  OdDbDatabasePtr db = read(f);
  EXPECT_EQ(db->header().acadver, "AC1015");
  EXPECT_EQ(db->header().tilemode, 1);
  EXPECT_EQ(db->header().handseed, 0x100u);
  auto* ms = modelSpace(db);
  ASSERT_NE(ms, nullptr);
  ASSERT_EQ(ms->entities.size(), 1u);
  const auto& l = static_cast<const DbLine&>(*ms->entities[0]);
  ASSERT_EQ(l.type, DbEntityType::Line);
  EXPECT_EQ(l.handle, 0x30u);
  EXPECT_EQ(l.start.x, 1.5);
  EXPECT_EQ(l.start.y, -2.0);
  EXPECT_EQ(l.end.x, 1e6);
  EXPECT_EQ(l.end.y, 3.25);
  ASSERT_NE(l.layer, nullptr);
  EXPECT_EQ(l.layer->name(), "0");
  EXPECT_TRUE(l.color.isByLayer());
  // Standard linetypes exist even when the file has none, and entities use ByLayer.
  ASSERT_NE(l.linetype, nullptr);
  EXPECT_TRUE(l.linetype->isByLayer());
  // A drawing without layout objects gets the model and one paper layout.
  auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId());
  ASSERT_NE(dict, nullptr);
  EXPECT_TRUE(dict->has("Model"));
  EXPECT_TRUE(dict->has("Layout1"));
}

TEST(DwgReader, LayerHandleThatPointsNowhereFallsBackToLayerZero) {
  OdDbDatabasePtr db = read(buildFile(minimalDrawing({line(0x30, 0, 0, 1, 1, 0x777)})));
  ASSERT_EQ(modelSpace(db)->entities.size(), 1u);
  ASSERT_NE(modelSpace(db)->entities[0]->layer, nullptr);
  EXPECT_EQ(modelSpace(db)->entities[0]->layer->name(), "0");
}

TEST(DwgReader, InsertOfAMissingBlockIsSkippedAndCounted) {
  OdDbDatabasePtr db =
      read(buildFile(minimalDrawing({insert(0x31, 0x999), line(0x30, 0, 0, 1, 1)})));
  EXPECT_EQ(modelSpace(db)->entities.size(), 1u);
  EXPECT_EQ(db->readStats().skippedByType.at("INSERT of a missing block"), 1u);
}

TEST(DwgReader, InsertOfABlockReadsItsPlacement) {
  auto objs = minimalDrawing({insert(0x31, 0x40), line(0x41, 0, 0, 2, 0)}, {0x40},
                             {blockHeader(0x40, "PART", 0x41, 0x41)});
  objs.back().entmode = 0;  // the line belongs to PART
  objs.back().owner = 0x40;
  OdDbDatabasePtr db = read(buildFile(objs));
  auto* part = db->findBlock("PART");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->entities.size(), 1u);
  ASSERT_EQ(modelSpace(db)->entities.size(), 1u);
  const auto& ins = static_cast<const DbInsert&>(*modelSpace(db)->entities[0]);
  EXPECT_EQ(ins.block, part);
  EXPECT_EQ(ins.position.x, 5.0);
  EXPECT_EQ(ins.position.y, 6.0);
  EXPECT_EQ(ins.scale.x, 1.0);
  EXPECT_EQ(ins.scale.z, 1.0);
}

TEST(DwgReader, BlockReferenceLoopIsRefused) {
  // Block A inserts B and B inserts A.
  auto objs =
      minimalDrawing({insert(0x50, 0x42, 0, 0x40), insert(0x51, 0x40, 0, 0x42)}, {0x40, 0x42},
                     {blockHeader(0x40, "A", 0x50, 0x50), blockHeader(0x42, "B", 0x51, 0x51)});
  EXPECT_EQ(codeOf(buildFile(objs)), eDwgObjectImproperlyRead);
}

TEST(DwgReader, ObjectCrcMismatchStillDecodes) {
  auto f = buildFile(minimalDrawing({line(0x30, 1, 2, 3, 4)}));
  const size_t at = offsetOf(f, 0x30);
  ASSERT_GT(at, 0u);
  const size_t size = f[at] | (f[at + 1] << 8);
  f[at + 2 + size] ^= 0xFF;  // the stored CRC
  dwg::DwgFile file(f.data(), f.size());
  ASSERT_TRUE(file.readObject(0x30).has_value());
  EXPECT_EQ(file.objectCrcMismatches, 1u);
  OdDbDatabasePtr db = read(f);
  EXPECT_EQ(modelSpace(db)->entities.size(), 1u);
}

TEST(DwgReader, ObjectLargerThanTheFileIsSkippedAndCounted) {
  auto f = buildFile(minimalDrawing({line(0x30, 1, 2, 3, 4)}));
  const size_t at = offsetOf(f, 0x30);
  f[at] = 0xFF;
  f[at + 1] = 0x7F;  // 32767 bytes
  OdDbDatabasePtr db = read(f);
  EXPECT_TRUE(modelSpace(db)->entities.empty());
  EXPECT_EQ(db->readStats().skippedByType.at("unreadable DWG object"), 1u);
}

TEST(DwgReader, MapEntriesRepeatingAnOffsetAreSkippedOnce) {
  // Three more handles placed on the first line's bytes: the line is read once, each
  // repeat is counted, and the second line after them is still read.
  const std::vector<std::pair<uint64_t, uint64_t>> aliases = {
      {0x40, 0x30}, {0x41, 0x30}, {0x42, 0x30}};
  auto f = buildFile(minimalDrawing({line(0x30, 1, 2, 3, 4), line(0x50, 5, 6, 7, 8)}), {}, aliases);
  ASSERT_EQ(offsetOf(f, 0x41), offsetOf(f, 0x30));
  OdDbDatabasePtr db = read(f);
  EXPECT_EQ(modelSpace(db)->entities.size(), 2u);
  EXPECT_EQ(db->readStats().skippedByType.at("unreadable DWG object"), 3u);
}

TEST(DwgReader, BrokenFileStructureThrows) {
  const auto good = buildFile(minimalDrawing({line(0x30, 1, 2, 3, 4)}));
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    OdResult expected;
  } cases[] = {
      {"header locator past the end", 0x19 + 1, {0xFF, 0xFF, 0xFF, 0x7F}, eDwgSectionCorrupt},
      {"object map locator past the end",
       0x19 + 18 + 1,
       {0xF0, 0xFF, 0xFF, 0x0F},
       eDwgSectionCorrupt},
      {"object map larger than the file",
       0x19 + 18 + 5,
       {0xFF, 0xFF, 0xFF, 0x00},
       eDwgSectionCorrupt},
      {"absurd locator count", 0x15, {0xFF, 0xFF, 0xFF, 0xFF}, eDwgSectionCorrupt},
      {"2004 magic on an R2000 body", 4, {'1', '8'}, eDwgSectionCorrupt},
      {"no DWG at all", 0, {'X', 'Y'}, eNotADrawing},
  };
  for (const auto& c : cases) {
    auto f = good;
    for (size_t k = 0; k < c.bytes.size(); ++k) f[c.offset + k] = c.bytes[k];
    EXPECT_EQ(codeOf(f), c.expected) << c.what;
  }
}

TEST(DwgReader, EveryCutOfAFileThrowsOrReads) {
  const auto good = buildFile(minimalDrawing({line(0x30, 1, 2, 3, 4), insert(0x31, 0x1F)}));
  size_t threw = 0;
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    const OdResult r = codeOf(cut);
    if (r != eOk) ++threw;
  }
  // Everything before the object map's end is needed to read the drawing.
  EXPECT_EQ(threw, good.size());
}

TEST(DwgReader, CorruptedBytesNeverCrash) {
  // Every byte of the objects and the map in turn set to 0xFF: the reader throws
  // OdError or reads, and what it reads stays consistent.
  const auto good = buildFile(minimalDrawing({line(0x30, 1, 2, 3, 4)}));
  const size_t from = offsetOf(good, 0x1);
  size_t m_read = 0;
  for (size_t k = from; k < good.size(); ++k) {
    auto f = good;
    f[k] = static_cast<uint8_t>(~f[k]);
    try {
      OdDbDatabasePtr db = read(f);
      ++m_read;
      for (OdDbObjectId id : db->blockTable()->recordIds())
        for (const auto& e : db->objectAs<OdDbBlockTableRecord>(id)->entities)
          EXPECT_NE(e->layer, nullptr);
    } catch (const OdError&) {
    }
  }
  EXPECT_GT(m_read, 0u);
}

TEST(DwgReader, TextInTheDrawingsCodePageBecomesUtf8) {
  // Code page 30 (Windows-1252): 0xDF is "ß", 0x80 the euro sign, 0xB0 the degree sign;
  // the \U+ form stands for any other character.
  auto objs = minimalDrawing({line(0x30, 0, 0, 1, 1, 0x11)});
  objs[1] = tableControl(50, 0x2, {0x10, 0x11, 0x12});
  objs.insert(objs.begin() + 3, layer(0x11, "Ma\xDF \x80 90\xB0 \\U+4E2D", 1));
  objs.insert(objs.begin() + 4, layer(0x12, "plain \\U+00B0", 2));  // ASCII with a \U+ form
  OdDbDatabasePtr db = read(buildFile(objs));
  const std::string expected = "Ma\xC3\x9F \xE2\x82\xAC 90\xC2\xB0 \xE4\xB8\xAD";
  ASSERT_NE(db->findLayer(expected), nullptr);
  EXPECT_NE(db->findLayer("plain \xC2\xB0"), nullptr);
  EXPECT_NE(db->findLayer("0"), nullptr);
  EXPECT_EQ(modelSpace(db)->entities[0]->layer->name(), expected);
  EXPECT_EQ(modelSpace(db)->entities[0]->layer->color.index, 1);
}

TEST(DwgReader, CrcMismatchIsReportedOnTheProgressLine) {
  auto f = buildFile(minimalDrawing({line(0x30, 1, 2, 3, 4)}));
  const size_t at = offsetOf(f, 0x30);
  f[at + 2 + (f[at] | (f[at + 1] << 8))] ^= 0x55;
  OdStaticRxObject<ExHostAppServices> services;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  services.setProgressOutput(out);
  OdDbDatabasePtr db = OdDbDatabase::createEmpty(&services);
  readDwgData(*db, reinterpret_cast<const char*>(f.data()), f.size());
  EXPECT_EQ(modelSpace(db)->entities.size(), 1u);
  std::fflush(out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  EXPECT_NE(text.find("CRC mismatch"), std::string::npos) << text;
}

// A HATCH with a polyline path, an edge path and a dashed pattern: its repeated values
// come back in order, each list with its own cursor.
TEST(DwgReader, HatchPathsEdgesAndPatternLinesKeepTheirOrder) {
  ObjectDef h;
  h.type = 78;
  h.handle = 0x60;
  h.entity = true;
  h.data = [](BitWriter& w) {
    w.BD(0.5);  // elevation
    w.BD(0.0);
    w.BD(0.0);
    w.BD(1.0);  // extrusion
    w.T("ANSI31");
    w.B(false);  // not solid
    w.B(false);  // not associative
    w.BL(2);     // paths
    w.BL(2);     // path 1: a polyline with bulges
    w.B(true);
    w.B(true);
    w.BL(3);
    const double poly[3][3] = {{0, 0, 0.25}, {4, 0, 0}, {4, 3, -1}};
    for (const auto& v : poly) {
      w.RD(v[0]);
      w.RD(v[1]);
      w.BD(v[2]);
    }
    w.BL(0);  // boundary handles
    w.BL(1);  // path 2: edges
    w.BL(2);
    w.RC(1);
    w.RD(10);
    w.RD(11);
    w.RD(12);
    w.RD(13);  // line
    w.RC(2);
    w.RD(20);
    w.RD(21);
    w.BD(2.5);
    w.BD(0.0);
    w.BD(1.5);
    w.B(false);  // arc
    w.BL(0);
    w.BS(1);  // style: outermost
    w.BS(1);  // predefined pattern
    w.BD(0.75);
    w.BD(2.0);
    w.B(false);  // angle, scale, not double
    w.BS(2);     // pattern lines
    w.BD(0.1);
    w.BD(1);
    w.BD(2);
    w.BD(3);
    w.BD(4);
    w.BS(2);
    w.BD(0.5);
    w.BD(-0.25);
    w.BD(0.2);
    w.BD(5);
    w.BD(6);
    w.BD(7);
    w.BD(8);
    w.BS(0);
    w.BL(0);  // seed points
  };
  OdDbDatabasePtr db = read(buildFile(minimalDrawing({h})));
  ASSERT_EQ(modelSpace(db)->entities.size(), 1u);
  ASSERT_EQ(modelSpace(db)->entities[0]->type, DbEntityType::Hatch);
  const auto& e = static_cast<const DbHatch&>(*modelSpace(db)->entities[0]);
  EXPECT_EQ(e.patternName, "ANSI31");
  EXPECT_EQ(e.style, 1);
  EXPECT_EQ(e.patternAngle, 0.75);
  EXPECT_EQ(e.patternScale, 2.0);
  ASSERT_EQ(e.loops.size(), 2u);
  ASSERT_TRUE(e.loops[0].isPolyline());
  ASSERT_EQ(e.loops[0].vertices.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    const double want[3][3] = {{0, 0, 0.25}, {4, 0, 0}, {4, 3, -1}};
    EXPECT_EQ(e.loops[0].vertices[k].point.x, want[k][0]) << k;
    EXPECT_EQ(e.loops[0].vertices[k].point.y, want[k][1]) << k;
    EXPECT_EQ(e.loops[0].vertices[k].point.z, 0.5) << k;
    EXPECT_EQ(e.loops[0].vertices[k].bulge, want[k][2]) << k;
  }
  ASSERT_EQ(e.loops[1].edges.size(), 2u);
  EXPECT_EQ(e.loops[1].edges[0].kind, DbHatchEdge::Kind::Line);
  EXPECT_EQ(e.loops[1].edges[0].start.x, 10.0);
  EXPECT_EQ(e.loops[1].edges[0].end.y, 13.0);
  EXPECT_EQ(e.loops[1].edges[1].kind, DbHatchEdge::Kind::CircularArc);
  EXPECT_EQ(e.loops[1].edges[1].center.y, 21.0);
  EXPECT_EQ(e.loops[1].edges[1].radius, 2.5);
  EXPECT_EQ(e.loops[1].edges[1].endAngle, 1.5);
  EXPECT_FALSE(e.loops[1].edges[1].ccw);
  ASSERT_EQ(e.patternLines.size(), 2u);
  EXPECT_EQ(e.patternLines[0].angle, 0.1);
  EXPECT_EQ(e.patternLines[0].offset.y, 4.0);
  EXPECT_EQ(e.patternLines[0].dashes, (std::vector<double>{0.5, -0.25}));
  EXPECT_EQ(e.patternLines[1].base.x, 5.0);
  EXPECT_TRUE(e.patternLines[1].dashes.empty());
}

// A dimension style of a 2000 file: its values in the file's order; a text style handle
// that points nowhere falls back to the standard text style and is counted.
TEST(DwgReader, DimensionStyleValuesAndADanglingTextStyle) {
  ObjectDef ds;
  ds.type = 69;
  ds.handle = 0x60;
  ds.owner = 0xA;
  ds.data = [](BitWriter& w) {
    w.T("NARROW");
    w.B(false);
    w.BS(0);
    w.B(false);
    w.T("");                                                                    // DIMPOST
    w.T("");                                                                    // DIMAPOST
    for (double v : {2.0, 0.5, 0.07, 0.38, 0.25, 0.0, 0.0, 0.0, 0.0}) w.BD(v);  // DIMSCALE .. DIMTM
    for (int k = 0; k < 6; ++k) w.B(false);                                     // DIMTOL .. DIMSE2
    for (int v : {1, 0, 0}) w.BS(v);  // DIMTAD, DIMZIN, DIMAZIN
    for (double v : {0.3, 0.09, 0.0, 25.4, 1.0, 0.0, 1.0, 0.2, 0.0})
      w.BD(v);                                                       // DIMTXT .. DIMALTRND
    w.B(false);                                                      // DIMALT
    w.BS(2);                                                         // DIMALTD
    for (int k = 0; k < 4; ++k) w.B(false);                          // DIMTOFL .. DIMSOXD
    for (int c : {1, 2, 3}) w.BS(c);                                 // DIMCLRD, E, T
    for (int v : {0, 2, 4, 2, 2, 0, 0, 2, int('.'), 0, 0}) w.BS(v);  // DIMADEC .. DIMJUST
    w.B(false);
    w.B(false);                          // DIMSD1, DIMSD2
    for (int v : {1, 0, 0, 0}) w.BS(v);  // DIMTOLJ .. DIMALTTZ
    w.B(false);                          // DIMUPT
    w.BS(3);                             // DIMFIT
    w.BS(-2);
    w.BS(-2);  // DIMLWD, DIMLWE
    w.B(false);
  };
  ds.handles = [](BitWriter& w) {
    w.H(5, 0);                              // xref block
    w.H(5, 0x999);                          // DIMTXSTY: nothing there
    for (int k = 0; k < 4; ++k) w.H(5, 0);  // arrow blocks
  };
  OdDbDatabasePtr db = read(
      buildFile(minimalDrawing({line(0x30, 0, 0, 1, 1)}, {}, {tableControl(68, 0xA, {0x60}), ds})));
  const OdDbDimStyleTableRecord* s = db->findDimStyle("NARROW");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->dimscale, 2.0);
  EXPECT_EQ(s->dimasz, 0.5);
  EXPECT_EQ(s->dimexo, 0.07);
  EXPECT_EQ(s->dimexe, 0.25);
  EXPECT_EQ(s->dimtxt, 0.3);
  EXPECT_EQ(s->dimgap, 0.2);
  EXPECT_EQ(s->dimtad, 1);
  EXPECT_EQ(s->dimdec, 2);
  EXPECT_EQ(s->dimclrd.index, 1);
  EXPECT_EQ(s->dimclrt.index, 3);
  ASSERT_NE(s->textStyle, nullptr);
  EXPECT_EQ(s->textStyle->name(), "Standard");
  EXPECT_GE(db->readStats().repairs.count(DbRepair::kDanglingLink), 1u);
  // The file has no "Standard" dimension style: one is made.
  EXPECT_NE(db->findDimStyle("Standard"), nullptr);
}

namespace {

// Items of extended data, as the files hold them (the code less 1000, then the value).
struct Xdata {
  std::vector<uint8_t> bytes;
  bool wide = false;  // texts of 2007 and later: 16-bit length and UTF-16 characters
  Xdata& text(const std::string& s) {
    bytes.push_back(0);
    if (wide) {
      le(s.size(), 2);
      for (char c : s) le(static_cast<uint8_t>(c), 2);
    } else {
      bytes.push_back(static_cast<uint8_t>(s.size()));
      le(30, 2);  // code page
      for (char c : s) bytes.push_back(static_cast<uint8_t>(c));
    }
    return *this;
  }
  Xdata& brace(bool open) {
    bytes.push_back(2);
    bytes.push_back(open ? 0 : 1);
    return *this;
  }
  Xdata& i16(int16_t v) {
    bytes.push_back(70);
    le(static_cast<uint16_t>(v), 2);
    return *this;
  }
  Xdata& real(double v) {
    bytes.push_back(40);
    uint64_t u;
    std::memcpy(&u, &v, 8);
    le(u, 8);
    return *this;
  }
  Xdata& handle(uint64_t h) {
    bytes.push_back(5);
    for (int k = 7; k >= 0; --k) bytes.push_back(static_cast<uint8_t>(h >> (8 * k)));
    return *this;
  }
  void le(uint64_t v, int n) {
    for (int k = 0; k < n; ++k) bytes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
};

ObjectDef appid(uint64_t handle, const std::string& name) {
  ObjectDef o;
  o.type = 67;
  o.handle = handle;
  o.owner = 0x9;
  o.data = [name](BitWriter& w) {
    w.T(name);
    w.B(true);
    w.BS(0);
    w.B(false);
    w.RC(0);
  };
  o.handles = [](BitWriter& w) { w.H(5, 0); };
  return o;
}

// A linear dimension of a 2000 file without its block.
ObjectDef linearDimension(uint64_t handle) {
  ObjectDef o;
  o.type = 21;
  o.handle = handle;
  o.entity = true;
  o.data = [](BitWriter& w) {
    for (double v : {0.0, 0.0, 1.0}) w.BD(v);  // extrusion
    w.RD(5.0);
    w.RD(1.0);  // text midpoint
    w.BD(0.0);  // elevation
    w.RC(0);    // flags
    w.T("");    // measured text
    for (double v : {0.0, 0.0, 1.0, 1.0, 1.0, 0.0}) w.BD(v);
    w.BS(5);
    w.BS(1);
    w.BD(1.0);
    w.BD(10.0);  // measurement
    w.RD(0.0);
    w.RD(0.0);                                                                 // clone point
    for (double v : {0.0, 0.0, 0.0, 10.0, 0.0, 0.0, 10.0, 2.0, 0.0}) w.BD(v);  // 13, 14, 10
    w.BD(0.0);
    w.BD(0.0);
  };
  o.handles = [](BitWriter& w) {
    w.H(5, 0);  // dimension style: the standard one
    w.H(5, 0);  // no block
  };
  return o;
}

}  // namespace

// The style overrides of a dimension's extended data are those of the application "ACAD"
// only; another application's data of the same form is not taken, and numbers given as
// 1040 or 1070 both count.
TEST(DwgReader, DimensionStyleOverridesComeFromTheAcadApplicationsData) {
  ObjectDef dim = linearDimension(0x30);
  Xdata acad, other;
  acad.text("DSTYLE")
      .brace(true)
      .i16(40)
      .real(2.5)
      .i16(271)
      .i16(3)
      .i16(340)
      .handle(0x11)
      .i16(41)
      .real(0.25)
      .brace(false);
  other.text("DSTYLE").brace(true).i16(42).real(9.0).brace(false);
  dim.xdata = {{0x71, other.bytes}, {0x70, acad.bytes}};
  OdDbDatabasePtr db =
      read(buildFile(minimalDrawing({dim}, {}, {appid(0x70, "ACAD"), appid(0x71, "OTHER")})));
  ASSERT_EQ(modelSpace(db)->entities.size(), 1u);
  const auto& d = static_cast<const DbDimension&>(*modelSpace(db)->entities[0]);
  ASSERT_EQ(d.type, DbEntityType::Dimension);
  const std::vector<std::pair<int16_t, double>> want = {{40, 2.5}, {271, 3.0}, {41, 0.25}};
  EXPECT_EQ(d.styleOverrides, want);

  // Without the application record the data is nobody's: no overrides.
  ObjectDef orphan = linearDimension(0x30);
  orphan.xdata = {{0x70, acad.bytes}};
  OdDbDatabasePtr db2 = read(buildFile(minimalDrawing({orphan})));
  ASSERT_EQ(modelSpace(db2)->entities.size(), 1u);
  EXPECT_TRUE(
      static_cast<const DbDimension&>(*modelSpace(db2)->entities[0]).styleOverrides.empty());
}

// The overrides as 2007 and later files write their texts, and data cut short inside them.
TEST(DwgReader, DimensionStyleOverridesInWideTextsAndCutShort) {
  Xdata x;
  x.wide = true;
  x.text("DSTYLE").brace(true).i16(147).real(0.5).i16(140).real(1.75).brace(false);
  for (size_t cut : {x.bytes.size(), x.bytes.size() - 6, size_t{3}}) {
    SCOPED_TRACE(cut);
    dwg::DwgBitReader r(x.bytes.data(), cut, dwg::DwgVersion::R2007);
    dwg::DwgRecord rec;
    dwg::readDimensionOverrides(r, 0x12, rec);
    const auto codes = rec.ints("dstyleCode");
    const auto values = rec.doubles("dstyleValue");
    ASSERT_EQ(codes.size(), values.size());
    if (cut == x.bytes.size()) {
      EXPECT_EQ(codes, (std::vector<int64_t>{147, 140}));
      EXPECT_EQ(values, (std::vector<double>{0.5, 1.75}));
      EXPECT_EQ(rec.h("dstyleApp"), 0x12u);
    } else if (cut > 3) {
      EXPECT_EQ(codes, (std::vector<int64_t>{147}));  // the pair read before the cut
    } else {
      EXPECT_TRUE(codes.empty());
    }
  }
}

// An OLE frame keeps its frame only: the four corners at the head of its OLE data, as a
// closed polyline; OLE data too short to hold them leaves the frame out, counted.
TEST(DwgReader, OleFrameIsItsOutlineOrSkippedWhenItsDataIsShort) {
  const double corners[4][3] = {{1, 5, 0}, {4, 5, 0}, {4, 2, 0}, {1, 2, 0}};
  for (const size_t dataBytes : {size_t{2 + 96 + 10}, size_t{50}}) {
    SCOPED_TRACE(dataBytes);
    ObjectDef ole;
    ole.type = 74;
    ole.handle = 0x30;
    ole.entity = true;
    ole.data = [&corners, dataBytes](BitWriter& w) {
      w.BS(2);  // flags
      w.BS(2);  // mode
      w.BL(static_cast<int32_t>(dataBytes));
      std::vector<uint8_t> data = {0x80, 0x55};
      for (const auto& c : corners)
        for (double v : c) {
          uint64_t u;
          std::memcpy(&u, &v, 8);
          for (int k = 0; k < 8; ++k) data.push_back(static_cast<uint8_t>(u >> (8 * k)));
        }
      data.resize(dataBytes, 0xAB);
      for (uint8_t b : data) w.RC(b);
      w.RC(0);
    };
    OdDbDatabasePtr db = read(buildFile(minimalDrawing({ole, line(0x31, 0, 0, 1, 1)})));
    if (dataBytes < 98) {
      EXPECT_EQ(modelSpace(db)->entities.size(), 1u);
      EXPECT_EQ(db->readStats().skippedByType.at("OLE2FRAME"), 1u);
      continue;
    }
    ASSERT_EQ(modelSpace(db)->entities.size(), 2u);
    const auto& p = static_cast<const DbPolyline&>(*modelSpace(db)->entities[0]);
    ASSERT_EQ(p.type, DbEntityType::Polyline);
    EXPECT_TRUE(p.closed);
    ASSERT_EQ(p.vertices.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(p.vertices[k].point.x, corners[k][0]) << k;
      EXPECT_EQ(p.vertices[k].point.y, corners[k][1]) << k;
    }
  }
}

// A table is a reference to the anonymous block that draws it; one whose block is missing
// shows the graphics it carries instead, and without those it is skipped and counted.
TEST(DwgReader, TableDrawsItsBlockOrElseItsGraphics) {
  const std::vector<uint8_t> graphics = {8, 0, 0, 0, 2, 0, 0, 0};  // an empty chunk list
  struct Case {
    uint64_t block;
    bool withGraphics;
    DbEntityType type;  // Insert, Proxy, or Line when the table is skipped
  };
  for (const Case& c :
       {Case{0x40, true, DbEntityType::Insert}, Case{0x999, true, DbEntityType::Proxy},
        Case{0x999, false, DbEntityType::Line}}) {
    SCOPED_TRACE(std::to_string(c.block) + (c.withGraphics ? " with graphics" : ""));
    // A table's head is an insert's: made as one, under the table's class.
    ObjectDef table = insert(0x30, c.block);
    table.type = 500;
    if (c.withGraphics) table.graphics = graphics;
    const auto objs =
        minimalDrawing({table, line(0x31, 0, 0, 1, 1)}, {0x40}, {blockHeader(0x40, "*T1", 0, 0)});
    OdDbDatabasePtr db = read(buildFile(objs, {}, {}, {ClassDef{500, "ACAD_TABLE"}}));
    const auto& ents = modelSpace(db)->entities;
    ASSERT_FALSE(ents.empty());
    EXPECT_EQ(ents[0]->type, c.type);
    if (c.type == DbEntityType::Insert) {
      const auto& ins = static_cast<const DbInsert&>(*ents[0]);
      EXPECT_EQ(ins.block, db->findBlock("*T1"));
      EXPECT_EQ(ins.position.x, 5.0);
      EXPECT_EQ(ins.position.y, 6.0);
    } else if (c.type == DbEntityType::Proxy) {
      const auto& p = static_cast<const DbProxy&>(*ents[0]);
      EXPECT_EQ(p.className, "ACAD_TABLE");
      EXPECT_EQ(p.graphics, graphics);
    } else {
      EXPECT_EQ(ents.size(), 1u);
      EXPECT_EQ(db->readStats().skippedByType.at("INSERT of a missing block"), 1u);
    }
  }
}
