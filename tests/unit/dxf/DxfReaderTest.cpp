// The DXF reader on small hand-made files: what each entity kind becomes in the model,
// text encodings, layouts of files without them, binary files, and bad input.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dxf/DxfReader.h"

namespace {

using Groups = std::vector<std::pair<int, std::string>>;

// Writes each group as its code on one line and its value on the next, both ending in a newline
// and with no padding around the code, so {0, "LINE"} becomes "0\nLINE\n". Padded and CRLF forms
// are built from this output in the line-end test.
std::string ascii(const Groups& g) {
  std::string s;
  for (const auto& [code, value] : g) s += std::to_string(code) + "\n" + value + "\n";
  return s;
}

// Wraps a body in the 0/SECTION and 2/name groups and closes it with 0/ENDSEC. It adds no EOF, so
// callers append kEof after the last section; bad cases leave it out or cut the text on purpose.
Groups section(const std::string& name, const Groups& body) {
  Groups g{{0, "SECTION"}, {2, name}};
  g.insert(g.end(), body.begin(), body.end());
  g.push_back({0, "ENDSEC"});
  return g;
}

// Takes the left side by value and appends the right, so chains like section(...) + section(...) +
// kEof build a whole file in group order without touching either operand the caller passed.
Groups operator+(Groups a, const Groups& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The closing 0/EOF group that every complete test file ends with.
const Groups kEof{{0, "EOF"}};

// Reads the text from memory into a fresh empty database. Any OdError the reader throws passes
// straight through, which is why the bad-input test calls readDxfData itself rather than using
// this. The string only needs to live for the duration of the call.
OdDbDatabasePtr load(const std::string& data) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  readDxfData(*db, data.data(), data.size());
  return db;
}

// Gathers the entities of one block whose type tag matches, in the block's own order. It returns
// an empty vector when the block is not found, so a wrong block name shows up as a size mismatch
// rather than a crash. The cast is unchecked, so T must be the class that goes with the type tag.
template <class T>
std::vector<const T*> entitiesOf(const OdDbDatabase& db, const char* block, DbEntityType type) {
  std::vector<const T*> out;
  auto* b = db.findBlock(block);
  // A missing block gives no entities; callers then fail on their size assertion.
  if (!b) return out;
  for (const auto& e : b->entities) {
    if (e->type == type) out.push_back(static_cast<const T*>(e.get()));
  }
  return out;
}

// The file gives angles in degrees and the model holds radians, so expected angles are written as
// fractions of this, such as 90 degrees as kPi / 2.
constexpr double kPi = 3.14159265358979323846;

// Only HEADER and ENTITIES are present. The reader must make the layer named by group 8 itself,
// place the entity with 67/1 in paper space, turn the arc's 50 and 51 degrees into radians, and
// make one model and one paper layout. With $TILEMODE 0, it must make the paper layout active.
TEST(DxfReader, FileWithoutTablesOrLayoutsGetsModelAndOnePaperLayout) {
  // The shape of an R12 file cut to the minimum: header and entities only.
  std::string dxf =
      ascii(section("HEADER", {{9, "$ACADVER"}, {1, "AC1009"}, {9, "$TILEMODE"}, {70, "0"}}) +
            section("ENTITIES",
                    {{0, "LINE"}, {8, "WALLS"}, {62, "1"},   {10, "1.5"},   {20, "2"}, {30, "0"},
                     {11, "4"},   {21, "6"},    {31, "0"},   {0, "CIRCLE"}, {67, "1"}, {8, "0"},
                     {10, "5"},   {20, "5"},    {40, "2.5"}, {0, "ARC"},    {10, "0"}, {20, "0"},
                     {40, "1"},   {50, "90"},   {51, "180"}}) +
            kEof);
  // The groups follow each other with no TABLES section, so nothing in the file defines WALLS, the
  // linetypes or the layouts checked below.
  OdDbDatabasePtr db = load(dxf);
  // The LINE has no 67 group, so it belongs to model space.
  auto lines = entitiesOf<DbLine>(*db, "*Model_Space", DbEntityType::Line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_DOUBLE_EQ(lines[0]->start.x, 1.5);
  EXPECT_DOUBLE_EQ(lines[0]->end.y, 6.0);
  // Group 62 with value 1 is kept as colour index 1.
  EXPECT_EQ(lines[0]->color.index, 1);
  ASSERT_NE(lines[0]->layer, nullptr);
  EXPECT_EQ(lines[0]->layer->name(), "WALLS");  // made, as the file has no tables
  // No group 6 was given, so the linetype falls back to ByLayer.
  EXPECT_TRUE(lines[0]->linetype->isByLayer());
  // The CIRCLE carries 67/1, which sends it to paper space rather than model space.
  auto circles = entitiesOf<DbCircle>(*db, "*Paper_Space", DbEntityType::Circle);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_DOUBLE_EQ(circles[0]->radius, 2.5);
  // The ARC has no 67 and stays in model space; 50 = 90 and 51 = 180 degrees give the pi/2 and pi
  // checked next.
  auto arcs = entitiesOf<DbArc>(*db, "*Model_Space", DbEntityType::Arc);
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_NEAR(arcs[0]->startAngle, kPi / 2, 1e-12);
  EXPECT_NEAR(arcs[0]->endAngle, kPi, 1e-12);

  auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId(false));
  ASSERT_NE(dict, nullptr);
  // Exactly two entries: the Model and Layout1 layouts the reader made because the file has none.
  ASSERT_EQ(dict->numEntries(), 2);
  auto* model = db->objectAs<OdDbLayout>(dict->getAt("Model"));
  auto* paper = db->objectAs<OdDbLayout>(dict->getAt("Layout1"));
  ASSERT_TRUE(model && paper);
  // Each made layout is linked to its own space's block table record.
  EXPECT_EQ(model->blockTableRecordId, db->modelSpaceId());
  EXPECT_EQ(paper->blockTableRecordId, db->paperSpaceId());
  EXPECT_EQ(model->tabOrder, 0);
  EXPECT_EQ(paper->tabOrder, 1);
  EXPECT_EQ(paper->paperWidth, 0.0);  // no sheet known
  // The $ACADVER value is stored as written.
  EXPECT_EQ(db->header().acadver, "AC1009");
  // TILEMODE 0: the paper layout is active.
  EXPECT_EQ(db->activeLayoutId(), paper->objectIdOf());
}

// Three block records point at their layouts through 340 groups (1F to 22, 1B to 1E, 23 to 26),
// and the layout dictionary 1A names those layouts in the order Model, Sheet B, sheet a. The
// reader must link every record and layout both ways, read the plot settings groups and add no
// layout of its own.
TEST(DxfReader, LayoutsOfTheObjectsSectionWithTheirBlocksAndPlotSettings) {
  Groups tables = section("TABLES", {{0, "TABLE"},
                                     {2, "BLOCK_RECORD"},
                                     {5, "1"},
                                     {70, "3"},
                                     {0, "BLOCK_RECORD"},
                                     {5, "1F"},
                                     {2, "*Model_Space"},
                                     {340, "22"},
                                     {0, "BLOCK_RECORD"},
                                     {5, "1B"},
                                     {2, "*Paper_Space"},
                                     {340, "1E"},
                                     {0, "BLOCK_RECORD"},
                                     {5, "23"},
                                     {2, "*Paper_Space0"},
                                     {340, "26"},
                                     {0, "ENDTAB"}});
  Groups objects = section("OBJECTS", {{0, "DICTIONARY"},
                                       {5, "C"},
                                       {330, "0"},
                                       {3, "ACAD_LAYOUT"},
                                       {350, "1A"},
                                       {0, "DICTIONARY"},
                                       {5, "1A"},
                                       {330, "C"},
                                       {3, "Model"},
                                       {350, "22"},
                                       {3, "Sheet B"},
                                       {350, "1E"},
                                       {3, "sheet a"},
                                       {350, "26"},
                                       {0, "LAYOUT"},
                                       {5, "22"},
                                       {330, "1A"},
                                       {100, "AcDbPlotSettings"},
                                       {1, ""},
                                       {44, "297"},
                                       {45, "210"},
                                       {100, "AcDbLayout"},
                                       {1, "Model"},
                                       {70, "1"},
                                       {71, "0"},
                                       {340, "1F"},
                                       {0, "LAYOUT"},
                                       {5, "1E"},
                                       {330, "1A"},
                                       {100, "AcDbPlotSettings"},
                                       {1, "Setup"},
                                       {4, "ISO_A3"},
                                       {40, "5"},
                                       {41, "6"},
                                       {42, "7"},
                                       {43, "8"},
                                       {44, "420"},
                                       {45, "297"},
                                       {72, "1"},
                                       {73, "1"},
                                       {142, "1"},
                                       {143, "50"},
                                       {100, "AcDbLayout"},
                                       {1, "Sheet B"},
                                       {70, "0"},
                                       {71, "2"},
                                       {340, "1B"},
                                       {0, "LAYOUT"},
                                       {5, "26"},
                                       {330, "1A"},
                                       {100, "AcDbLayout"},
                                       {1, "sheet a"},
                                       {71, "1"},
                                       {340, "23"}});
  // There is no ENTITIES section; everything checked comes from TABLES and OBJECTS.
  std::string dxf =
      ascii(section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}}) + tables + objects + kEof);
  OdDbDatabasePtr db = load(dxf);
  auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId(false));
  ASSERT_NE(dict, nullptr);
  std::vector<std::string> keys;
  // The expected keys put "sheet a" (tab order 1) before "Sheet B" (tab order 2), which is not the
  // order the dictionary lists them in the file.
  for (auto it = dict->newDictionaryIterator(1); !it->iteratorDone(); it->iteratorNext())
    keys.push_back(it->iteratorEntryName().toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"Model", "sheet a", "Sheet B"}));

  // Sheet B's values come from its AcDbPlotSettings part (1 name, 4 media, 40 to 43 margins, 44
  // and 45 paper size, 73 rotation, 143 denominator) and its AcDbLayout part (70 flags, 71 tab
  // order, 340 block record).
  auto* b = db->objectAs<OdDbLayout>(dict->getAt("Sheet B"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->tabOrder, 2);
  EXPECT_EQ(b->plotSettingsName, "Setup");
  EXPECT_EQ(b->canonicalMediaName, "ISO_A3");
  EXPECT_DOUBLE_EQ(b->paperWidth, 420.0);
  EXPECT_DOUBLE_EQ(b->topMargin, 8.0);
  EXPECT_EQ(b->plotRotation, 1);
  EXPECT_DOUBLE_EQ(b->customScaleDenominator, 50.0);
  EXPECT_EQ(b->layoutFlags, 0);
  // Its 340 group names 1B, the *Paper_Space record, and that record's own 340 names this layout
  // back.
  EXPECT_EQ(b->blockTableRecordId, db->paperSpaceId());
  EXPECT_EQ(db->findBlock("*Paper_Space")->blockLayoutId(), b->objectIdOf());
  // The key is asked for in capitals while the file wrote "sheet a", so dictionary lookup ignores
  // letter case.
  auto* a = db->objectAs<OdDbLayout>(dict->getAt("SHEET A"));
  ASSERT_NE(a, nullptr);
  // Layout 26 is linked through its 340 group to record 23, the *Paper_Space0 block.
  EXPECT_EQ(a->blockTableRecordId, db->blockTable()->getAt("*Paper_Space0"));
  // The Model layout's 70 flag value 1 is what marks it as the model layout here.
  EXPECT_TRUE(db->objectAs<OdDbLayout>(dict->getAt("Model"))->isModelLayout());
  EXPECT_EQ(dict->numEntries(), 3);  // no layout was added to those of the file
}

