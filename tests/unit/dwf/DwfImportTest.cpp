// The DWF import module's importer: sheets into paper layouts, W2D opcodes into entities,
// and bad input refused with an error or a failure result.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwf/DwfImporter.h"
#include "drawingkit/dwf/W2dReader.h"
#include "drawingkit/render/StandardPalettes.h"
#include "unit/dwf/DwfTestFiles.h"

namespace {

using dwftest::SheetSpec;
using dwftest::W2d;

constexpr double kPi = 3.14159265358979323846;

// A fresh database and importer for each test: the constructor binds the importer to the database,
// and result holds what the last run returned.
struct Import {
  // createWithDefaults gives the Model, Layout1 and Layout2 layouts that the failure checks expect
  // to find unchanged.
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdSmartPtr<DwfImporter> importer = OdRxObjectImpl<DwfImporter>::createObject();
  // Starts at fail and is assigned only when importData returns, so after a run that throws it
  // still holds fail.
  OdDwfImport::ImportResult result = OdDwfImport::fail;

  // The database is bound first, so every later set call and run finds it.
  Import() { set(L"Database", OdRxObjectPtr(db.get())); }
  void set(const wchar_t* name, const OdRxObjectPtr& v) {
    // Errors from the property set reach the caller, and DatabasePropertyRefusesOtherObjects
    // relies on that.
    importer->importerProperties()->setPropertyByName(OdString(name), v);
  }
  void run(const std::string& bytes) {
    // The bytes go in as a raw buffer with their size, so embedded zero bytes pass through; "plan"
    // is only the name handed along with them.
    result =
        importer->importData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "plan");
  }
  // Layout names in the layout dictionary's insertion order.
  std::vector<std::string> layouts() const {
    // The layout dictionary holds every layout, the model one included, so "Model" is always
    // listed too.
    std::vector<std::string> names;
    auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId());
    for (const auto& e : dict->entries()) names.push_back(e.key);
    return names;
  }
  const OdDbLayout* layout(const std::string& name) const {
    auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId());
    // Layouts are looked up by name, and the imported ones are named after their sheet titles.
    return db->objectAs<OdDbLayout>(dict->getAt(name));
  }
  const OdDbBlockTableRecord& block(const std::string& name) const {
    // The layout's own block table record is where that sheet's entities end up.
    return *db->objectAs<OdDbBlockTableRecord>(layout(name)->getBlockTableRecordId());
  }
};

// One sheet of 8 x 6 inches at 1000 logical units per inch, holding `w2d`'s opcodes.
std::string onePage(const std::string& opcodes) {
  // The stream gets the W2D header, the given readable opcodes and EndOfDWF. The title "Sheet" is
  // the one entitiesOf looks up, and at 1000 units per inch a logical 1000 lands at 1.0 on the
  // paper.
  return dwftest::package({SheetSpec{"Sheet", 8, 6, W2d().text(opcodes).end().bytes()}});
}
std::string onePageBinary(const W2d& w) {
  // Unlike onePage, nothing is added to the stream, so the caller chooses whether it ends with
  // EndOfDWF.
  return dwftest::package({SheetSpec{"Sheet", 8, 6, w.bytes()}});
}

TEST(DwfImport, PackageSheetsBecomePaperLayoutsInPackageOrderFirstActive) {
  Import im;
  // with3d adds a 3D section after the first sheet, and that section must not become a layout.
  im.run(dwftest::package(
      {SheetSpec{"Ground Floor", 8, 6, W2d().text("L 1000,2000 3000,4000").bytes()},
       SheetSpec{"Roof", 11, 8.5, W2d().text("L 0,0 10,10").bytes()}},
      /*with3d=*/true));
  ASSERT_EQ(im.result, OdDwfImport::success);
  // The model layout comes first, then one paper layout per 2D sheet in package order; the default
  // Layout1 and Layout2 are gone.
  EXPECT_EQ(im.layouts(), (std::vector<std::string>{"Model", "Ground Floor", "Roof"}));
  // With tilemode at 0, a paper layout rather than the model is current.
  EXPECT_EQ(im.db->header().tilemode, 0);
  EXPECT_EQ(im.db->activeLayoutId(), im.layout("Ground Floor")->objectIdOf());
  // The active layout, here the first sheet, owns the paper space block.
  EXPECT_EQ(im.layout("Ground Floor")->getBlockTableRecordId(), im.db->paperSpaceId());
  const OdDbLayout& roof = *im.layout("Roof");
  EXPECT_EQ(roof.plotPaperUnits, OdDbPlotSettings::kInches);
  // The paper size is held in millimetres while the plot units say inches: 11 in gives 279.4 and
  // 8.5 in gives 215.9.
  EXPECT_NEAR(roof.paperWidth, 11 * 25.4, 1e-9);
  EXPECT_NEAR(roof.paperHeight, 8.5 * 25.4, 1e-9);
  // Logical units placed on the paper by the descriptor's transform.
  const auto& ents = im.block("Ground Floor").entities;
  ASSERT_EQ(ents.size(), 1u);
  ASSERT_EQ(ents[0]->type, DbEntityType::Line);
  const auto& line = static_cast<const DbLine&>(*ents[0]);
  EXPECT_NEAR(line.start.x, 1.0, 1e-9);
  EXPECT_NEAR(line.start.y, 2.0, 1e-9);
  EXPECT_NEAR(line.end.x, 3.0, 1e-9);
  EXPECT_NEAR(line.end.y, 4.0, 1e-9);
}

