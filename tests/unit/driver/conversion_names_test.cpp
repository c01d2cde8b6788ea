/*
 * Tests how one conversion names its files and walks its pages: drawing title and temporary BMP
 * name, layout names turned into file-name parts, the output name per layout mode and format, the
 * page palette, the layout walk over a database with the default layouts, and rejecting files that
 * are no drawings. settingsFor resets the global settings and sets the layout mode and folders
 * that the naming calls read, so each test calls it before naming. walk records every page
 * walkLayouts hands to its callback, in order, so tests compare page lists directly.
 */
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/db/OdDbDictionary.h"
#include "drawingkit/db/OdDbLayout.h"
#include "driver/ConversionSettings.h"
#include "driver/ConverterServices.h"
#include "driver/KitLifetime.h"
#include "driver/LayoutWalk.h"
#include "driver/RenderLayout.h"
#include "driver/SingleConversion.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Both default folders already end in '/', the form the scanner gives output folders, so expected
// names below read /out/ and /tmp/ directly.
void settingsFor(std::int32_t layoutMode, const char* outputFolder = "/out/",
                 const char* tempFolder = "/tmp/") {
  resetSettings();
  g_settings.layoutMode = layoutMode;
  std::strcpy(g_settings.outputFolder, outputFolder);
  std::strcpy(g_settings.tempFolder, tempFolder);
}

// nullId is true for the page of the active-layout mode only, as FourModesOnTheDefaultLayouts
// checks.
struct SeenPage {
  std::string layoutName;  // "(active)" for the active layout
  std::string bmp;
  bool nullId;
};

// makeDrawingNames must succeed first, since each page's temporary BMP name starts from its title;
// every page must also point back at the database passed in.
std::vector<SeenPage> walk(const OdDbDatabasePtr& db, const char* path) {
  DrawingNames names;
  EXPECT_TRUE(makeDrawingNames(path, names));
  std::vector<SeenPage> pages;
  walkLayouts(db, names, [&](const Page& page) {
    EXPECT_EQ(page.database, db.get());
    pages.push_back({page.layoutFileName ? page.layoutFileName : "(active)", page.tempBmpName,
                     page.layoutId.isNull()});
  });
  return pages;
}

std::vector<std::string> namesOf(const std::vector<SeenPage>& pages) {
  std::vector<std::string> v;
  for (const SeenPage& p : pages) v.push_back(p.layoutName);
  return v;
}

// Returns the layout dictionary, keyed by layout name, which the tests edit to rename, remove or
// add entries.
OdSmartPtr<OdDbDictionary> layoutDictionary(const OdDbDatabasePtr& db) {
  return OdDbDictionary::cast(db->layoutDictionaryId(true).openObjectOrThrow().get());
}

}  // namespace

// The title runs from the last separator to the last dot, so site.plan keeps its inner dot; a
// 128-character title is refused. With a 132-character temporary folder the BMP name is 132 +
// title + 4: a 123-character title makes 259 and fits, 124 makes 260 and fails.
TEST(DrawingNames, TitleExtensionAndActiveBmp) {
  settingsFor(kLayoutActive);
  DrawingNames names;
  ASSERT_TRUE(makeDrawingNames("/in/site.plan.dwg", names));
  EXPECT_STREQ(names.title, "site.plan");
  EXPECT_STREQ(names.ext, ".dwg");
  EXPECT_STREQ(names.activeBmp, "/tmp/site.plan.bmp");
  const std::string longTitle = "/in/" + std::string(128, 't') + ".dxf";
  EXPECT_FALSE(makeDrawingNames(longTitle.c_str(), names));
  // The temporary BMP name must fit 259 characters as well.
  std::strcpy(g_settings.tempFolder, ("/" + std::string(130, 'T') + "/").c_str());
  EXPECT_TRUE(makeDrawingNames(("/in/" + std::string(123, 't') + ".dxf").c_str(), names));
  EXPECT_FALSE(makeDrawingNames(("/in/" + std::string(124, 't') + ".dxf").c_str(), names));
}