// One file holds one entity of most kinds the reader maps: each is checked for the fields that
// need more than a plain copy, such as degree to radian angles, bulges on the right vertex,
// attribute lists, hatch loops and pattern lines. MESH, REGION and an unknown name must be skipped
// and counted.
TEST(DxfReader, EntityKindsBecomeTheirModel) {
  // Block DOOR has its base point at (1, 2) and one ATTDEF whose 73 is the field length and 74 the
  // vertical alignment; 70 = 2 is the block flag.
  Groups blocks = section("BLOCKS", {{0, "BLOCK"},
                                     {2, "DOOR"},
                                     {70, "2"},
                                     {10, "1"},
                                     {20, "2"},
                                     {30, "0"},
                                     {0, "ATTDEF"},
                                     {10, "0"},
                                     {20, "0"},
                                     {40, "1"},
                                     {1, "default"},
                                     {3, "Prompt?"},
                                     {2, "TAG"},
                                     {70, "0"},
                                     {73, "0"},
                                     {74, "2"},
                                     {0, "ENDBLK"}});
  // Entities in file order: LWPOLYLINE, POLYLINE with VERTEX and SEQEND, INSERT with ATTRIB and
  // SEQEND, TEXT, MTEXT, HATCH, ELLIPSE, SPLINE, 3DFACE, SOLID, DIMENSION, SHAPE, then MESH,
  // REGION and a name that is no entity.
  Groups entities = section("ENTITIES", {{0, "LWPOLYLINE"}, {90, "3"},
                                         {70, "1"},         {38, "2.5"},
                                         {10, "0"},         {20, "0"},
                                         {42, "1"},         {10, "10"},
                                         {20, "0"},         {40, "0.5"},
                                         {41, "0.25"},      {10, "10"},
                                         {20, "10"},        {0, "POLYLINE"},
                                         {66, "1"},         {10, "0"},
                                         {20, "0"},         {30, "3"},
                                         {70, "4"},         {0, "VERTEX"},
                                         {10, "1"},         {20, "1"},
                                         {70, "16"},        {0, "VERTEX"},
                                         {10, "2"},         {20, "2"},
                                         {42, "-0.5"},      {70, "8"},
                                         {0, "VERTEX"},     {10, "3"},
                                         {20, "3"},         {70, "8"},
                                         {0, "SEQEND"},     {0, "INSERT"},
                                         {66, "1"},         {2, "door"},
                                         {10, "5"},         {20, "6"},
                                         {41, "2"},         {42, "-2"},
                                         {50, "30"},        {0, "ATTRIB"},
                                         {10, "5"},         {20, "6"},
                                         {40, "1"},         {1, "D-01"},
                                         {2, "TAG"},        {70, "1"},
                                         {73, "8"},         {74, "3"},
                                         {0, "SEQEND"},     {0, "TEXT"},
                                         {10, "1"},         {20, "2"},
                                         {40, "0.5"},       {1, "Hello"},
                                         {50, "45"},        {72, "1"},
                                         {11, "3"},         {21, "4"},
                                         {73, "2"},         {0, "MTEXT"},
                                         {10, "0"},         {20, "0"},
                                         {40, "2"},         {3, "first part "},
                                         {1, "\\Plast"},    {71, "5"},
                                         {50, "90"},        {0, "HATCH"},
                                         {10, "0"},         {20, "0"},
                                         {30, "0"},         {210, "0"},
                                         {220, "0"},        {230, "1"},
                                         {2, "ANSI31"},     {70, "0"},
                                         {71, "0"},         {91, "2"},
                                         {92, "2"},         {72, "1"},
                                         {73, "1"},         {93, "2"},
                                         {10, "0"},         {20, "0"},
                                         {42, "0.5"},       {10, "4"},
                                         {20, "0"},         {42, "0"},
                                         {97, "0"},         {92, "1"},
                                         {93, "2"},         {72, "1"},
                                         {10, "0"},         {20, "0"},
                                         {11, "1"},         {21, "1"},
                                         {72, "2"},         {10, "5"},
                                         {20, "5"},         {40, "2"},
                                         {50, "0"},         {51, "90"},
                                         {73, "1"},         {97, "1"},
                                         {330, "AB"},       {75, "1"},
                                         {76, "1"},         {52, "0"},
                                         {41, "1"},         {77, "0"},
                                         {78, "1"},         {53, "45"},
                                         {43, "0"},         {44, "0"},
                                         {45, "-2.2"},      {46, "2.2"},
                                         {79, "2"},         {49, "3"},
                                         {49, "-1"},        {98, "1"},
                                         {10, "1"},         {20, "1"},
                                         {0, "ELLIPSE"},    {10, "1"},
                                         {20, "1"},         {11, "3"},
                                         {21, "0"},         {40, "0.5"},
                                         {41, "0"},         {42, "3.14"},
                                         {0, "SPLINE"},     {70, "8"},
                                         {71, "2"},         {72, "6"},
                                         {73, "3"},         {40, "0"},
                                         {40, "0"},         {40, "0"},
                                         {40, "1"},         {40, "1"},
                                         {40, "1"},         {10, "0"},
                                         {20, "0"},         {10, "1"},
                                         {20, "2"},         {10, "2"},
                                         {20, "0"},         {0, "3DFACE"},
                                         {10, "0"},         {20, "0"},
                                         {11, "1"},         {21, "0"},
                                         {12, "1"},         {22, "1"},
                                         {13, "0"},         {23, "1"},
                                         {70, "5"},         {0, "SOLID"},
                                         {10, "0"},         {20, "0"},
                                         {11, "1"},         {21, "0"},
                                         {12, "0"},         {22, "1"},
                                         {0, "DIMENSION"},  {2, "*D1"},
                                         {3, "Standard"},   {70, "32"},
                                         {1, "<>"},         {13, "0"},
                                         {23, "0"},         {14, "5"},
                                         {24, "0"},         {0, "SHAPE"},
                                         {10, "4"},         {20, "5"},
                                         {30, "0"},         {40, "2.5"},
                                         {2, "MY-SHAPE"},   {50, "90"},
                                         {41, "0.5"},       {51, "15"},
                                         {62, "3"},         {0, "MESH"},
                                         {8, "0"},          {0, "REGION"},
                                         {8, "0"},          {0, "NOT_AN_ENTITY"},
                                         {8, "0"}});
  Groups dimBlock = section("BLOCKS", {{0, "BLOCK"}, {2, "*D1"}, {70, "1"}, {0, "ENDBLK"}});
  std::string dxf =
      ascii(section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}}) + blocks + entities + kEof);
  OdDbDatabasePtr db = load(dxf);
  const char* ms = "*Model_Space";

  // LWPOLYLINE and POLYLINE both become the polyline type, told apart by kind, and come in file
  // order.
  auto pl = entitiesOf<DbPolyline>(*db, ms, DbEntityType::Polyline);
  ASSERT_EQ(pl.size(), 2u);
  EXPECT_EQ(pl[0]->kind, DbPolyline::Kind::Lightweight);
  // LWPOLYLINE flag 70 = 1 closes it.
  EXPECT_TRUE(pl[0]->closed);
  ASSERT_EQ(pl[0]->vertices.size(), 3u);
  // The 42 group follows the first vertex's coordinates, so its bulge belongs to vertex 0;
  // likewise 40 and 41 after the second 10/20 pair belong to vertex 1.
  EXPECT_DOUBLE_EQ(pl[0]->vertices[0].bulge, 1.0);
  EXPECT_DOUBLE_EQ(pl[0]->vertices[1].startWidth, 0.5);
  EXPECT_DOUBLE_EQ(pl[0]->vertices[1].endWidth, 0.25);
  // The 38 elevation gives every vertex its z, here 2.5.
  EXPECT_DOUBLE_EQ(pl[0]->vertices[2].point.z, 2.5);
  // With polyline flag 4 and vertex flags 16 and 8, the POLYLINE is kept as a plain 2D polyline
  // with curve type 0.
  EXPECT_EQ(pl[1]->kind, DbPolyline::Kind::Simple2d);
  ASSERT_EQ(pl[1]->vertices.size(), 2u);  // the frame point (flag 16) is left out
  // The bulge read on the second VERTEX of the file lands on vertices[0] because the frame vertex
  // before it is dropped.
  EXPECT_DOUBLE_EQ(pl[1]->vertices[0].bulge, -0.5);
  // The vertices give no 30, so z comes from the POLYLINE's own 30 = 3.
  EXPECT_DOUBLE_EQ(pl[1]->vertices[1].point.z, 3.0);
  EXPECT_EQ(pl[1]->curveType, 0);

  // The INSERT names "door", 41 and 42 set x and y scale, and 50 = 30 degrees gives pi/6; 66 = 1
  // says attributes follow up to SEQEND.
  auto ins = entitiesOf<DbInsert>(*db, ms, DbEntityType::Insert);
  ASSERT_EQ(ins.size(), 1u);
  ASSERT_NE(ins[0]->block, nullptr);
  EXPECT_EQ(ins[0]->block->name(), "DOOR");  // names match without regard to case
  // The block's own base point, read from its 10/20 groups in the BLOCKS section.
  EXPECT_DOUBLE_EQ(ins[0]->block->origin.y, 2.0);
  EXPECT_DOUBLE_EQ(ins[0]->scale.y, -2.0);
  EXPECT_NEAR(ins[0]->rotation, kPi / 6, 1e-12);
  ASSERT_EQ(ins[0]->attributes.size(), 1u);
  EXPECT_EQ(ins[0]->attributes[0]->text, "D-01");
  EXPECT_EQ(ins[0]->attributes[0]->tag, "TAG");
  EXPECT_EQ(ins[0]->attributes[0]->vAlign, 3);  // 74, not the field length 73
  EXPECT_EQ(ins[0]->attributes[0]->attributeFlags, 1);
  // ATTDEF entities stay in their block, typed AttDef, and keep their 3 prompt group.
  auto defs = entitiesOf<DbText>(*db, "DOOR", DbEntityType::AttDef);
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0]->prompt, "Prompt?");
  // 74 = 2 again sets the vertical alignment, with 73 = 0 not taken for it.
  EXPECT_EQ(defs[0]->vAlign, 2);

  // The TEXT gives 72 = 1 and an 11/21 point, so it has an alignment point; 73 = 2 is its vertical
  // alignment.
  auto texts = entitiesOf<DbText>(*db, ms, DbEntityType::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->text, "Hello");
  EXPECT_NEAR(texts[0]->rotation, kPi / 4, 1e-12);
  EXPECT_TRUE(texts[0]->hasAlignPoint);
  EXPECT_EQ(texts[0]->hAlign, 1);
  EXPECT_EQ(texts[0]->vAlign, 2);
  // The file gives no 7 group and no STYLE table, yet the text ends up with a style named
  // Standard.
  ASSERT_NE(texts[0]->style, nullptr);
  EXPECT_EQ(texts[0]->style->name(), "Standard");

  // The 3 chunk comes before the 1 group and both are joined in that order; the \P code is kept as
  // written, 71 is the attachment, and 50 = 90 degrees is turned into the x direction (0, 1).
  auto mt = entitiesOf<DbMText>(*db, ms, DbEntityType::MText);
  ASSERT_EQ(mt.size(), 1u);
  EXPECT_EQ(mt[0]->text, "first part \\Plast");
  EXPECT_EQ(mt[0]->attachment, 5);
  EXPECT_NEAR(mt[0]->xDirection.x, 0.0, 1e-12);
  EXPECT_NEAR(mt[0]->xDirection.y, 1.0, 1e-12);

  // The hatch has 91 = 2 loops. The first (92 = 2) is a polyline loop with bulges (72 = 1), closed
  // (73 = 1), with two vertices. The second (92 = 1) has two edges of type 72 = 1 line and 72 = 2
  // circular arc. After them come style groups, one pattern line (78 = 1) at 53 = 45 degrees with
  // two dashes (79 = 2), and one seed point (98 = 1).
  auto hatches = entitiesOf<DbHatch>(*db, ms, DbEntityType::Hatch);
  ASSERT_EQ(hatches.size(), 1u);
  const DbHatch& h = *hatches[0];
  EXPECT_EQ(h.patternName, "ANSI31");
  // 70 = 0 means a pattern fill, not a solid one.
  EXPECT_FALSE(h.solidFill);
  ASSERT_EQ(h.loops.size(), 2u);
  EXPECT_TRUE(h.loops[0].isPolyline());
  ASSERT_EQ(h.loops[0].vertices.size(), 2u);
  // The 42 = 0.5 after the first vertex is that vertex's bulge.
  EXPECT_DOUBLE_EQ(h.loops[0].vertices[0].bulge, 0.5);
  ASSERT_EQ(h.loops[1].edges.size(), 2u);
  EXPECT_EQ(h.loops[1].edges[0].kind, DbHatchEdge::Kind::Line);
  EXPECT_DOUBLE_EQ(h.loops[1].edges[0].end.x, 1.0);
  EXPECT_EQ(h.loops[1].edges[1].kind, DbHatchEdge::Kind::CircularArc);
  EXPECT_DOUBLE_EQ(h.loops[1].edges[1].radius, 2.0);
  // The arc edge's 51 = 90 degrees ends up as pi/2 radians, like other angles given in degrees.
  EXPECT_NEAR(h.loops[1].edges[1].endAngle, kPi / 2, 1e-12);
  ASSERT_EQ(h.patternLines.size(), 1u);
  EXPECT_NEAR(h.patternLines[0].angle, kPi / 4, 1e-12);
  // Groups 45 and 46 give the pattern line's offset, 43 and 44 its base point.
  EXPECT_DOUBLE_EQ(h.patternLines[0].offset.x, -2.2);
  // Each 49 group adds one dash length in order, with negative values kept as they are.
  EXPECT_EQ(h.patternLines[0].dashes, (std::vector<double>{3.0, -1.0}));

  auto el = entitiesOf<DbEllipse>(*db, ms, DbEntityType::Ellipse);
  ASSERT_EQ(el.size(), 1u);
  EXPECT_DOUBLE_EQ(el[0]->endParam, 3.14);  // parameters stay in radians
  auto sp = entitiesOf<DbSpline>(*db, ms, DbEntityType::Spline);
  ASSERT_EQ(sp.size(), 1u);
  // Group 71 is the degree, 72 = 6 the knot count and 73 = 3 the control point count; each 40 adds
  // a knot and each 10/20 pair a control point.
  EXPECT_EQ(sp[0]->degree, 2);
  EXPECT_EQ(sp[0]->knots.size(), 6u);
  EXPECT_EQ(sp[0]->controlPoints.size(), 3u);
  EXPECT_DOUBLE_EQ(sp[0]->controlPoints[1].y, 2.0);
  // 3DFACE and SOLID both use DbSolid and are told apart by their type tags.
  auto faces = entitiesOf<DbSolid>(*db, ms, DbEntityType::Face3d);
  ASSERT_EQ(faces.size(), 1u);
  // 70 = 5 is kept as the invisible edge bit set.
  EXPECT_EQ(faces[0]->invisibleEdges, 5);
  auto solids = entitiesOf<DbSolid>(*db, ms, DbEntityType::Solid);
  ASSERT_EQ(solids.size(), 1u);
  EXPECT_DOUBLE_EQ(solids[0]->corners[3].y, 1.0);  // a triangle repeats its third corner
  // The DIMENSION names block *D1, which no BLOCKS section in this file defines, so its block link
  // stays empty.
  auto dims = entitiesOf<DbDimension>(*db, ms, DbEntityType::Dimension);
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(dims[0]->block, nullptr);  // "*D1" is not in this file
  EXPECT_EQ(dims[0]->textOverride, "<>");
  // The 14/24 point becomes the third definition point.
  EXPECT_DOUBLE_EQ(dims[0]->defPoint3.x, 5.0);
  // SHAPE: 50 = 90 degrees rotation, 51 = 15 degrees oblique (pi/12), 41 width factor and 62
  // colour, with no shape file link set.
  auto shapes = entitiesOf<DbShape>(*db, ms, DbEntityType::Shape);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0]->name, "MY-SHAPE");  // the renderer finds its shape file by the name
  EXPECT_EQ(shapes[0]->shapeFile, nullptr);
  EXPECT_DOUBLE_EQ(shapes[0]->position.y, 5.0);
  EXPECT_DOUBLE_EQ(shapes[0]->size, 2.5);
  EXPECT_NEAR(shapes[0]->rotation, kPi / 2, 1e-12);
  EXPECT_DOUBLE_EQ(shapes[0]->widthFactor, 0.5);
  EXPECT_NEAR(shapes[0]->oblique, kPi / 12, 1e-12);
  EXPECT_EQ(shapes[0]->color.index, 3);

  // skippedByType counts each left-out entity under its file name; SHAPE is read, so it has no
  // entry.
  const DbReadStats& st = db->readStats();
  EXPECT_EQ(st.skippedByType.at("MESH"), 1u);
  EXPECT_EQ(st.skippedByType.at("REGION"), 1u);
  EXPECT_EQ(st.skippedByType.count("SHAPE"), 0u);
  EXPECT_EQ(st.skippedByType.at("NOT_AN_ENTITY"), 1u);
  // Only NOT_AN_ENTITY counts as unknown; MESH and REGION are skipped without counting as unknown.
  EXPECT_EQ(st.unknownEntities, 1u);  // MESH and REGION are known, only left out
}