TEST(DwfImport, LayoutNumberChoosesTheSheets) {
  // A number of -1 imports every sheet, and 0 and up pick one sheet by its place in the package. A
  // number past the last sheet imports nothing and leaves the three default layouts.
  struct Case {
    int number;
    std::vector<std::string> layouts;
    OdDwfImport::ImportResult result;
  };
  const Case cases[] = {
      {-1, {"Model", "A", "B"}, OdDwfImport::success},
      {0, {"Model", "A"}, OdDwfImport::success},
      {1, {"Model", "B"}, OdDwfImport::success},
      {2, {"Model", "Layout1", "Layout2"}, OdDwfImport::fail},  // nothing imported: defaults stay
  };
  const std::string pkg = dwftest::package({SheetSpec{"A", 8, 6, W2d().text("L 0,0 5,5").bytes()},
                                            SheetSpec{"B", 8, 6, W2d().text("L 0,0 5,5").bytes()}});
  for (const Case& c : cases) {
    Import im;
    // The number has to be set before run, because the import reads it then.
    im.set(L"LayoutNumber", OdRxObjectPtr(newVariantInt32(c.number).get()));
    im.run(pkg);
    EXPECT_EQ(im.result, c.result) << c.number;
    EXPECT_EQ(im.layouts(), c.layouts) << c.number;
  }
}

// Sheets of a title already taken (letter case aside) get the first free number.
TEST(DwfImport, RepeatedTitlesGetTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> titles;
    std::vector<std::string> layouts;
  };
  // In the second case "a" clashes with "A" whatever the letter case and becomes "a (2)". "A (2)"
  // then clashes with "a (2)" and becomes "A (2) (2)", and the last "A" finds both "A" and "A (2)"
  // taken, so it gets "A (3)". The third case shows that the model layout's name counts as taken.
  const Case cases[] = {
      {{"A", "A", "A"}, {"Model", "A", "A (2)", "A (3)"}},
      {{"A", "a", "A (2)", "A"}, {"Model", "A", "a (2)", "A (2) (2)", "A (3)"}},
      {{"Model", "Plan"}, {"Model", "Model (2)", "Plan"}},
  };
  for (const Case& c : cases) {
    std::vector<SheetSpec> sheets;
    for (const std::string& t : c.titles)
      sheets.push_back(SheetSpec{t, 8, 6, W2d().text("L 0,0 5,5").bytes()});
    Import im;
    im.run(dwftest::package(sheets));
    EXPECT_EQ(im.result, OdDwfImport::success);
    EXPECT_EQ(im.layouts(), c.layouts) << c.titles.size() << " sheets, first " << c.titles[0];
  }
}