// Both conversion routes give UTF-8 here, \U+ escapes are kept as written, and characters such as
// ? and * stay. A path part that is exactly . or .. has its dots turned to underscores, except the
// first part, which follows the title; three dots are ordinary text.
TEST(LayoutFileName, ConvertedToTheSystemCodePageAndKeptInsideTheFolder) {
  struct Case {
    const wchar_t* name;
    bool throughNarrow;
    const char* want;
  };
  const Case cases[] = {
      {L"Layout1", true, "Layout1"},
      {L"Plan \u00e9tage", false, "Plan \xc3\xa9tage"},
      {L"\\U+0041", true, "\\U+0041"},  // taken as written, also through the 8-bit text
      {L"\\U+0041", false, "\\U+0041"},
      {L"Pl\u00e4n", true, "Pl\xc3\xa4n"},
      {L"a?b*c", false, "a?b*c"},
      {L"../../x", false, "../__/x"},  // the first part is glued to the title
      {L"a/./b/../c", true, "a/_/b/__/c"},
      {L"/..", false, "/__"},
      {L"x/.../y", false, "x/.../y"},
      {L"..", false, ".."},
  };
  for (const Case& c : cases) {
    char out[kLayoutNameSize];
    ASSERT_TRUE(makeLayoutFileName(OdString(c.name), c.throughNarrow, out));
    EXPECT_STREQ(out, c.want);
  }
}

// The limit counts converted bytes, not characters, and a refused call leaves an empty string in
// out.
TEST(LayoutFileName, RefusedWhenTheConvertedFormNeedsMoreThan255Bytes) {
  char out[kLayoutNameSize];
  EXPECT_TRUE(makeLayoutFileName(OdString(std::wstring(255, L'n')), false, out));
  EXPECT_EQ(std::strlen(out), 255u);
  EXPECT_FALSE(makeLayoutFileName(OdString(std::wstring(256, L'n')), false, out));
  EXPECT_STREQ(out, "");
  // Three bytes per character: 85 fit, 86 do not.
  EXPECT_TRUE(makeLayoutFileName(OdString(std::wstring(85, L'\u56fe')), false, out));
  EXPECT_FALSE(makeLayoutFileName(OdString(std::wstring(86, L'\u56fe')), false, out));
}

// In active mode the name is folder, title and extension whatever layout is given; the other modes
// add '_' and the layout name. Formats 1 to 8 give bmp, jpg, tif, png, gif, pcx, emf and wmf, and
// any other code, such as 0 or 42, falls back to bmp.
TEST(OutputName, PatternByLayoutModeAndFormat) {
  struct Case {
    std::int32_t mode;
    std::int32_t format;
    const char* layout;
    const char* want;
  };
  const Case cases[] = {
      {kLayoutActive, 3, nullptr, "/out/site.plan.tif"},
      {kLayoutActive, 3, "Model", "/out/site.plan.tif"},  // the mode decides, not the name
      {kLayoutsAll, 3, "Model", "/out/site.plan_Model.tif"},
      {kLayoutModel, 3, "Model", "/out/site.plan_Model.tif"},
      {kLayoutsPaper, 3, "Layout1", "/out/site.plan_Layout1.tif"},
      {kLayoutActive, 1, nullptr, "/out/site.plan.bmp"},
      {kLayoutActive, 2, nullptr, "/out/site.plan.jpg"},
      {kLayoutActive, 4, nullptr, "/out/site.plan.png"},
      {kLayoutActive, 5, nullptr, "/out/site.plan.gif"},
      {kLayoutActive, 6, nullptr, "/out/site.plan.pcx"},
      {kLayoutActive, 7, nullptr, "/out/site.plan.emf"},
      {kLayoutsAll, 8, "L", "/out/site.plan_L.wmf"},
      {kLayoutActive, 0, nullptr, "/out/site.plan.bmp"},
      {kLayoutActive, 42, nullptr, "/out/site.plan.bmp"},
  };
  for (const Case& c : cases) {
    settingsFor(c.mode);
    g_settings.outputFormat = c.format;
    char storage[kPathBufferSize];
    char* buffer = storage;
    EXPECT_EQ(makeOutputName(&buffer, "/in/site.plan.dwg", c.layout), 0);
    EXPECT_STREQ(storage, c.want);
  }
}