// Each case stores the same bytes as both a layer name and a text value, under a given $ACADVER
// and $DWGCODEPAGE. Both must come out as the same UTF-8, so the conversion is applied to table
// names and entity text alike.
TEST(DxfReader, TextOfOldFilesInTheirCodePageAndOfNewFilesInUtf8) {
  // One encoding case: the file's version and code page, the raw bytes written, and the UTF-8 the
  // model must hold.
  struct Case {
    const char* acadver;
    const char* codePage;
    std::string layerName;  // as stored in the file
    std::string expected;   // UTF-8
  };
  // Files up to AC1015 are converted from their code page. \U+ escapes are decoded in every
  // version. AC1021 and later are taken as UTF-8 whatever code page they name. Two \U+ escapes
  // forming a surrogate pair become one four-byte UTF-8 sequence.
  const Case cases[] = {
      {"AC1015", "ANSI_1251", "\xcf\xeb\xe0\xed", "\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xbd"},  // "План"
      {"AC1015", "ANSI_1252", "Caf\xe9", "Caf\xc3\xa9"},
      {"AC1015", "ANSI_1252", "A\\U+00E9B",
       "A\xc3\xa9"
       "B"},
      {"AC1021", "ANSI_1252", "Caf\xc3\xa9", "Caf\xc3\xa9"},
      {"AC1032", "ANSI_1252", "\\U+4E2D\\U+6587", "\xe4\xb8\xad\xe6\x96\x87"},
      {"AC1032", "ANSI_1252", "\\U+D83D\\U+DE00", "\xf0\x9f\x98\x80"},
  };
  // A fresh file is read for each case, so nothing carries over between code pages.
  for (const Case& c : cases) {
    std::string dxf = ascii(
        section("HEADER", {{9, "$ACADVER"}, {1, c.acadver}, {9, "$DWGCODEPAGE"}, {3, c.codePage}}) +
        section("ENTITIES", {{0, "TEXT"}, {8, c.layerName}, {1, c.layerName}}) + kEof);
    OdDbDatabasePtr db = load(dxf);
    auto t = entitiesOf<DbText>(*db, "*Model_Space", DbEntityType::Text);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->text, c.expected) << c.acadver << " " << c.codePage;
    // The layer is made from group 8, as no tables are given, and its name is converted like the
    // text.
    EXPECT_EQ(t[0]->layer->name(), c.expected) << c.acadver << " " << c.codePage;
  }
}

// The same circle is written three ways (LF ends, CRLF ends, and padded codes after a byte order
// mark and a 999 comment group), and all three must read alike.
TEST(DxfReader, LineEndsByteOrderMarkCommentsAndPaddedCodes) {
  const std::string lf =
      ascii(section("ENTITIES", {{0, "CIRCLE"}, {8, "A"}, {10, "1"}, {20, "2"}, {40, "3"}}) + kEof);
  // Every LF becomes CRLF, values included.
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The first three bytes are the UTF-8 byte order mark, followed by a 999 comment group before
  // the first real group.
  std::string padded =
      "\xEF\xBB\xBF"
      "999\nmade by hand\n";
  // Each pass takes one code line and one value line from the LF text: the code gets two spaces on
  // each side and the value is copied with its newline. For example "0\nCIRCLE\n" becomes "  0
  // \nCIRCLE\n". This relies on ascii() always writing whole pairs.
  for (size_t i = 0; i < lf.size();) {
    size_t a = lf.find('\n', i), b = lf.find('\n', a + 1);
    padded += "  " + lf.substr(i, a - i) + "  \n" + lf.substr(a + 1, b - a);  // "  0  " codes
    i = b + 1;
  }
  // The circle is read from each form and must match: layer A, centre y 2 and radius 3.
  for (const std::string& data : {lf, crlf, padded}) {
    OdDbDatabasePtr db = load(data);
    auto c = entitiesOf<DbCircle>(*db, "*Model_Space", DbEntityType::Circle);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]->layer->name(), "A");
    EXPECT_DOUBLE_EQ(c[0]->center.y, 2.0);
    EXPECT_DOUBLE_EQ(c[0]->radius, 3.0);
  }
}

// Binary DXF writer for the tests: two-byte codes, or one-byte codes of old releases.
struct BinaryWriter {
  // When set, each group code is one byte, as in binary files of older releases; otherwise two
  // bytes, low byte first.
  bool oneByte = false;
  // The 22-byte binary sentinel: the 18-character title, CR LF, the 0x1A byte and a NUL. The
  // length is given because the literal's NUL would otherwise end the string early.
  std::string out{"AutoCAD Binary DXF\r\n\x1a\0", 22};
  // In two-byte mode a code such as 1001 is written as 0xE9 then 0x03; in one-byte mode only the
  // low byte is written, which the tests here only use with codes below 256.
  void code(int c) {
    if (oneByte) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>((c >> 8) & 0xFF);
    }
  }
  // Strings are written raw and ended with a NUL byte.
  void str(int c, const std::string& s) {
    code(c);
    out += s;
    out += '\0';
  }
  // The eight bytes of the double are copied in the host's byte order, with no conversion.
  void dbl(int c, double v) {
    code(c);
    char b[8];
    std::memcpy(b, &v, 8);
    out.append(b, 8);
  }
  // A 16-bit integer value, low byte first, after the group code.
  void i16(int c, int v) {
    code(c);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  }
};