// Packages name entries with either slash and in any letter case: the manifest's and the
// descriptor's references find them all the same.
TEST(DwfImport, EntriesAreFoundWhateverTheirSlashesAndCase) {
  const SheetSpec sheet{"Plan", 8, 6, W2d().text("L 0,0 1000,1000").bytes()};
  const std::string descriptor = dwftest::descriptorFor(sheet, 0);  // names sheet0\graphics.w2d
  const struct {
    const char* descriptorEntry;
    const char* graphicsEntry;
  } cases[] = {
      {"sheet0/descriptor.xml", "sheet0/graphics.w2d"},
      {"Sheet0\\Descriptor.XML", "SHEET0/Graphics.W2D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphicsEntry);
    Import im;
    // The archive is built by hand rather than through package(), so the stored entry names can
    // differ from the backslashed names that the manifest and descriptor refer to.
    im.run("(DWF V06.00)" +
           dwftest::zipArchive({{"manifest.xml", dwftest::manifestFor({sheet}, false)},
                                {c.descriptorEntry, descriptor},
                                {c.graphicsEntry, sheet.w2d}}));
    ASSERT_EQ(im.result, OdDwfImport::success);
    // One line in the block shows that the graphics entry was found despite its different slash
    // and case.
    ASSERT_EQ(im.block("Plan").entities.size(), 1u);
    EXPECT_EQ(im.block("Plan").entities[0]->type, DbEntityType::Line);
  }
}

// Each sheet costs what a few hundred entities do: a small package of a great many empty
// sheets is refused rather than making a layout for each.
TEST(DwfImport, APackageOfTooManySheetsIsRefused) {
  // The sections carry no table of contents, so every sheet is empty and only their number
  // matters.
  std::string manifest = "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\"><dwf:Sections>";
  // i runs from 0 to 65536 inclusive, so the manifest lists 65537 sections.
  for (int i = 0; i <= 65536; ++i)
    manifest += "<dwf:Section type=\"com.autodesk.dwf.ePlot\" title=\"S\"/>";
  manifest += "</dwf:Sections></dwf:Manifest>";
  Import im;
  try {
    im.run("(DWF V06.00)" + dwftest::zipArchive({{"manifest.xml", manifest}}));
    // Reached only if run returned without throwing.
    FAIL() << "no error";
  } catch (const OdError& e) {
    // The refusal is reported as eOutOfMemory, the same code that the entity budget uses further
    // down.
    EXPECT_EQ(e.code(), eOutOfMemory);
  }
  // The refusal comes before any layout is made, so the defaults are still there.
  EXPECT_EQ(im.layouts(), (std::vector<std::string>{"Model", "Layout1", "Layout2"}));
}

TEST(DwfImport, ThreeDimensionalPackageKeepsTheDefaultLayouts) {
  // The manifest holds a single 3D section and no 2D sheet, and the archive has no other entry.
  const std::string model = dwftest::zipArchive(
      {{"manifest.xml",
        "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\"><dwf:Sections><dwf:Section "
        "type=\"com.autodesk.dwf.eModel\" name=\"m\" "
        "title=\"M\"/></dwf:Sections></dwf:Manifest>"}});
  Import im;
  im.run("(DWF V06.01)" + model);
  // With no 2D sheet to import, the result is fail, the layouts stay the defaults and tilemode
  // stays at 1.
  EXPECT_EQ(im.result, OdDwfImport::fail);
  EXPECT_EQ(im.layouts(), (std::vector<std::string>{"Model", "Layout1", "Layout2"}));
  EXPECT_EQ(im.db->header().tilemode, 1);
}

TEST(DwfImport, DatabasePropertyRefusesOtherObjects) {
  Import im;
  // An Int32 variant is not a database, so the set throws OdError_NotThatKindOfClass.
  EXPECT_THROW(im.set(L"Database", OdRxObjectPtr(newVariantInt32(1).get())),
               OdError_NotThatKindOfClass);
  // The failed set leaves in place the database bound by the Import constructor.
  EXPECT_EQ(im.importer->importerProperties()->propertyByName(OdString(L"Database")).get(),
            static_cast<OdRxObject*>(im.db.get()));
}

// Each value property reads back what was set, as a value of its own kind.
TEST(DwfImport, ValuePropertiesReadBackWhatWasSet) {
  struct Case {
    const wchar_t* name;
    OdRxVariantPtr value;
  };
  // One entry for each value property, covering the string, double, bool and Int32 kinds.
  const Case cases[] = {
      {L"DwfPath", newVariantString(OdString(L"/plans/ground floor.dwf"))},
      {L"Password", newVariantString(OdString(L"secret"))},
      {L"PaperWidth", newVariantDouble(420.5)},
      {L"PaperHeight", newVariantDouble(297.25)},
      {L"PreserveColorIndices", newVariantBool(false)},
      {L"LayoutNumber", newVariantInt32(3)},
      {L"ImportW3d", newVariantBool(false)},
  };
  Import im;
  for (const Case& c : cases) {
    // Labels any failure below with the property's name.
    SCOPED_TRACE(OdString(c.name).toUtf8());
    im.set(c.name, OdRxObjectPtr(c.value.get()));
    const OdRxObjectPtr got = im.importer->importerProperties()->propertyByName(OdString(c.name));
    // Reading back yields a generic object, so the cast checks that it is a variant at all.
    const auto* v = dynamic_cast<const OdRxVariant*>(got.get());
    ASSERT_NE(v, nullptr);
    // The kinds are compared first so that the switch compares values of matching kinds; a
    // property that reads back as another kind fails here.
    ASSERT_EQ(v->type(), c.value->type());
    switch (v->type()) {
      case OdRxVariant::kString:
        EXPECT_EQ(v->variantGetString(), c.value->variantGetString());
        break;
      case OdRxVariant::kDouble:
        EXPECT_EQ(v->variantGetDouble(), c.value->variantGetDouble());
        break;
      case OdRxVariant::kBool: EXPECT_EQ(v->variantGetBool(), c.value->variantGetBool()); break;
      case OdRxVariant::kInt32: EXPECT_EQ(v->variantGetInt32(), c.value->variantGetInt32()); break;
      // Reached only by a kind other than the four used in the table.
      default: ADD_FAILURE() << "unexpected kind " << v->type();
    }
    // Served by the importer, not merely stored: a name the importer does not declare would
    // give back the very object that was set.
    EXPECT_NE(got.get(), static_cast<OdRxObject*>(c.value.get()));
  }
}

// The entities of a one-sheet package after import.
const std::vector<std::unique_ptr<DbEntity>>& entitiesOf(Import& im, const std::string& pkg) {
  // The returned reference points into im's database, so im has to outlive its use.
  im.run(pkg);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
  // void.
  EXPECT_EQ(im.result, OdDwfImport::success);
  return im.block("Sheet").entities;
}

TEST(DwfImport, AttributesGoWithTheEntities) {
  Import im;
  // WALLS gets lineweight 100 and a dashed pattern, and DOORS switches the pattern back to solid
  // and sets a colour. The last two lines are dropped, one made invisible by v and the other fully
  // transparent by its alpha of 0.
  const auto& e =
      entitiesOf(im, onePage("(Layer 3 WALLS)(LineWeight 100)(LinePattern Dashed)L 0,0 1000,0"
                             "(Layer 4 DOORS)(LinePattern Solid)(Color 10,20,30,255)L 0,0 1000,0"
                             "(Layer 3)v L 0,0 5,5 V(Color 1,2,3,0)L 0,0 5,5"));
  ASSERT_EQ(e.size(), 2u);  // invisible and fully transparent lines are not kept
  EXPECT_EQ(e[0]->layer->name(), "WALLS");
  // The value is in hundredths of a millimetre: 0.1 in times 25.4 is 2.54 mm, or 254.
  EXPECT_EQ(e[0]->lineweight, 254);  // 100 units = 0.1 inch
  ASSERT_NE(e[0]->linetype, nullptr);
  EXPECT_EQ(e[0]->linetype->name(), "DWF_Dashed");
  EXPECT_FALSE(e[0]->linetype->isContinuous());
  EXPECT_EQ(e[0]->color.rgb, 0xFFFFFF);  // the stream's default colour: white
  EXPECT_EQ(e[1]->layer->name(), "DOORS");
  // A solid pattern gives no linetype record at all, not a continuous one.
  EXPECT_EQ(e[1]->linetype, nullptr);
  // Colour 10,20,30 packs as 0x0A141E, with red in the high byte.
  EXPECT_EQ(e[1]->color.rgb, 0x0A141E);
}

// A colour map close to the kit's standard table, or the stream's default one.
std::string colorMapOpcode(bool standard) {
  std::string body(1, '\0');  // 256 entries
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 128, g = 0, b = 0;  // the default map's dark red at 1
    if (standard) {
      const uint32_t bgr = render::lightPalette()[i];  // the kit's own table
      // The table is read with red in the low byte and blue in the third, the reverse of the
      // packed rgb that the entities hold.
      r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    }
    body += static_cast<char>(r);
    body += static_cast<char>(g);
    body += static_cast<char>(b);
    // Every entry is fully opaque.
    body += static_cast<char>(255);
  }
  // With an empty header the opcode stays a fragment, which onePage can place ahead of the
  // readable opcodes.
  return W2d("").extended(0x0001, body).bytes();
}