// Folder 242 + title 4 + '_' + layout + extension 4: Layout12 reaches 259 and is kept, Layout123
// would reach 260 and yields an empty name instead.
TEST(OutputName, RefusedBeyond259Characters) {
  const std::string folder = "/" + std::string(240, 'o') + "/";  // 242 characters
  settingsFor(kLayoutsAll, folder.c_str());
  char storage[kPathBufferSize];
  char* buffer = storage;
  makeOutputName(&buffer, "/in/plan.dwg", "Layout1");  // 242 + 4 + 1 + 7 + 4 = 258
  EXPECT_EQ(std::strlen(storage), 258u);
  makeOutputName(&buffer, "/in/plan.dwg", "Layout12");
  EXPECT_EQ(std::strlen(storage), 259u);
  makeOutputName(&buffer, "/in/plan.dwg", "Layout123");
  EXPECT_STREQ(storage, "");
}

// Entry 0 becomes the background itself and entry 1 stays 0x0000FF. Entry 7 switches between black
// and white: 0x000080, 0x800000 and 0x008000 select the same variant as 0xFFFFFF, and 0x7F7F7F the
// same as 0x000000. Only its low 24 bits are compared.
TEST(PagePalette, VariantByBackgroundAndEntryZeroReplaced) {
  struct Case {
    std::uint32_t background;
    std::uint32_t entry7;
  };
  const Case cases[] = {
      {0xFFFFFF, 0x000000}, {0x000000, 0xFFFFFF}, {0x000080, 0x000000},
      {0x7F7F7F, 0xFFFFFF}, {0x800000, 0x000000}, {0x008000, 0x000000},
  };
  for (const Case& c : cases) {
    std::uint32_t palette[256];
    makePagePalette(c.background, palette);
    EXPECT_EQ(palette[0], c.background);
    EXPECT_EQ(palette[1], 0x0000FFu);
    EXPECT_EQ(palette[7] & 0xFFFFFF, c.entry7) << std::hex << c.background;
  }
}

// Active mode gives one page with no layout id and the drawing's own BMP name; the others give one
// page per layout named /tmp/<title>_<layout>.bmp. Paper mode leaves Model out, and the
// all-layouts walk, also taken for unknown codes such as 0, follows dictionary order.
TEST(LayoutWalk, FourModesOnTheDefaultLayouts) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  struct Case {
    std::int32_t mode;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {kLayoutActive, {"(active)"}},           {kLayoutModel, {"Model"}},
      {kLayoutsPaper, {"Layout1", "Layout2"}}, {kLayoutsAll, {"Layout1", "Layout2", "Model"}},
      {0, {"Layout1", "Layout2", "Model"}},  // any other code walks every layout
  };
  for (const Case& c : cases) {
    settingsFor(c.mode);
    const std::vector<SeenPage> pages = walk(db, "/in/plan.dwg");
    EXPECT_EQ(namesOf(pages), c.names) << c.mode;
    for (const SeenPage& p : pages) {
      if (c.mode == kLayoutActive) {
        EXPECT_EQ(p.bmp, "/tmp/plan.bmp");
        EXPECT_TRUE(p.nullId);
      } else {
        EXPECT_EQ(p.bmp, "/tmp/plan_" + p.layoutName + ".bmp");
        EXPECT_FALSE(p.nullId);
      }
    }
  }
}