// The same LINE is written in both code widths; the reader must detect the binary sentinel and the
// width itself.
TEST(DxfReader, BinaryFilesOfOldAndNewReleases) {
  for (bool oneByte : {false, true}) {
    BinaryWriter w;
    w.oneByte = oneByte;
    w.str(0, "SECTION");
    w.str(2, "ENTITIES");
    w.str(0, "LINE");
    w.str(8, "L1");
    w.i16(62, 3);
    w.dbl(10, 0.1);
    w.dbl(20, 0.2);
    w.dbl(30, 0.0);
    // One third has no exact decimal form, so an exact equality check shows the value came through
    // as its raw eight bytes.
    w.dbl(11, 1.0 / 3.0);
    w.dbl(21, 2.0);
    w.dbl(31, 0.0);
    w.str(0, "ENDSEC");
    w.str(0, "EOF");
    OdDbDatabasePtr db = load(w.out);
    auto lines = entitiesOf<DbLine>(*db, "*Model_Space", DbEntityType::Line);
    ASSERT_EQ(lines.size(), 1u) << oneByte;
    EXPECT_EQ(lines[0]->end.x, 1.0 / 3.0);  // binary keeps every bit
    EXPECT_EQ(lines[0]->color.index, 3);
    EXPECT_EQ(lines[0]->layer->name(), "L1");
  }
}

// The LTYPE, LAYER and STYLE tables come with handles, and the entities name their layer and style
// in a different case. Checks cover the layer flags, a negative colour meaning off, true colours
// in 420, ByBlock values, and the style's width and oblique angle.
TEST(DxfReader, BlockLinksAndColoursOfLayers) {
  std::string dxf =
      ascii(section("HEADER", {{9, "$ACADVER"}, {1, "AC1018"}}) +
            section("TABLES",
                    {{0, "TABLE"},  {2, "LTYPE"}, {0, "LTYPE"},      {5, "14"},     {2, "DASHED"},
                     {72, "65"},    {73, "2"},    {40, "0.75"},      {49, "0.5"},   {74, "0"},
                     {49, "-0.25"}, {74, "0"},    {0, "ENDTAB"},     {0, "TABLE"},  {2, "LAYER"},
                     {0, "LAYER"},  {5, "10"},    {2, "Hidden"},     {70, "1"},     {62, "-5"},
                     {6, "dashed"}, {370, "50"},  {290, "0"},        {0, "LAYER"},  {5, "11"},
                     {2, "Red"},    {62, "1"},    {420, "16711680"}, {0, "ENDTAB"}, {0, "TABLE"},
                     {2, "STYLE"},  {0, "STYLE"}, {5, "12"},         {2, "Roman"},  {70, "0"},
                     {41, "0.8"},   {50, "15"},   {3, "romans.shx"}, {0, "ENDTAB"}}) +
            section("ENTITIES", {{0, "TEXT"},
                                 {8, "Hidden"},
                                 {7, "ROMAN"},
                                 {1, "x"},
                                 {6, "BYBLOCK"},
                                 {62, "0"},
                                 {0, "LINE"},
                                 {8, "Red"},
                                 {420, "255"},
                                 {62, "5"}}) +
            kEof);
  OdDbDatabasePtr db = load(dxf);
  // The file wrote "Hidden"; the lookup in capitals finds it, so layer names match without regard
  // to case.
  OdDbLayerTableRecord* hidden = db->findLayer("HIDDEN");
  ASSERT_NE(hidden, nullptr);
  // A negative colour (62 = -5) marks the layer off and keeps index 5.
  EXPECT_TRUE(hidden->isOff);
  // 70 = 1 marks the layer frozen, and 290 = 0 makes it not plottable.
  EXPECT_TRUE(hidden->isFrozen);
  EXPECT_FALSE(hidden->isPlottable);
  EXPECT_EQ(hidden->color.index, 5);
  EXPECT_EQ(hidden->lineweight, 50);
  ASSERT_NE(hidden->linetype, nullptr);
  // The layer's 6 group says "dashed" in lower case and still links the DASHED linetype, which has
  // 73 = 2 dashes and a 40 pattern length of 0.75.
  EXPECT_EQ(hidden->linetype->name(), "DASHED");
  EXPECT_EQ(hidden->linetype->dashes.size(), 2u);
  EXPECT_DOUBLE_EQ(hidden->linetype->patternLength, 0.75);
  // The 420 value 16711680 is stored as the RGB value 0xFF0000.
  EXPECT_EQ(db->findLayer("Red")->color.rgb, 0xFF0000);
  auto t = entitiesOf<DbText>(*db, "*Model_Space", DbEntityType::Text);
  ASSERT_EQ(t.size(), 1u);
  // The TEXT names layer "Hidden" and style "ROMAN" and links the same records as the tables
  // define.
  EXPECT_EQ(t[0]->layer, hidden);
  // Colour 62 = 0 and linetype "BYBLOCK" both read as ByBlock.
  EXPECT_TRUE(t[0]->color.isByBlock());
  EXPECT_TRUE(t[0]->linetype->isByBlock());
  ASSERT_NE(t[0]->style, nullptr);
  EXPECT_EQ(t[0]->style->fontFile, "romans.shx");
  EXPECT_DOUBLE_EQ(t[0]->style->widthFactor, 0.8);
  // The style's 50 = 15 degrees oblique angle is held in radians.
  EXPECT_NEAR(t[0]->style->obliqueAngle, 15 * kPi / 180, 1e-12);
  auto l = entitiesOf<DbLine>(*db, "*Model_Space", DbEntityType::Line);
  ASSERT_EQ(l.size(), 1u);
  // 420 = 255 gives pure blue, and the 62 = 5 that follows does not replace the true colour.
  EXPECT_EQ(l[0]->color.rgb, 0x0000FF);
  EXPECT_TRUE(l[0]->color.hasTrueColor());
}

// R12 puts a viewport's view in ACAD MVIEW extended data: target and direction as 1010 to 1030
// points, then 1040 values, and frozen layers by name in a nested 1002 brace list. R2000 uses 12,
// 16, 17, 45 and 51 groups and a 331 handle. Both must give the same viewport.
TEST(DxfReader, ViewportsOfOldAndNewFiles) {
  // R12 keeps the view in the ACAD application's extended data; later files in groups.
  Groups r12 = {{0, "VIEWPORT"}, {67, "1"},    {10, "100"},  {20, "50"},     {40, "200"},
                {41, "100"},     {68, "2"},    {69, "2"},    {1001, "ACAD"}, {1000, "MVIEW"},
                {1002, "{"},     {1070, "16"}, {1010, "1"},  {1020, "2"},    {1030, "3"},
                {1010, "0"},     {1020, "0"},  {1030, "1"},  {1040, "90"},   {1040, "25"},
                {1040, "7"},     {1040, "8"},  {1040, "50"}, {1002, "{"},    {1003, "HIDDEN"},
                {1002, "}"},     {1002, "}"}};
  // 12/22 the view centre, 16 to 36 the direction, 17 to 37 the target, 45 the view height, 51 =
  // 90 degrees the twist, and 331 the handle of the frozen layer.
  Groups r2000 = {{0, "VIEWPORT"}, {67, "1"},  {10, "100"}, {20, "50"}, {40, "200"},
                  {41, "100"},     {68, "2"},  {69, "2"},   {12, "7"},  {22, "8"},
                  {16, "0"},       {26, "0"},  {36, "1"},   {17, "1"},  {27, "2"},
                  {37, "3"},       {45, "25"}, {51, "90"},  {331, "A0"}};
  // One layer with handle A0, found by name from the R12 list and by handle from the R2000 331
  // group.
  Groups layers = {{0, "TABLE"},  {2, "LAYER"}, {0, "LAYER"}, {5, "A0"},
                   {2, "Hidden"}, {62, "1"},    {0, "ENDTAB"}};
  // Each form is read into its own database with the same layer table.
  for (const Groups& vp : {r12, r2000}) {
    OdDbDatabasePtr db = load(ascii(section("TABLES", layers) + section("ENTITIES", vp) + kEof));
    // 67 = 1 puts the viewport in paper space.
    auto v = entitiesOf<DbViewport>(*db, "*Paper_Space", DbEntityType::Viewport);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_DOUBLE_EQ(v[0]->width, 200.0);
    // For R12 the 1040 values 90, 25, 7 and 8 are taken as twist, view height and centre x and y,
    // matching what the R2000 groups give.
    EXPECT_DOUBLE_EQ(v[0]->viewHeight, 25.0);
    EXPECT_DOUBLE_EQ(v[0]->viewCenter.x, 7.0);
    EXPECT_DOUBLE_EQ(v[0]->viewCenter.y, 8.0);
    EXPECT_DOUBLE_EQ(v[0]->viewTarget.z, 3.0);
    EXPECT_DOUBLE_EQ(v[0]->viewDirection.z, 1.0);
    EXPECT_NEAR(v[0]->twistAngle, kPi / 2, 1e-12);
    ASSERT_EQ(v[0]->frozenLayers.size(), 1u);
    EXPECT_EQ(v[0]->frozenLayers[0]->name(), "Hidden");
    // The paper layout that R12 files get lists it.
    auto* paper = db->objectAs<OdDbLayout>(db->findBlock("*Paper_Space")->blockLayoutId());
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->viewports().size(), 1u);
  }
}

// ---- Bad input ----

struct BadCase {
  // Used as the test name suffix, so it must be a valid gtest name.
  const char* name;
  std::string data;
  // The code the thrown OdError must carry.
  OdResult expected;
};

// Puts a complete HEADER section before the entities. Some breaks after a complete section are
// repaired rather than thrown (see the repaired cases); the absurd counts that use this still
// throw.
std::string entitiesFile(const Groups& body) {
  return ascii(section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}}) + section("ENTITIES", body) +
               kEof);
}