TEST(DwfImport, ColourNumbersKeptOnlyWithTheStandardMapAndWhenAsked) {
  struct Case {
    bool standardMap, preserve;
    bool indexKept;
  };
  // Only the standard map with preserve on keeps number 1. The standard map without preserve gives
  // its red 0xFF0000, and the other map gives its 128,0,0 as 0x800000 even with preserve on.
  for (const Case c :
       {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    Import im;
    // Set before entitiesOf runs the import.
    im.set(L"PreserveColorIndices", OdRxObjectPtr(newVariantBool(c.preserve).get()));
    // "C 1" selects colour number 1 from the map placed just before it.
    const auto& e = entitiesOf(im, onePage(colorMapOpcode(c.standardMap) + "C 1 L 0,0 10,10"));
    ASSERT_EQ(e.size(), 1u);
    if (c.indexKept) {
      EXPECT_FALSE(e[0]->color.hasTrueColor());
      EXPECT_EQ(e[0]->color.index, 1);
    } else {
      EXPECT_TRUE(e[0]->color.hasTrueColor());
      EXPECT_EQ(e[0]->color.rgb, c.standardMap ? 0xFF0000 : 0x800000);
    }
  }
}

TEST(DwfImport, ShapesBecomeTheirEntities) {
  Import im;
  // In order: the filled quadrilateral is a hatch, P 3 a polyline, the circle with angles 0 to
  // 16384 an arc, the filled R circle a solid hatch, and the rotated ellipse an ellipse. Then the
  // four-point T strip gives two solids, the two-loop contour one hatch, and the text and the two
  // M points follow.
  const auto& e =
      entitiesOf(im, onePage("F P 4 0,0 1000,0 1000,1000 0,1000 f P 3 0,0 500,500 1000,0"
                             "(Circle 2000,2000 500 0,16384)F R 4000,4000 250 f"
                             "(Ellipse 3000,1000 400,200 0,0 16384)T 4 0,0 100,0 0,100 100,100"
                             "(Contour 2 4 3 0,0 900,0 900,900 0,900 100,100 200,100 100,200)"
                             "(Font (Name Arial) (Height 200) (Rotation 16384) (Widthscale 512))"
                             "(Text 500,600 'Hello world')M 2 10,10 20,20"));
  std::vector<DbEntityType> types;
  for (const auto& x : e) types.push_back(x->type);
  const std::vector<DbEntityType> want = {
      DbEntityType::Hatch,   DbEntityType::Polyline, DbEntityType::Arc,   DbEntityType::Hatch,
      DbEntityType::Ellipse, DbEntityType::Solid,    DbEntityType::Solid, DbEntityType::Hatch,
      DbEntityType::Text,    DbEntityType::Point,    DbEntityType::Point};
  ASSERT_EQ(types, want);
  const auto& arc = static_cast<const DbArc&>(*e[2]);
  // Radius 500 at 1000 units per inch is 0.5.
  EXPECT_NEAR(arc.radius, 0.5, 1e-9);
  EXPECT_NEAR(arc.startAngle, 0, 1e-9);
  EXPECT_NEAR(arc.endAngle, kPi / 2, 1e-9);
  EXPECT_TRUE(static_cast<const DbHatch&>(*e[3]).solidFill);
  const auto& el = static_cast<const DbEllipse&>(*e[4]);
  EXPECT_NEAR(el.majorAxis.x, 0, 1e-9);  // tilted a quarter turn
  EXPECT_NEAR(el.majorAxis.y, 0.4, 1e-9);
  // Radii 400 and 200 give a major axis of 0.4 and a ratio of 0.5.
  EXPECT_NEAR(el.radiusRatio, 0.5, 1e-9);
  // Both loops of the contour stay in one hatch.
  EXPECT_EQ(static_cast<const DbHatch&>(*e[7]).loops.size(), 2u);
  const auto& t = static_cast<const DbText&>(*e[8]);
  EXPECT_EQ(t.text, "Hello world");
  // Height 200 gives 0.2, rotation 16384 a quarter turn, and width scale 512 gives 0.5.
  EXPECT_NEAR(t.height, 0.2, 1e-9);
  EXPECT_NEAR(t.rotation, kPi / 2, 1e-9);
  EXPECT_NEAR(t.widthFactor, 0.5, 1e-9);
  EXPECT_EQ(t.style->name(), "Arial");
  // The text's x of 500 gives 0.5.
  EXPECT_NEAR(t.position.x, 0.5, 1e-9);
}

TEST(DwfImport, GouraudShapesAreFlatAndCurvesArePolylines) {
  Import im;
  const auto& e =
      entitiesOf(im, onePage("(Gouraud 3 0,0 255,0,0,255 300,0 0,255,0,255 0,300 0,0,255,255)"
                             "(Bezier 1 0,0 100,100 200,100 300,0)"));
  // Each opcode gives exactly one entity.
  ASSERT_EQ(e.size(), 2u);
  ASSERT_EQ(e[0]->type, DbEntityType::Solid);
  // Each channel averages 255, 0 and 0 over the three corners, giving 85, or 0x55.
  EXPECT_EQ(e[0]->color.rgb, 0x555555);  // the mean of its corners
  ASSERT_EQ(e[1]->type, DbEntityType::Polyline);
  const auto& curve = static_cast<const DbPolyline&>(*e[1]);
  // The single Bezier segment is flattened into 17 vertices, ending on its last control point.
  // Vertex 8 is t = 0.5, so x = (0 + 3·100 + 3·200 + 300) / 8 = 150 and y = (0 + 3·100 + 3·100 +
  // 0) / 8 = 75.
  ASSERT_EQ(curve.vertices.size(), 17u);
  EXPECT_NEAR(curve.vertices[8].point.x, 0.15, 1e-9);  // half way: (150, 75)
  EXPECT_NEAR(curve.vertices[8].point.y, 0.075, 1e-9);
  EXPECT_NEAR(curve.vertices[16].point.x, 0.3, 1e-9);
}

// Arcs whose end lies a great many turns behind their start sweep what is left of a turn,
// found at once (angles in 65,536ths of a turn: a quarter is 16384).
TEST(DwfImport, ArcsManyTurnsApartSweepTheRestOfATurn) {
  // 65536 × 10^10 is far beyond 32 bits, hence the LL literals.
  const std::string back =
      std::to_string(16384 - 65536LL * 10000000000LL);  // a quarter, less 10^10 turns
  Import im;
  const auto& e = entitiesOf(
      im, onePage("(Circle 0,0 100 0," + back + ")(Ellipse 0,0 400,200 0," + back + " 0)"));
  ASSERT_EQ(e.size(), 2u);
  ASSERT_EQ(e[0]->type, DbEntityType::Arc);
  const auto& arc = static_cast<const DbArc&>(*e[0]);
  // A sweep of a quarter turn, within 1e-3 radians, shows that the whole turns were dropped.
  EXPECT_NEAR(arc.endAngle - arc.startAngle, kPi / 2, 1e-3);
  ASSERT_EQ(e[1]->type, DbEntityType::Ellipse);
  const auto& el = static_cast<const DbEllipse&>(*e[1]);
  // The ellipse's sweep is measured in its parameters.
  EXPECT_NEAR(el.endParam - el.startParam, kPi / 2, 1e-3);
}

// A shaded polyline: each segment in its first vertex's colour, none where that is clear.
TEST(DwfImport, GouraudLinesTakeTheColourOfEachSegmentsFirstVertex) {
  Import im;
  const auto& e = entitiesOf(
      im,
      onePage("(GourLine 4 0,0 255,0,0,255 1000,0 0,0,255,0 2000,0 0,255,0,128 3000,0 9,9,9,255)"));
  // Four vertices make three segments; the second starts at an alpha of 0 and is dropped.
  ASSERT_EQ(e.size(), 2u);
  const struct {
    uint32_t rgb;
    int transparency;
    double x0, x1;
  } want[] = {{0xFF0000, 0, 0, 1}, {0x00FF00, 127, 2, 3}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(e[i]->type, DbEntityType::Line);
    const auto& l = static_cast<const DbLine&>(*e[i]);
    EXPECT_EQ(l.color.rgb, want[i].rgb);
    EXPECT_EQ(l.transparency, want[i].transparency);
    EXPECT_NEAR(l.start.x, want[i].x0, 1e-9);
    EXPECT_NEAR(l.end.x, want[i].x1, 1e-9);
    // Every vertex has y 0, so each line stays horizontal.
    EXPECT_NEAR(l.start.y, l.end.y, 1e-9);
  }
}

TEST(DwfImport, BinaryOpcodesUseRelativeCoordinates) {
  std::string lz;  // "L 0,0 1000,1000" through the stream's own run coding: literals only
  const std::string plain = "L 0,0 1000,1000 ";
  lz += static_cast<char>(0x0F);
  // plain is 16 bytes long, so this byte is 1, following the 0x0F before it.
  lz += static_cast<char>(plain.size() - 15);
  lz += plain;
  lz += '\0';
  // The same text is also deflated with zlib, for a second extended opcode.
  uLongf zlen = compressBound(plain.size());
  std::string z(zlen, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(plain.data()),
           plain.size());
  z.resize(zlen);

  // Each binary coordinate below is an offset from the point before it.
  W2d w;
  w.op('O').u32(2000).u32(3000);                    // current point
  w.op(0x0C).s16(10).s16(0).s16(990).s16(0);        // 16-bit line: (2010,3000)-(3000,3000)
  w.op('l').s32(-3000).s32(-3000).s32(500).s32(0);  // 32-bit line: (0,0)-(500,0)
  // The colour goes to the polyline, whose three offsets from 500,0 give 500,100, then 600,100 and
  // 600,200.
  w.op(0x03).rgba(0, 0, 255).op('p').u8(3).s32(0).s32(100).s32(100).s32(0).s32(0).s32(100);
  w.op(0x12).s16(0).s16(0).u16(50);  // circle at (600,200) r 50
  // Each compressed body decodes to the same readable line from 0,0 to 1000,1000, giving entities
  // 4 and 5.
  w.extended(0x0011, z).extended(0x0010, lz);
  w.op(0x06).u16(0x0001 | 0x0020).text("'Times'").u32(250);  // font: name and height
  // The text sits at offset 0,0 from the circle's point.
  w.op('x').s32(0).s32(0).text("'Hi there'");
  const auto& e = [&]() -> const std::vector<std::unique_ptr<DbEntity>>& {
    // static keeps the database alive after the lambda returns, since e refers to its entities.
    static Import im;
    return entitiesOf(im, onePageBinary(w.end()));
  }();
  // Two lines, the polyline, the circle, the two decoded lines and the text.
  ASSERT_EQ(e.size(), 7u);
  const auto& l0 = static_cast<const DbLine&>(*e[0]);
  EXPECT_NEAR(l0.start.x, 2.010, 1e-9);
  EXPECT_NEAR(l0.end.x, 3.0, 1e-9);
  EXPECT_NEAR(l0.end.y, 3.0, 1e-9);
  const auto& l1 = static_cast<const DbLine&>(*e[1]);
  EXPECT_NEAR(l1.start.x, 0.0, 1e-9);
  EXPECT_NEAR(l1.end.x, 0.5, 1e-9);
  const auto& pl = static_cast<const DbPolyline&>(*e[2]);
  ASSERT_EQ(pl.vertices.size(), 3u);
  EXPECT_NEAR(pl.vertices[2].point.x, 0.6, 1e-9);
  EXPECT_NEAR(pl.vertices[2].point.y, 0.2, 1e-9);
  EXPECT_EQ(pl.color.rgb, 0x0000FF);
  const auto& c = static_cast<const DbCircle&>(*e[3]);
  EXPECT_NEAR(c.center.x, 0.6, 1e-9);
  EXPECT_NEAR(c.radius, 0.05, 1e-9);
  for (int i : {4, 5}) {
    ASSERT_EQ(e[i]->type, DbEntityType::Line) << i;
    EXPECT_NEAR(static_cast<const DbLine&>(*e[i]).end.x, 1.0, 1e-9) << i;
  }
  const auto& t = static_cast<const DbText&>(*e[6]);
  EXPECT_EQ(t.text, "Hi there");
  EXPECT_NEAR(t.height, 0.25, 1e-9);
  EXPECT_EQ(t.style->name(), "Times");
}

// Bad input: an OdError with the given code, or the given result with the database
// untouched.
TEST(DwfImport, BadInputEndsTheImportCleanly) {
  const std::string good = onePage("L 0,0 10,10");
  std::string corrupt = good;
  // Flipping 40 bytes from a third of the way in damages the archive itself rather than the text
  // header.
  for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 40; ++i) corrupt[i] ^= 0x5A;

  std::string zeros(40u << 20, '\0');  // 40 MiB of zeros, past what a small file may expand to
  uLongf zlen = compressBound(zeros.size());
  std::string bomb(zlen, '\0');
  // Level 9 shrinks the zeros to a small body that still inflates to 40 MiB.
  compress2(reinterpret_cast<Bytef*>(bomb.data()), &zlen,
            reinterpret_cast<const Bytef*>(zeros.data()), zeros.size(), 9);
  bomb.resize(zlen);
  // Here the zeros become a deflated zip entry rather than a zlib body inside W2D.
  const std::string zipBomb = "(DWF V06.00)" + dwftest::zipArchive({{"manifest.xml", zeros}});
  // Only the compressed copies are kept; the 40 MiB buffer is released before the cases are built.
  zeros.clear();
  zeros.shrink_to_fit();

  struct Case {
    const char* what;
    std::string bytes;
    OdResult error;  // eOk: no error, `result` instead
    OdDwfImport::ImportResult result;
  };
  // Input that is not a DWF file at all gives the bad_file result. Damage found further in raises
  // an OdError with the code listed.
  const std::vector<Case> cases = {
      {"not a DWF file", "hello, world", eOk, OdDwfImport::bad_file},
      {"empty file", "", eOk, OdDwfImport::bad_file},
      {"truncated zip", good.substr(0, good.size() / 2), eBadPackage, {}},
      {"corrupt zip", corrupt, eBadPackage, {}},
      {"manifest not XML",
       "(DWF V06.00)" + dwftest::zipArchive({{"manifest.xml", "<dwf:Manifest><oops"}}),
       eBadPackage,
       {}},
      {"no manifest",
       "(DWF V06.00)" + dwftest::zipArchive({{"other.xml", "<a/>"}}),
       eBadPackage,
       {}},
      {"manifest names a missing stream",
       "(DWF V06.00)" +
           dwftest::zipArchive(
               {{"manifest.xml", dwftest::manifestFor({SheetSpec{"S", 8, 6, ""}}, false)}}),
       eBadPackage,
       {}},
      {"bad opcode", onePage("L 0,0 1,1 \x01"), eInvalidInput, {}},
      {"absurd count",
       onePageBinary(W2d().op('p').u8(0).u16(0xFFFF).s32(1).s32(1)),
       eUnexpectedEndOfData,
       {}},
      {"absurd readable count", "(DWF V00.55)P 99999999 1,1", eUnexpectedEndOfData, {}},
      {"truncated operand",
       "(DWF V00.55)" + W2d("").op('l').s32(5).u8(1).bytes(),
       eUnexpectedEndOfData,
       {}},
      {"unclosed readable opcode", "(DWF V00.55)(Color 1,2,3", eUnexpectedEndOfData, {}},
      {"binary length past the end",
       "(DWF V00.55)" + W2d("").u8('{').u32(1000).u16(0x0001).bytes(),
       eUnexpectedEndOfData,
       {}},
      {"history before the start",
       "(DWF V00.55)" + W2d("")
                            .extended(0x0010, std::string("\x11"
                                                          "ab\x09\x00\x00",
                                                          6))
                            .bytes(),
       eInvalidInput,
       {}},
      {"zlib bomb in a stream",
       "(DWF V00.55)" + W2d("").extended(0x0011, bomb).bytes(),
       eDecompressionError,
       {}},
      {"zlib bomb of unknown length",
       "(DWF V00.55)" + W2d("").u8('{').u32(0).u16(0x0011).bytes() + bomb + "}",
       eDecompressionError,
       {}},
      {"zip entry bomb", zipBomb, eDecompressionError, {}},
  };
  // A new Import for each case, so no state carries over.
  for (const Case& c : cases) {
    Import im;
    if (c.error == eOk) {
      im.run(c.bytes);
      EXPECT_EQ(im.result, c.result) << c.what;
    } else {
      try {
        im.run(c.bytes);
        // Reached only when run returned instead of throwing.
        ADD_FAILURE() << c.what << ": no error";
      } catch (const OdError& e) {
        EXPECT_EQ(e.code(), c.error) << c.what;
      }
    }
    // Whatever the failure, no layout is added or removed.
    EXPECT_EQ(im.layouts(), (std::vector<std::string>{"Model", "Layout1", "Layout2"})) << c.what;
  }
}

}  // namespace