// With Layout2 stored under the key Sheet, paper mode reports the dictionary key, while
// all-layouts mode reports the layout's own name and visits it in key order: Layout1, Model,
// Sheet.
TEST(LayoutWalk, PaperModeNamesByKeyEveryLayoutModeByOwnName) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdSmartPtr<OdDbDictionary> dict = layoutDictionary(db);
  const OdDbObjectId layout2 = dict->getAt(std::string_view("Layout2"));
  ASSERT_FALSE(layout2.isNull());
  dict->remove("Layout2");
  dict->setAt("Sheet", layout2);
  settingsFor(kLayoutsPaper);
  EXPECT_EQ(namesOf(walk(db, "/in/plan.dwg")), (std::vector<std::string>{"Layout1", "Sheet"}));
  settingsFor(kLayoutsAll);
  EXPECT_EQ(namesOf(walk(db, "/in/plan.dwg")),
            (std::vector<std::string>{"Layout1", "Model", "Layout2"}));
}

// Removing both paper layouts leaves only Model, so paper mode calls the callback zero times.
TEST(LayoutWalk, PaperModeWithOnlyTheModelLayoutGivesNoPage) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdSmartPtr<OdDbDictionary> dict = layoutDictionary(db);
  dict->remove("Layout1");
  dict->remove("Layout2");
  settingsFor(kLayoutsPaper);
  EXPECT_TRUE(walk(db, "/in/plan.dwg").empty());
}

// The layer table under key Zz sorts last; reaching it throws OdError_NotThatKindOfClass after the
// earlier pages were handed out: three in all-layouts mode, two in paper mode, which skips Model.
TEST(LayoutWalk, AnEntryThatIsNoLayoutEndsTheWalkAfterTheEarlierPages) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdSmartPtr<OdDbDictionary> dict = layoutDictionary(db);
  dict->setAt("Zz", db->layerTableId());
  for (std::int32_t mode : {kLayoutsAll, kLayoutsPaper}) {
    settingsFor(mode);
    DrawingNames names;
    ASSERT_TRUE(makeDrawingNames("/in/plan.dwg", names));
    std::vector<std::string> seen;
    EXPECT_THROW(
        walkLayouts(db, names, [&](const Page& page) { seen.push_back(page.layoutFileName); }),
        OdError_NotThatKindOfClass);
    EXPECT_EQ(seen.size(), mode == kLayoutsAll ? 3u : 2u);
  }
}

// The 300-character key sorts before Layout1 and exceeds the layout-name buffer; that page is
// skipped without an exception and the walk still reaches Layout1.
TEST(LayoutWalk, ALayoutNameBeyondItsBufferSkipsOnlyThatPage) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdSmartPtr<OdDbDictionary> dict = layoutDictionary(db);
  const OdDbObjectId layout2 = dict->getAt(std::string_view("Layout2"));
  dict->remove("Layout2");
  dict->setAt(std::string(300, 'K'), layout2);
  settingsFor(kLayoutsPaper);
  EXPECT_EQ(namesOf(walk(db, "/in/plan.dwg")), (std::vector<std::string>{"Layout1"}));
}

// Text that is no drawing and a missing file both throw OdError; the .Dwf name is routed to the
// DWF import, which rejects the junk content with an OdError too. The services object outlives the
// startDrawingKit and stopDrawingKit pair around the calls.
TEST(OpenDrawing, FilesThatAreNoDrawingsThrowAndDwfNamesGoToTheImport) {
  TempTree tree;
  tree.file("notes.dxf", "this is not a drawing\n");
  tree.file("plan.Dwf", "(DWF V06.00)junk");
  OdStaticRxObject<ConverterServices> services;
  startDrawingKit(services);
  char ext[kExtSize] = ".dxf";
  EXPECT_THROW(openDrawing(services, tree.path("notes.dxf").c_str(), ext), OdError);
  EXPECT_THROW(openDrawing(services, tree.path("missing.dxf").c_str(), ext), OdError);
  std::strcpy(ext, ".Dwf");
  EXPECT_THROW(openDrawing(services, tree.path("plan.Dwf").c_str(), ext), OdError);
  EXPECT_STREQ(ext, ".DWF");  // upper-cased in place for the test
  stopDrawingKit();
}