// Every case must throw when read from memory; cases without a complete section before the break
// throw where the same break after a header is repaired.
std::vector<BadCase> badCases() {
  // 4096 bytes from a linear congruential step with a fixed seed, taking the top byte of each
  // step, so the bytes are the same on every run.
  std::string random;
  uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    random += static_cast<char>(x >> 24);
  }
  // Broken before any section is complete: nothing to keep.
  std::string onlyEntities =
      ascii(section("ENTITIES", {{0, "LINE"}, {8, "0"}, {10, "1"}, {20, "2"}}) + kEof);
  std::string badCodeFirst = onlyEntities;
  // Turns the LINE's layer code 8 into the text "8x", which is not a number.
  badCodeFirst.replace(badCodeFirst.find("\n8\n0\n"), 6, "\n8x\n0\n");
  // Dictionary C owns 1A through 350, 1A owns 1B through 360, and 1B names 1A back, so the
  // ownership chain loops.
  std::string dictLoop = ascii(section("OBJECTS", {{0, "DICTIONARY"},
                                                   {5, "C"},
                                                   {3, "A"},
                                                   {350, "1A"},
                                                   {0, "DICTIONARY"},
                                                   {5, "1A"},
                                                   {3, "B"},
                                                   {360, "1B"},
                                                   {0, "DICTIONARY"},
                                                   {5, "1B"},
                                                   {3, "back"},
                                                   {360, "1A"}}) +
                               kEof);
  // Block A inserts B and B inserts "a", which names A because block names ignore case, so the two
  // blocks insert each other.
  std::string blockLoop = ascii(section("BLOCKS", {{0, "BLOCK"},
                                                   {2, "A"},
                                                   {0, "INSERT"},
                                                   {2, "B"},
                                                   {0, "ENDBLK"},
                                                   {0, "BLOCK"},
                                                   {2, "B"},
                                                   {0, "INSERT"},
                                                   {2, "a"},
                                                   {0, "ENDBLK"}}) +
                                kEof);
  // A binary file with no header, stopping inside a LINE after one double.
  BinaryWriter bin;
  bin.str(0, "SECTION");
  bin.str(2, "ENTITIES");
  bin.str(0, "LINE");
  bin.dbl(10, 1.0);
  // Dropping the last three bytes leaves only five of the double's eight.
  std::string binCut = bin.out.substr(0, bin.out.size() - 3);
  // The truncated case stops right after a complete 10/1 pair, giving an unexpected end of data.
  // The case after it stops after a code line with no value, giving a bad value instead.
  return {
      {"random_bytes", random, eNotADrawing},
      {"empty", "", eNotADrawing},
      {"truncated_in_the_first_section", onlyEntities.substr(0, onlyEntities.find("20\n")),
       eUnexpectedEndOfData},
      {"code_without_value_in_the_first_section",
       onlyEntities.substr(0, onlyEntities.find("\n10\n") + 4), eBadDxfValue},
      {"code_not_a_number_in_the_first_section", badCodeFirst, eBadDxfValue},
      {"dictionary_owner_loop", dictLoop, eBadDxfSequence},
      {"block_inserts_itself", blockLoop, eBadDxfSequence},
      {"absurd_hatch_loop_count", entitiesFile({{0, "HATCH"}, {91, "2000000000"}}), eBadDxfValue},
      {"absurd_vertex_count", entitiesFile({{0, "LWPOLYLINE"}, {90, "-5"}}), eBadDxfValue},
      {"group_outside_section", ascii({{8, "0"}, {0, "EOF"}}), eNotADrawing},
      {"section_without_name", ascii({{0, "SECTION"}, {8, "x"}, {0, "EOF"}}), eBadDxfSequence},
      {"binary_cut_in_a_double", binCut, eBadDxfValue},
      {"block_without_endblk",
       ascii(section("BLOCKS", {{0, "BLOCK"}, {2, "A"}, {0, "LINE"}}) + kEof), eBadDxfSequence},
  };
}

// Parameterised over badCases(); each instance reads one case.
class DxfBadInput : public ::testing::TestWithParam<BadCase> {};

// A normal return fails the test. Any exception that is not an OdError escapes the catch, and
// gtest reports it.
TEST_P(DxfBadInput, ThrowsTheKitError) {
  const BadCase& c = GetParam();
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  try {
    readDxfData(*db, c.data.data(), c.data.size());
    FAIL() << c.name << ": no error";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), c.expected) << c.name << ": " << e.what();
  }
}

// Names each instance after its case, so a failure shows which input broke.
INSTANTIATE_TEST_SUITE_P(Table, DxfBadInput, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase>& i) {
                           return std::string(i.param.name);
                         });

// Linetypes come before the STYLE table in the usual table order: their shape dashes and
// the dimension styles name text styles that are read later, and still find them.
TEST(DxfReader, TextStylesNamedBeforeTheirTableAreFound) {
  // GAS has a dash with 74 = 2 whose 340 names text style handle 41, and DIMSTYLE D also names 41
  // in its 340. The STYLE table defining 41 only comes afterwards, so these links must be resolved
  // once all tables are read.
  const std::string dxf =
      ascii(section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}}) +
            section("TABLES",
                    {{0, "TABLE"}, {2, "LTYPE"},    {0, "LTYPE"},      {5, "40"},    {2, "GAS"},
                     {73, "2"},    {40, "1"},       {49, "0.5"},       {74, "0"},    {49, "-0.5"},
                     {74, "2"},    {75, "0"},       {340, "41"},       {9, "GAS"},   {0, "ENDTAB"},
                     {0, "TABLE"}, {2, "DIMSTYLE"}, {0, "DIMSTYLE"},   {105, "42"},  {2, "D"},
                     {340, "41"},  {0, "ENDTAB"},   {0, "TABLE"},      {2, "STYLE"}, {0, "STYLE"},
                     {5, "41"},    {2, "Labels"},   {3, "romans.shx"}, {0, "ENDTAB"}}) +
            kEof);
  OdDbDatabasePtr db = load(dxf);
  auto* gas = db->findLinetype("GAS");
  ASSERT_NE(gas, nullptr);
  ASSERT_EQ(gas->dashes.size(), 2u);
  // The second dash, the one with a 340 group, links the Labels style read later.
  EXPECT_EQ(gas->dashes[1].style, db->findTextStyle("Labels"));
  EXPECT_EQ(db->findDimStyle("D")->textStyle, db->findTextStyle("Labels"));
  // No link was counted as dangling, so the late style was resolved, not repaired.
  EXPECT_EQ(db->readStats().repairs.count(DbRepair::kDanglingLink), 0u);
}

// ---- Repaired input: read as CAD programs read it, the repair counted ----

struct RepairedCase {
  // Used as the test name suffix.
  const char* name;
  std::string data;
  const char* repair;  // the kind of repair counted in the read statistics
  // Runs after the repair count is checked, against the loaded database.
  std::function<void(OdDbDatabase&)> check;
};

// Null unless model space holds exactly one line, so a check that asserts non-null also asserts
// the count.
const DbLine* onlyLine(const OdDbDatabase& db) {
  auto lines = entitiesOf<DbLine>(db, "*Model_Space", DbEntityType::Line);
  return lines.size() == 1 ? lines[0] : nullptr;
}

// The layout of that name in the layout dictionary and the name of its block record.
std::string blockOfLayout(OdDbDatabase& db, const char* name) {
  auto* dict = db.objectAs<OdDbDictionary>(db.layoutDictionaryId());
  auto* l = dict ? db.objectAs<OdDbLayout>(dict->getAt(name)) : nullptr;
  auto* b = l ? db.objectAs<OdDbBlockTableRecord>(l->blockTableRecordId) : nullptr;
  if (!b) return "none";
  return b->blockLayoutId() == l->objectId() ? b->name() : "not linked back";
}