namespace {

TEST(DwfImport, AFileThatCannotBeOpenedRaisesAFileError) {
  Import im;
  im.set(L"DwfPath",
         OdRxObjectPtr(newVariantString(OdString(L"/nonexistent/folder/plan.dwf")).get()));
  // A path that does not exist cannot be opened, so the import throws OdError_FileException.
  EXPECT_THROW(im.importer->runImport(), OdError_FileException);
  im.set(L"DwfPath", OdRxObjectPtr(newVariantString(OdString(L"/tmp")).get()));  // a folder
  // A folder cannot be read as a file either, and gives the same exception.
  EXPECT_THROW(im.importer->runImport(), OdError_FileException);
}

TEST(DwfImport, SheetsMakeNoMoreEntitiesThanTheImportAllows) {
  // The W2D reader and the sheet builder are driven directly here, with no package around them.
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  dwf::Paper paper;
  paper.width = paper.height = 100;
  // The builder takes the budget by pointer and counts each entity against it; three are allowed
  // here.
  size_t budget = 3;
  dwf::SheetBuilder sheet(*db, paper, &budget);
  const std::string stream =
      W2d().text("L 0,0 1,1 L 0,0 2,2 T 5 0,0 1,0 0,1 1,1 2,2").end().bytes();
  try {
    dwf::readW2d(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), sheet,
                 dwf::W2dOptions{});
    FAIL() << "no error";
  } catch (const OdError& e) {
    // The fourth entity is refused with eOutOfMemory.
    EXPECT_EQ(e.code(), eOutOfMemory);
  }
  // The entities made before the refusal stay in the sheet.
  EXPECT_EQ(sheet.entityCount(), 3u);
}