// Each file is broken in one way after at least one complete section, or with links that point
// wrong. The reader must finish, count exactly the named repair and keep what the check lambda
// expects.
std::vector<RepairedCase> repairedCases() {
  const Groups header = section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}});
  // A complete LINE followed by a POINT; the cut below stops before the POINT's 20 group.
  std::string cut = entitiesFile({{0, "LINE"},
                                  {8, "0"},
                                  {10, "1"},
                                  {20, "2"},
                                  {11, "3"},
                                  {21, "4"},
                                  {0, "POINT"},
                                  {8, "0"},
                                  {10, "9"},
                                  {20, "9"}});
  std::string badCode = entitiesFile({{0, "LINE"}, {8, "0"}, {10, "1"}, {0, "POINT"}, {8, "0"}});
  // Turns the POINT's code 8 into "8x", so the break comes after the LINE is complete.
  badCode.replace(badCode.find("\nPOINT\n8\n"), 9, "\nPOINT\n8x\n");
  // Two block records whose 340 groups name layouts 22 and 1E.
  const Groups records = section("TABLES", {{0, "TABLE"},
                                            {2, "BLOCK_RECORD"},
                                            {0, "BLOCK_RECORD"},
                                            {5, "1F"},
                                            {2, "*Model_Space"},
                                            {340, "22"},
                                            {0, "BLOCK_RECORD"},
                                            {5, "1B"},
                                            {2, "*Paper_Space"},
                                            {340, "1E"},
                                            {0, "ENDTAB"}});
  // Root dictionary C names ACAD_LAYOUT as 1A, then dictionary 1A gets the given entries, and the
  // further objects follow in the same section.
  auto layoutObjects = [](const Groups& entries, const Groups& more) {
    return section("OBJECTS", Groups{{0, "DICTIONARY"},
                                     {5, "C"},
                                     {3, "ACAD_LAYOUT"},
                                     {350, "1A"},
                                     {0, "DICTIONARY"},
                                     {5, "1A"}} +
                                  entries + more);
  };
  // A minimal LAYOUT: handle, name, tab order (71) and block record link (340).
  auto layout = [](const char* h, const char* name, const char* tab, const char* block) {
    return Groups{{0, "LAYOUT"}, {5, h}, {100, "AcDbLayout"}, {1, name}, {71, tab}, {340, block}};
  };
  // Model is named as 22 and Layout1 as 1E, the handles the record links in records name.
  const Groups twoEntries{{3, "Model"}, {350, "22"}, {3, "Layout1"}, {350, "1E"}};
  return {
      {"cut_inside_an_entity_after_the_header", cut.substr(0, cut.find("20\n9\n")),
       "drawing data broken or cut short: reading ended there, what was read before kept",
       [](OdDbDatabase& db) {
         // The header and the LINE before the cut are kept.
         ASSERT_NE(onlyLine(db), nullptr);
         EXPECT_EQ(onlyLine(db)->start.y, 2.0);
         EXPECT_EQ(db.header().acadver, "AC1015");
       }},
      {"code_not_a_number_after_the_header", badCode,
       "drawing data broken or cut short: reading ended there, what was read before kept",
       [](OdDbDatabase& db) {
         // Reading stopped at the broken code, so the POINT after it is not made.
         ASSERT_NE(onlyLine(db), nullptr);  // the line before the broken point is kept
         EXPECT_EQ(onlyLine(db)->start.x, 1.0);
         EXPECT_TRUE(entitiesOf<DbPoint>(db, "*Model_Space", DbEntityType::Point).empty());
       }},
      {"value_with_trailing_letters",
       entitiesFile(
           {{0, "LINE"}, {8, "0"}, {62, "256QSW"}, {10, "1.5abc"}, {11, "+2e1x"}, {39, "1.0E+20"}}),
       "number value with trailing characters: the number it begins with kept",
       [](OdDbDatabase& db) {
         // 62 "256QSW" keeps 256, which is ByLayer. 10 "1.5abc" keeps 1.5 and 11 "+2e1x" keeps 20.
         // Each counts once, three in all.
         ASSERT_NE(onlyLine(db), nullptr);
         EXPECT_EQ(onlyLine(db)->color.index, OdCmColor::kByLayer);
         EXPECT_EQ(onlyLine(db)->start.x, 1.5);
         EXPECT_EQ(onlyLine(db)->end.x, 20.0);
         EXPECT_EQ(onlyLine(db)->thickness,
                   1e20);  // a whole number too large for an integer is no repair
         EXPECT_EQ(db.readStats().repairs.at(
                       "number value with trailing characters: the number it begins with kept"),
                   3u);
       }},
      {"value_without_a_number_keeps_the_default",
       entitiesFile(
           {{0, "TEXT"}, {8, "0"}, {1, "A"}, {40, "2"}, {41, ""}, {41, "wide"}, {50, "nan"}}),
       "number value that does not parse: group dropped",
       [](OdDbDatabase& db) {
         // Both 41 groups and the 50 "nan" are dropped, so width and rotation keep their defaults
         // of 1 and 0; the well-formed 40 = 2 is kept.
         auto texts = entitiesOf<DbText>(db, "*Model_Space", DbEntityType::Text);
         ASSERT_EQ(texts.size(), 1u);
         EXPECT_EQ(texts[0]->widthFactor, 1.0);
         EXPECT_EQ(texts[0]->rotation, 0.0);
         EXPECT_EQ(texts[0]->height, 2.0);
       }},
      {"handle_not_hexadecimal", entitiesFile({{0, "LINE"}, {5, "XYZ"}, {8, "0"}, {11, "5"}}),
       "handle that does not parse dropped",
       [](OdDbDatabase& db) {
         // Only the handle is dropped; the entity and its other groups are still read.
         ASSERT_NE(onlyLine(db), nullptr);
         EXPECT_EQ(onlyLine(db)->end.x, 5.0);
       }},
      {"dimstyle_names_its_text_style",
       ascii(header +
             section("TABLES", {{0, "TABLE"},
                                {2, "STYLE"},
                                {0, "STYLE"},
                                {5, "11"},
                                {2, "Standard"},
                                {3, "txt"},
                                {0, "STYLE"},
                                {5, "12"},
                                {2, "ISO"},
                                {3, "isocp.shx"},
                                {0, "ENDTAB"},
                                {0, "TABLE"},
                                {2, "DIMSTYLE"},
                                {0, "DIMSTYLE"},
                                {105, "1A0"},
                                {2, "ISO-25"},
                                {340, "ISO"},
                                {0, "ENDTAB"}}) +
             kEof),
       "handle that does not parse dropped",
       [](OdDbDatabase& db) {
         // The 340 value "ISO" does not parse as a hexadecimal handle and is dropped, and the
         // dimension style ends up with Standard rather than the ISO style.
         auto* d = db.findDimStyle("ISO-25");
         ASSERT_NE(d, nullptr);
         EXPECT_EQ(d->textStyle, db.findTextStyle("Standard"));
       }},
      {"duplicate_handle_keeps_the_first",
       ascii(header +
             section("TABLES", {{0, "TABLE"},
                                {2, "LAYER"},
                                {0, "LAYER"},
                                {5, "50"},
                                {2, "A"},
                                {0, "LAYER"},
                                {5, "50"},
                                {2, "B"},
                                {0, "ENDTAB"}}) +
             section("ENTITIES", {{0, "VIEWPORT"}, {8, "0"}, {331, "50"}}) + kEof),
       "duplicate handle: the first object kept",
       [](OdDbDatabase& db) {
         // Both layers claim handle 50. The viewport's 331 link goes to A, the first one, while B
         // is still reachable by name. The viewport has no 67 group, so it is in model space.
         auto vps = entitiesOf<DbViewport>(db, "*Model_Space", DbEntityType::Viewport);
         ASSERT_EQ(vps.size(), 1u);
         ASSERT_EQ(vps[0]->frozenLayers.size(), 1u);
         EXPECT_EQ(vps[0]->frozenLayers[0]->name(), "A");
         EXPECT_NE(db.findLayer("B"), nullptr);
       }},
      {"layout_links_point_nowhere_record_links_kept",
       ascii(header + records +
             layoutObjects(twoEntries,
                           layout("22", "Model", "0", "99") + layout("1E", "Layout1", "1", "98")) +
             kEof),
       "layout with a broken block record link matched by the record's link",
       [](OdDbDatabase& db) {
         // The layouts' 340 groups name 99 and 98, which do not exist; the block records' own 340
         // links to 22 and 1E pair them up instead.
         EXPECT_EQ(blockOfLayout(db, "Model"), "*Model_Space");
         EXPECT_EQ(blockOfLayout(db, "Layout1"), "*Paper_Space");
       }},
      {"layout_link_to_the_wrong_kind_matched_by_name",
       ascii(
           header +
           section("TABLES",
                   {{0, "TABLE"}, {2, "LAYER"}, {0, "LAYER"}, {5, "50"}, {2, "A"}, {0, "ENDTAB"}}) +
           layoutObjects(twoEntries,
                         layout("22", "Model", "0", "50") + layout("1E", "Layout1", "1", "50")) +
           kEof),
       "layout without its block record matched by name",
       [](OdDbDatabase& db) {
         // Both layouts point at layer 50 and the file has no block records, so the reader pairs
         // them with the space blocks by their names Model and Layout1.
         EXPECT_EQ(blockOfLayout(db, "Model"), "*Model_Space");
         EXPECT_EQ(blockOfLayout(db, "Layout1"), "*Paper_Space");
       }},
      {"layout_entry_points_nowhere",
       ascii(header + records + layoutObjects({{3, "Model"}, {350, "77"}}, {}) + kEof),
       "layout dictionary entry that is no layout skipped",
       [](OdDbDatabase& db) {
         // The only entry names 77, which is nothing, so the dictionary is left as if the file had
         // no layouts and both standard layouts are made.
         EXPECT_EQ(blockOfLayout(db, "Model"),
                   "*Model_Space");  // made, as for a file without layouts
         EXPECT_EQ(blockOfLayout(db, "Layout1"), "*Paper_Space");
       }},
      {"second_layout_for_a_taken_record_dropped",
       ascii(header + records +
             layoutObjects(twoEntries + Groups{{3, "Extra"}, {350, "2E"}},
                           layout("22", "Model", "0", "1F") + layout("1E", "Layout1", "1", "1B") +
                               layout("2E", "Extra", "2", "1B")) +
             kEof),
       "layout without a block record dropped",
       [](OdDbDatabase& db) {
         // Extra also names record 1B, which Layout1 already has, so Extra is dropped and its name
         // finds nothing.
         EXPECT_EQ(blockOfLayout(db, "Layout1"), "*Paper_Space");
         EXPECT_EQ(blockOfLayout(db, "Extra"), "none");
       }},
      {"layout_dictionary_is_a_layout",
       ascii(
           header + records +
           section("OBJECTS", Groups{{0, "DICTIONARY"}, {5, "C"}, {3, "ACAD_LAYOUT"}, {350, "22"}} +
                                  layout("22", "Model", "0", "1F")) +
           kEof),
       "layout dictionary entry that is no dictionary dropped",
       [](OdDbDatabase& db) {
         // ACAD_LAYOUT names 22, a layout and not a dictionary. The layout still binds to
         // *Model_Space through its own link.
         EXPECT_EQ(blockOfLayout(db, "Model"), "*Model_Space");
         auto* dict = db.objectAs<OdDbDictionary>(db.layoutDictionaryId());
         ASSERT_NE(dict, nullptr);
         // A new dictionary holds the file's model layout and the paper layout the reader added.
         EXPECT_EQ(dict->numEntries(), 2);  // the file's model layout and the paper layout made
       }},
      {"entity_groups_out_of_order_dropped",
       entitiesFile(
           {{0, "HATCH"}, {91, "3"}, {92, "1"}, {93, "0"}, {0, "LINE"}, {8, "0"}, {11, "7"}}),
       "entity with groups out of order dropped",
       [](OdDbDatabase& db) {
         // The HATCH is dropped with the groups after it, and the LINE that follows is read as
         // usual.
         ASSERT_NE(onlyLine(db), nullptr);
         EXPECT_EQ(onlyLine(db)->end.x, 7.0);
         EXPECT_TRUE(entitiesOf<DbHatch>(db, "*Model_Space", DbEntityType::Hatch).empty());
       }},
  };
}

// Parameterised over repairedCases(); each instance reads one case.
class DxfRepairedInput : public ::testing::TestWithParam<RepairedCase> {};

TEST_P(DxfRepairedInput, ReadsAndCountsTheRepair) {
  const RepairedCase& c = GetParam();
  // Loads through load(), so any throw fails the test.
  OdDbDatabasePtr db = load(c.data);
  // repairs maps each repair text to how often it happened. count() only checks that the key is
  // present, while the case with three trailing-letter values checks the number with at().
  EXPECT_EQ(db->readStats().repairs.count(c.repair), 1u) << c.name;
  c.check(*db);
}

// Names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Table, DxfRepairedInput, ::testing::ValuesIn(repairedCases()),
                         [](const ::testing::TestParamInfo<RepairedCase>& i) {
                           return std::string(i.param.name);
                         });

// readDrawingFile must tell DXF by content rather than extension. It refuses text that is not a
// drawing with eNotADrawing, a missing path with OdError_FileNotFound and a directory with
// OdError_FileException.
TEST(ReadDrawingFile, RecognisesByContentAndRefusesOtherFiles) {
  namespace fs = std::filesystem;
  OdStaticRxObject<ExHostAppServices> services;
  // The directory name includes the process id, so parallel test processes do not share files.
  fs::path dir = fs::temp_directory_path() / ("dxf_read_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Writes the bytes in binary mode and returns the path as the OdString the services expect.
  auto write = [&](const char* name, const std::string& data) {
    std::ofstream(dir / name, std::ios::binary) << data;
    return OdString::fromUtf8((dir / name).string());
  };
  // A DXF under another extension is still read as DXF.
  OdString asTxt = write("drawing.txt", entitiesFile({{0, "POINT"}, {10, "1"}, {20, "1"}}));
  // The .txt extension does not stop the content from being recognised as DXF.
  OdDbDatabasePtr db = services.readDrawingFile(asTxt);
  EXPECT_EQ(db->findBlock("*Model_Space")->entities.size(), 1u);
  // The database keeps the path it was read from.
  EXPECT_EQ(db->getFilename(), asTxt);
  // A text file named .dxf is not a drawing.
  OdString notDxf = write("notes.dxf", "just some text\nover two lines\n");
  // A .dxf name alone is not enough; the content must look like a drawing.
  try {
    services.readDrawingFile(notDxf);
    FAIL();
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eNotADrawing);
  }
  // A missing file throws its own error class.
  EXPECT_THROW(services.readDrawingFile(OdString::fromUtf8((dir / "missing.dxf").string())),
               OdError_FileNotFound);
  // Reading a directory throws the general file error.
  EXPECT_THROW(services.readDrawingFile(OdString::fromUtf8(dir.string())), OdError_FileException);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Old files give MTEXT columns in ACAD extended data after annotative data whose 1070 values must
// be ignored, with the further columns as separate MTEXTs linked by 1005 handles. R2018 files give
// them in an embedded object whose codes repeat the text's codes with other meanings. Both must
// fill the same column fields.
TEST(DxfReader, MTextColumnsFromExtendedDataAndTheEmbeddedObject) {
  Groups entities =
      section("ENTITIES",
              {// Before R2018: the column pairs in the ACAD extended data, after annotative data
               // whose 1070 values must not be taken for them.
               {0, "MTEXT"},
               {5, "9D"},
               {10, "0"},
               {20, "0"},
               {40, "2.5"},
               {41, "62.7"},
               {71, "1"},
               {1, "a"},
               {44, "1.0"},
               {1001, "AcadAnnotative"},
               {1070, "1"},
               {1070, "0"},
               {1001, "ACAD"},
               {1000, "ACAD_MTEXT_COLUMN_INFO_BEGIN"},
               {1070, "75"},
               {1070, "1"},
               {1070, "79"},
               {1070, "0"},
               {1070, "76"},
               {1070, "3"},
               {1070, "48"},
               {1040, "50.0"},
               {1070, "49"},
               {1040, "12.5"},
               {1000, "ACAD_MTEXT_COLUMN_INFO_END"},
               {1000, "ACAD_MTEXT_COLUMNS_BEGIN"},
               {1070, "47"},
               {1070, "3"},
               {1005, "1B4"},
               {1005, "1B5"},
               {1000, "ACAD_MTEXT_COLUMNS_END"},
               {1000, "ACAD_MTEXT_DEFINED_HEIGHT_BEGIN"},
               {1070, "46"},
               {1040, "150.0"},
               {1000, "ACAD_MTEXT_DEFINED_HEIGHT_END"},
               // Its further columns: entities of their own that record the total width only.
               {0, "MTEXT"},
               {5, "1B4"},
               {10, "62.5"},
               {20, "0"},
               {40, "2.5"},
               {41, "175"},
               {1, "b"},
               {1001, "ACAD"},
               {1000, "ACAD_MTEXT_DEFINED_HEIGHT_BEGIN"},
               {1070, "46"},
               {1040, "150.0"},
               {1000, "ACAD_MTEXT_DEFINED_HEIGHT_END"},
               {0, "MTEXT"},
               {5, "1B5"},
               {10, "125"},
               {20, "0"},
               {40, "2.5"},
               {41, "175"},
               {1, "c"},
               // R2018: the embedded object repeats codes of the text with other meanings.
               {0, "MTEXT"},
               {10, "0"},
               {20, "0"},
               {40, "2.5"},
               {41, "62.7"},
               {46, "150"},
               {71, "4"},
               {72, "1"},
               {1, "b"},
               {73, "1"},
               {44, "1.5"},
               {101, "Embedded Object"},
               {70, "1"},
               {10, "1"},
               {20, "0"},
               {11, "0"},
               {21, "0"},
               {40, "62.7"},
               {41, "150"},
               {42, "175"},
               {43, "150"},
               {71, "2"},
               {72, "3"},
               {44, "50"},
               {45, "12.5"},
               {73, "0"},
               {74, "0"},
               {46, "100"},
               {46, "120"},
               {46, "0"}});
  // $ACADVER AC1032 is the same for both forms; the reader tells them apart by the groups each
  // MTEXT carries.
  OdDbDatabasePtr db =
      load(ascii(section("HEADER", {{9, "$ACADVER"}, {1, "AC1032"}}) + entities + kEof));
  auto m = entitiesOf<DbMText>(*db, "*Model_Space", DbEntityType::MText);
  // The first old-form column, its two linked columns and the R2018 text.
  ASSERT_EQ(m.size(), 4u);
  // The first column of the old form holds its own text only: one column each.
  struct Want {
    int16_t type, count, attachment;
    double width, columnWidth, gutter, height, spacing;
    std::vector<double> heights;
  } want[] = {{1, 1, 1, 62.7, 50, 12.5, 150, 1.0, {}},
              {1, 1, 1, 175, 50, 12.5, 150, 1.0, {}},
              {1, 1, 1, 175, 50, 12.5, 150, 1.0, {}},
              {2, 3, 4, 62.7, 50, 12.5, 150, 1.5, {100, 120, 0}}};
  // The linked columns 1B4 and 1B5 give their own width 175 and defined height 150 but no column
  // info of their own; they still show type 1 with column width 50 and gutter 12.5. For the R2018
  // text, the groups before 101 keep width 62.7, attachment 4, spacing 1.5 and height 150, while
  // the embedded 71, 72, 44, 45 and each 46 set the column type, count, widths and heights.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m[i]->columnType, want[i].type) << i;
    EXPECT_EQ(m[i]->columnCount, want[i].count) << i;
    EXPECT_EQ(m[i]->attachment, want[i].attachment) << i;
    EXPECT_DOUBLE_EQ(m[i]->width, want[i].width) << i;
    EXPECT_DOUBLE_EQ(m[i]->columnWidth, want[i].columnWidth) << i;
    EXPECT_DOUBLE_EQ(m[i]->columnGutter, want[i].gutter) << i;
    EXPECT_DOUBLE_EQ(m[i]->columnHeight, want[i].height) << i;
    EXPECT_DOUBLE_EQ(m[i]->lineSpacingFactor, want[i].spacing) << i;
    EXPECT_EQ(m[i]->columnHeights, want[i].heights) << i;
  }
}

}  // namespace