// Vertices count too: a fill, polyline or curve that would hold more than the import may
// still make is refused before it is made, whatever the number of entities.
TEST(DwfImport, VerticesCountAgainstWhatTheImportAllows) {
  // Each budget falls short of two shapes when every vertex and every entity count one each. The
  // polygons cost 4 and 5, so 7 and 9 fall short of two. The contour's six vertices and hatch need
  // 7 of a budget of 6, so even the line after it is never made.
  struct Case {
    const char* opcodes;
    size_t budget;
    size_t entities;  // made before the refusal
  } cases[] = {
      // A filled ellipse is a ring of 73 vertices and its hatch.
      {"F(Ellipse 0,0 400,200)(Ellipse 0,0 400,200)", 2 * 74 - 1, 1},
      // Ten Bezier segments give 161 points: 16 per chord run, then the polyline's own.
      {"L 0,0 1,1(Bezier 10 0,0 1,1 2,1 3,0 1,1 2,1 3,0 1,1 2,1 3,0 1,1 2,1 3,0 1,1 2,1 3,0 1,1 "
       "2,1 3,0 "
       "1,1 2,1 3,0 1,1 2,1 3,0 1,1 2,1 3,0 1,1 2,1 3,0)",
       100, 1},
      {"P 3 0,0 1,1 2,0 P 3 0,0 1,1 2,0", 7, 1},
      {"F P 4 0,0 1,1 2,0 0,0 P 4 0,0 1,1 2,0 0,0", 9, 1},
      {"(Contour 2 3 3 0,0 9,0 0,9 1,1 2,1 1,2)L 0,0 1,1", 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcodes);
    // A new database and budget for each case, since the budget is used up as entities are made.
    OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
    dwf::Paper paper;
    paper.width = paper.height = 100;
    size_t budget = c.budget;
    dwf::SheetBuilder sheet(*db, paper, &budget);
    const std::string stream = W2d().text(c.opcodes).end().bytes();
    try {
      dwf::readW2d(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), sheet,
                   dwf::W2dOptions{});
      ADD_FAILURE() << "no error";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), eOutOfMemory);
    }
    // A refused shape leaves nothing behind; only the shapes made before it remain.
    EXPECT_EQ(sheet.entityCount(), c.entities);
  }
}

}  // namespace