namespace {

// Proxy graphics are kept from the 310 groups after 92, in hexadecimal split over several
// groups; the proxy's own data (310 after 93) is not graphics, and an unknown class with
// no graphics is dropped as before.
TEST(DxfReader, ProxyGraphicsAreKeptForProxiesAndUnknownClasses) {
  // ACAD_PROXY_ENTITY gives 92 = 6 graphics bytes over two 310 groups in mixed-case hexadecimal,
  // then 93 and a 310 of proxy data. TCH_WALL gives 92 = 4 and one 310, then a later 92 after its
  // own subclass marker. SOME_OTHER has no 310 groups at all.
  const Groups entities = section("ENTITIES", {{0, "ACAD_PROXY_ENTITY"},
                                               {8, "0"},
                                               {92, "6"},
                                               {310, "0A0B0C"},
                                               {310, "0D0e0F"},
                                               {100, "AcDbProxyEntity"},
                                               {90, "498"},
                                               {93, "16"},
                                               {310, "FFFF"},
                                               {0, "TCH_WALL"},
                                               {8, "0"},
                                               {100, "AcDbEntity"},
                                               {92, "4"},
                                               {310, "01020304"},
                                               {100, "TDbWall"},
                                               {10, "5"},
                                               {92, "77"},
                                               {0, "SOME_OTHER"},
                                               {8, "0"},
                                               {10, "1"},
                                               {0, "LINE"},
                                               {8, "0"},
                                               {10, "0"},
                                               {20, "0"},
                                               {11, "1"},
                                               {21, "1"}});
  // An empty HEADER section comes first, so no version is named.
  auto db = load(ascii(section("HEADER", {}) + entities + kEof));
  auto proxies = entitiesOf<DbProxy>(*db, "*Model_Space", DbEntityType::Proxy);
  ASSERT_EQ(proxies.size(), 2u);
  EXPECT_EQ(proxies[0]->className, "ACAD_PROXY_ENTITY");
  // Only the 310 groups after 92 are graphics; the FFFF after 93 is not added.
  EXPECT_EQ(proxies[0]->graphics, (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(proxies[1]->className, "TCH_WALL");
  // The 92 = 77 after TDbWall does not change the four graphics bytes.
  EXPECT_EQ(proxies[1]->graphics, (std::vector<uint8_t>{1, 2, 3, 4}));
  // SOME_OTHER is not kept as a proxy, and the LINE after it is still read.
  EXPECT_EQ(entitiesOf<DbLine>(*db, "*Model_Space", DbEntityType::Line).size(), 1u);
  // The reader counts two unknown entities in this file.
  EXPECT_EQ(db->readStats().unknownEntities, 2u);
}

}  // namespace

namespace {

// A dimension's own style values come from its ACAD extended data; other applications'
// data is not taken for them.
TEST(DxfReader, DimensionStyleOverridesFromExtendedData) {
  // The OTHER application's 140/99 pair must be ignored. Inside the ACAD DSTYLE braces, 140 pairs
  // with 7.5 and 271 with 2, while the 1070/3 code followed by a 1000 string is not kept as an
  // override.
  const Groups entities =
      section("ENTITIES",
              {{0, "DIMENSION"}, {8, "0"},      {70, "0"},      {10, "60"},       {20, "30"},
               {13, "10"},       {23, "10"},    {14, "60"},     {24, "10"},       {1001, "OTHER"},
               {1070, "140"},    {1040, "99"},  {1001, "ACAD"}, {1000, "DSTYLE"}, {1002, "{"},
               {1070, "140"},    {1040, "7.5"}, {1070, "271"},  {1070, "2"},      {1070, "3"},
               {1000, "text"},   {1002, "}"}});
  auto db = load(ascii(section("HEADER", {}) + entities + kEof));
  auto dims = entitiesOf<DbDimension>(*db, "*Model_Space", DbEntityType::Dimension);
  ASSERT_EQ(dims.size(), 1u);
  // Each override is a pair of a style group code and its number, in file order.
  const std::vector<std::pair<int16_t, double>> want = {{140, 7.5}, {271, 2}};
  EXPECT_EQ(dims[0]->styleOverrides, want);
  // The 14/24 point still becomes the third definition point, with the extended data read after
  // it.
  EXPECT_EQ(dims[0]->defPoint3.x, 60);
}

// An arc length dimension keeps its arc part: the groups it shares with the common part
// (70, 71, 16) mean other things there and leave the common values alone. Its style
// keeps DIMTIH, DIMTOH and DIMARCSYM.
TEST(DxfReader, ArcDimensionsKeepTheirArcPart) {
  // Style A: 73 = 0 and 74 = 0 turn DIMTIH and DIMTOH off, and 90 = 1 sets DIMARCSYM.
  const Groups tables = section("TABLES", {{0, "TABLE"},
                                           {2, "DIMSTYLE"},
                                           {0, "DIMSTYLE"},
                                           {105, "30"},
                                           {2, "A"},
                                           {73, "0"},
                                           {74, "0"},
                                           {90, "1"},
                                           {0, "ENDTAB"}});
  // Before the AcDbArcDimension marker, 70 = 5 is the dimension type and 71 = 5 the attachment.
  // After it, 70 and 71 mean partial and has-leader, 40 and 41 the arc's start and end, and 16 and
  // 17 the leader points. The plain DIMENSION after it uses 16 for its fifth definition point.
  const Groups entities = section("ENTITIES", {{0, "ARC_DIMENSION"},
                                               {8, "0"},
                                               {3, "A"},
                                               {100, "AcDbDimension"},
                                               {10, "88"},
                                               {20, "38"},
                                               {11, "92"},
                                               {21, "42"},
                                               {70, "5"},
                                               {71, "5"},
                                               {100, "AcDbArcDimension"},
                                               {13, "90"},
                                               {23, "10"},
                                               {14, "60"},
                                               {24, "40"},
                                               {15, "60"},
                                               {25, "10"},
                                               {70, "1"},
                                               {71, "1"},
                                               {40, "0"},
                                               {41, "1.5"},
                                               {16, "3"},
                                               {26, "4"},
                                               {17, "5"},
                                               {27, "6"},
                                               {0, "DIMENSION"},
                                               {8, "0"},
                                               {70, "0"},
                                               {16, "7"}});
  auto db = load(ascii(section("HEADER", {}) + tables + entities + kEof));
  auto dims = entitiesOf<DbDimension>(*db, "*Model_Space", DbEntityType::Dimension);
  ASSERT_EQ(dims.size(), 2u);
  const DbDimension& a = *dims[0];
  ASSERT_NE(a.dimStyle, nullptr);
  EXPECT_EQ(a.dimStyle->name(), "A");
  // The style table's 73 and 74 groups are kept for the arc dimension's style.
  EXPECT_FALSE(a.dimStyle->dimtih);
  EXPECT_FALSE(a.dimStyle->dimtoh);
  EXPECT_EQ(a.dimStyle->dimarcsym, 1);
  EXPECT_TRUE(a.arcLength);
  EXPECT_EQ(a.dimType, 5);
  // The later 70 = 1 and 71 = 1 do not overwrite the type and attachment from the common part.
  EXPECT_EQ(a.attachment, 5);
  EXPECT_TRUE(a.partial);
  EXPECT_TRUE(a.hasLeader);
  EXPECT_EQ(a.arcEnd, 1.5);
  // 13, 14 and 15 in the arc part give the second, third and fourth definition points.
  EXPECT_EQ(a.defPoint2.x, 90);
  EXPECT_EQ(a.defPoint3.y, 40);
  EXPECT_EQ(a.defPoint4.x, 60);
  EXPECT_EQ(a.leader1.y, 4);
  EXPECT_EQ(a.leader2.x, 5);
  // In the arc dimension, 16/26 went to leader1, so the fifth definition point stays at 0.
  EXPECT_EQ(a.defPoint5.x, 0);
  EXPECT_FALSE(dims[1]->arcLength);
  // In a plain DIMENSION, 16 is read as the fifth definition point.
  EXPECT_EQ(dims[1]->defPoint5.x, 7);
}

}  // namespace

namespace {

// A table is kept as a reference to its anonymous block at its insertion point, turned
// by its horizontal direction; one without a block is left out.
TEST(DxfReader, TablesReferenceTheirBlocks) {
  // Block *T1 holds one line from (0, 0) to (5, 0).
  const Groups blocks = section("BLOCKS", {{0, "BLOCK"},
                                           {8, "0"},
                                           {2, "*T1"},
                                           {70, "1"},
                                           {10, "0"},
                                           {20, "0"},
                                           {30, "0"},
                                           {0, "LINE"},
                                           {8, "0"},
                                           {10, "0"},
                                           {20, "0"},
                                           {11, "5"},
                                           {21, "0"},
                                           {0, "ENDBLK"},
                                           {8, "0"}});
  // The first table names *T1 with insertion point (7, 8) and horizontal direction (0, 1). The
  // second has no 2 group and must be left out.
  const Groups entities = section("ENTITIES", {{0, "ACAD_TABLE"},
                                               {8, "0"},
                                               {100, "AcDbBlockReference"},
                                               {2, "*T1"},
                                               {10, "7"},
                                               {20, "8"},
                                               {30, "0"},
                                               {100, "AcDbTable"},
                                               {11, "0"},
                                               {21, "1"},
                                               {31, "0"},
                                               {91, "2"},
                                               {92, "3"},
                                               {41, "0.5"},
                                               {0, "ACAD_TABLE"},
                                               {8, "0"},
                                               {10, "1"},
                                               {20, "1"}});
  auto db = load(ascii(section("HEADER", {}) + blocks + entities + kEof));
  auto inserts = entitiesOf<DbInsert>(*db, "*Model_Space", DbEntityType::Insert);
  ASSERT_EQ(inserts.size(), 1u);
  ASSERT_NE(inserts[0]->block, nullptr);
  EXPECT_EQ(inserts[0]->block->name(), "*T1");
  EXPECT_EQ(inserts[0]->position.x, 7);
  EXPECT_EQ(inserts[0]->position.y, 8);
  // No scale is given, so the reference keeps scale 1.
  EXPECT_EQ(inserts[0]->scale.x, 1);
  // The direction (0, 1) gives a rotation of pi/2.
  EXPECT_NEAR(inserts[0]->rotation, kPi / 2, 1e-12);
  // The ACAD_TABLE without a block is counted as skipped.
  EXPECT_EQ(db->readStats().skippedByType.at("ACAD_TABLE"), 1u);
}

// A table keeps its own cells: drawn from them when its block is missing, through the
// block when it is there. Cell text in both forms (1 after 2 chunks, and the value block's
// 302), merges, cell overrides, the table's own values before the rows; cells beyond
// rows x columns are read over.
TEST(DxfReader, TablesKeepTheirCells) {
  // Block *T1 is empty; only the second table names it.
  const Groups blocks = section("BLOCKS", {{0, "BLOCK"},
                                           {8, "0"},
                                           {2, "*T1"},
                                           {70, "1"},
                                           {10, "0"},
                                           {20, "0"},
                                           {30, "0"},
                                           {0, "ENDBLK"},
                                           {8, "0"}});
  // This table names *T9, which does not exist, so it keeps its own layout. It has one row (91) by
  // three columns (92), with flow flag 70, margins 40 and 41, and text height and alignment before
  // the rows; 141 is the row height and each 142 a column width. Four cells follow, each beginning
  // at 171, and the fourth is beyond 1 x 3.
  Groups table{{0, "ACAD_TABLE"},
               {8, "0"},
               {100, "AcDbBlockReference"},
               {2, "*T9"},
               {10, "7"},
               {20, "8"},
               {30, "0"},
               {100, "AcDbTable"},
               {280, "0"},
               {11, "1"},
               {21, "0"},
               {31, "0"},
               {90, "22"},
               {91, "1"},
               {92, "3"},
               {70, "1"},
               {40, "0.25"},
               {41, "0.5"},
               {140, "2.5"},
               {170, "5"},
               {140, "9"},
               {141, "6"},
               {142, "10"},
               {142, "12"},
               {142, "14"},
               {171, "1"},
               {172, "0"},
               {173, "0"},
               {175, "2"},
               {176, "1"},
               {91, "262176"},
               {140, "4"},
               {170, "7"},
               {289, "0"},
               {92, "0"},
               {301, "CELL_VALUE"},
               {93, "6"},
               {90, "4"},
               {1, "Title"},
               {302, "Title"},
               {304, "ACVALUE_END"},
               {171, "1"},
               {173, "1"},
               {175, "1"},
               {176, "1"},
               {171, "1"},
               {173, "0"},
               {2, "long "},
               {1, "text"},
               {7, "Standard"},
               {171, "1"},
               {1, "one too many"}};
  // This table names *T1, which exists, so it is drawn through its block and not from its cells.
  const Groups withBlock{{0, "ACAD_TABLE"}, {8, "0"},           {2, "*T1"}, {10, "1"},
                         {20, "1"},         {100, "AcDbTable"}, {91, "1"},  {92, "1"},
                         {141, "1"},        {142, "1"},         {171, "1"}};
  // Both tables are in one ENTITIES section, after the BLOCKS section that defines *T1.
  auto db =
      load(ascii(section("HEADER", {}) + blocks + section("ENTITIES", table + withBlock) + kEof));
  auto inserts = entitiesOf<DbInsert>(*db, "*Model_Space", DbEntityType::Insert);
  ASSERT_EQ(inserts.size(), 2u);
  const DbInsert& a = *inserts[0];
  // The insert keeps its position but has no block, and carries its table layout instead.
  EXPECT_EQ(a.block, nullptr);
  EXPECT_EQ(a.position.x, 7);
  ASSERT_NE(a.table, nullptr);
  const DbTableLayout& t = *a.table;
  // The one 141 gives one row height, and the three 142 groups give the column widths in order.
  EXPECT_EQ(t.rowHeights, std::vector<double>{6});
  EXPECT_EQ(t.columnWidths, (std::vector<double>{10, 12, 14}));
  EXPECT_TRUE(t.flowsUp);
  EXPECT_EQ(t.horizontalMargin, 0.25);
  EXPECT_EQ(t.verticalMargin, 0.5);
  EXPECT_EQ(t.textHeight, 2.5);
  EXPECT_EQ(t.alignment, 5);
  ASSERT_EQ(t.cells.size(), 3u);
  // The first cell's 1 and its value block's 302 both give "Title", kept once. The cell's 175 = 2
  // span and its own 140 and 170 override the table's values.
  EXPECT_EQ(t.cells[0].text, "Title");
  EXPECT_EQ(t.cells[0].spanColumns, 2);
  EXPECT_EQ(t.cells[0].textHeight, 4);
  EXPECT_EQ(t.cells[0].alignment, 7);
  EXPECT_FALSE(t.cells[0].topBorder);
  EXPECT_TRUE(t.cells[0].bottomBorder);
  // The second cell's 173 = 1 marks it covered by the merge.
  EXPECT_TRUE(t.cells[1].covered);
  EXPECT_FALSE(t.cells[2].covered);
  // The 2 chunk "long " comes before the 1 group "text" and they are joined; the 7 group links a
  // style.
  EXPECT_EQ(t.cells[2].text, "long text");
  EXPECT_NE(t.cells[2].textStyle, nullptr);
  // This cell gives no 170, and it does not take the table's alignment of 5.
  EXPECT_EQ(t.cells[2].alignment, 0);
  ASSERT_NE(inserts[1]->block, nullptr);
  EXPECT_EQ(inserts[1]->block->name(), "*T1");
}

}  // namespace

namespace {

// A multiline takes its style's elements (colours, linetypes, flags) and keeps every
// vertex's miter and each element's distance along it.
TEST(DxfReader, MultilinesWithTheirStyles) {
  // Style TWO, linked by handle A1, with two vertices (72) and two elements (73). Each vertex
  // gives its point (11), direction (12) and miter (13), then per element a parameter count (74),
  // that many 41 values and a fill count (75). The second vertex's second element has no
  // parameters.
  const Groups entities = section(
      "ENTITIES",
      {{0, "MLINE"}, {8, "0"},    {2, "TWO"}, {340, "A1"}, {40, "1"},   {70, "0"},    {71, "1"},
       {72, "2"},    {73, "2"},   {10, "0"},  {20, "0"},   {30, "0"},   {11, "0"},    {21, "0"},
       {31, "0"},    {12, "1"},   {22, "0"},  {32, "0"},   {13, "0"},   {23, "1"},    {33, "0"},
       {74, "2"},    {41, "0.5"}, {41, "0"},  {75, "0"},   {74, "2"},   {41, "-0.5"}, {41, "0"},
       {75, "0"},    {11, "10"},  {21, "0"},  {31, "0"},   {12, "1"},   {22, "0"},    {32, "0"},
       {13, "0"},    {23, "1"},   {33, "0"},  {74, "2"},   {41, "0.5"}, {41, "0"},    {75, "0"},
       {74, "0"},    {75, "0"}});
  // MLINESTYLE A1: flags 273, fill colour 62 = 3 before the element count 71 = 2, then each
  // element's 49 offset, 62 colour and 6 linetype.
  const Groups objects = section("OBJECTS", {{0, "MLINESTYLE"},
                                             {5, "A1"},
                                             {2, "TWO"},
                                             {70, "273"},
                                             {62, "3"},
                                             {71, "2"},
                                             {49, "0.5"},
                                             {62, "1"},
                                             {6, "BYLAYER"},
                                             {49, "-0.5"},
                                             {62, "5"},
                                             {6, "BYLAYER"}});
  auto db = load(ascii(section("HEADER", {}) + entities + objects + kEof));
  auto ml = entitiesOf<DbMLine>(*db, "*Model_Space", DbEntityType::MLine);
  ASSERT_EQ(ml.size(), 1u);
  EXPECT_EQ(ml[0]->styleFlags, 273);
  // The 62 before 71 is the fill colour; the 62 after each 49 is that element's colour.
  EXPECT_EQ(ml[0]->fillColor.index, 3);
  ASSERT_EQ(ml[0]->elements.size(), 2u);
  EXPECT_EQ(ml[0]->elements[0].color.index, 1);
  EXPECT_EQ(ml[0]->elements[1].color.index, 5);
  // A BYLAYER linetype leaves the element's linetype link empty.
  EXPECT_EQ(ml[0]->elements[1].linetype, nullptr);
  ASSERT_EQ(ml[0]->vertices.size(), 2u);
  // Each element's first 41 parameter is its distance at that vertex, so 0.5 and -0.5 at the first
  // vertex.
  EXPECT_EQ(ml[0]->vertices[0].offsets, (std::vector<double>{0.5, -0.5}));
  EXPECT_EQ(ml[0]->vertices[1].offsets.size(), 2u);
  EXPECT_TRUE(std::isnan(ml[0]->vertices[1].offsets[1]));  // no parameters for it here
  EXPECT_EQ(ml[0]->vertices[1].point.x, 10);
  // The second vertex keeps its own point (10, 0) and miter (0, 1).
  EXPECT_EQ(ml[0]->vertices[1].miter.y, 1);
}

}  // namespace
