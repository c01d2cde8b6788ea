// Drawings that bend the DXF format, one small file per repair: each converts (every
// layout to a page of its own), its entities are drawn, and the repair is reported on a
// progress line.
#include "integration/Fixtures.h"
#include "integration/RunProgram.h"
#include "unit/platform/TempTree.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Groups = std::vector<std::pair<int, std::string>>;

// Appends b to a copy of a, so the fixtures below can chain group lists without changing the
// shared constants.
Groups operator+(Groups a, const Groups& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Wraps a body in the groups 0 SECTION, 2 name … 0 ENDSEC that open and close a DXF section.
Groups section(const std::string& name, const Groups& body) {
  return Groups{{0, "SECTION"}, {2, name}} + body + Groups{{0, "ENDSEC"}};
}

// Like section, but for a table, and with a group 70 of 0 after the name.
Groups table(const std::string& name, const Groups& entries) {
  return Groups{{0, "TABLE"}, {2, name}, {70, "0"}} + entries + Groups{{0, "ENDTAB"}};
}

// Writes each pair as two lines, code then value; {0, "EOF"} becomes "0\nEOF\n".
std::string text(const Groups& g) {
  std::string s;
  for (const auto& [code, value] : g) s += std::to_string(code) + "\n" + value + "\n";
  return s;
}

// A minimal header naming a version; fixtures that leave it out test how far the reader gets
// without it.
const Groups kHeader = section("HEADER", {{9, "$ACADVER"}, {1, "AC1015"}});
const Groups kEof{{0, "EOF"}};
// The entity every fixture draws: a red diagonal of the 100 x 100 square, so that the
// model page (extents centred) has red at its centre.
const Groups kRedLine{{0, "LINE"}, {8, "0"},    {62, "1"},   {10, "0"}, {20, "0"},
                      {30, "0"},   {11, "100"}, {21, "100"}, {31, "0"}};

// Every entities section starts with the red line, so each case has something the model page must
// show.
Groups entities(const Groups& more = {}) { return section("ENTITIES", kRedLine + more); }

// The model record has handle 1F and the paper record 1B. With layoutLinks their 340 groups point
// at the layouts 22 and 1E, which kLayoutEntries names Model and Layout1. modelSpace false leaves
// out the model record and keeps only paper space.
Groups blockRecords(bool layoutLinks, bool modelSpace = true) {
  Groups model{{0, "BLOCK_RECORD"}, {5, "1F"}, {2, "*Model_Space"}};
  Groups paper{{0, "BLOCK_RECORD"}, {5, "1B"}, {2, "*Paper_Space"}};
  if (layoutLinks) {
    model.push_back({340, "22"});
    paper.push_back({340, "1E"});
  }
  return section("TABLES", table("BLOCK_RECORD", (modelSpace ? model : Groups{}) + paper));
}

// The 71 group holds the tab order and the 340 group the block record handle that a repair case
// can break.
Groups layout(const std::string& handle, const std::string& name, int tab,
              const std::string& block) {
  return {{0, "LAYOUT"},       {5, handle}, {100, "AcDbPlotSettings"},
          {100, "AcDbLayout"}, {1, name},   {71, std::to_string(tab)},
          {340, block}};
}

// Named-objects dictionary, the layout dictionary with `entries`, then `objects`.
Groups objects(const Groups& entries, const Groups& objects) {
  // The root dictionary C points ACAD_LAYOUT at 1A. Because `entries` follows 1A's handle
  // directly, its 3/350 pairs become 1A's entries, and `objects` then adds the objects they point
  // to.
  return section("OBJECTS", Groups{{0, "DICTIONARY"},
                                   {5, "C"},
                                   {3, "ACAD_LAYOUT"},
                                   {350, "1A"},
                                   {0, "DICTIONARY"},
                                   {5, "1A"}} +
                                entries + objects);
}

// Handles 1E and 22 match the links that blockRecords(true) writes, so only what a case changes is
// out of place.
const Groups kLayoutEntries{{3, "Layout1"}, {350, "1E"}, {3, "Model"}, {350, "22"}};

// One parameter of the Repairs suite; name also becomes the test's name.
struct RepairCase {
  const char* name;
  std::string dxf;
  const char* repair;              // text of the progress line that counts the repair
  std::vector<std::string> pages;  // the files of "-l all", by layout name
};

// In sorted order, because filesIn sorts before the comparison; the stem r comes from the file
// name r.dxf.
const std::vector<std::string> kBothPages{"r_Layout1.tif", "r_Model.tif"};

std::vector<RepairCase> cases() {
  // The DIMSTYLE's 340 group should hold a text style handle. "Standard" is a name, not a handle;
  // "FFF0" is no handle in the file; and "50" is the layer in layerL, an object of the wrong kind.
  auto withDimStyle = [](const std::string& textStyleLink, const Groups& otherTables = {}) {
    return text(kHeader +
                section("TABLES", otherTables + table("DIMSTYLE", {{0, "DIMSTYLE"},
                                                                   {105, "1A0"},
                                                                   {2, "ISO-25"},
                                                                   {340, textStyleLink}})) +
                entities() + kEof);
  };
  // Handle 50 only gives the wrong-kind case something real to point at.
  const Groups layerL = table("LAYER", {{0, "LAYER"}, {5, "50"}, {2, "L"}, {70, "0"}, {62, "3"}});
  // The ENTITIES section is never closed and there is no EOF; the circle ends after its centre's
  // x.
  std::string cut = text(kHeader + Groups{{0, "SECTION"}, {2, "ENTITIES"}} + kRedLine +
                         Groups{{0, "CIRCLE"}, {8, "0"}, {10, "50"}});
  // The counts in parentheses match the faults in each fixture. For example,
  // value_with_trailing_letters has three damaged groups, 62, 11 and 21, giving (3), and the
  // layout link cases break both layouts' 340 links (99 and 98), giving (2).
  return {
      {"dimstyle_names_its_text_style", withDimStyle("Standard"),
       "handle that does not parse dropped (1)", kBothPages},
      {"handle_points_at_nothing", withDimStyle("FFF0"),
       "handle pointing at nothing or at the wrong kind", kBothPages},
      {"handle_of_the_wrong_kind", withDimStyle("50", layerL),
       "handle pointing at nothing or at the wrong kind", kBothPages},
      {"layout_link_broken_record_link_kept",
       text(kHeader + blockRecords(true) + entities() +
            objects(kLayoutEntries,
                    layout("22", "Model", 0, "99") + layout("1E", "Layout1", 1, "98")) +
            kEof),
       "layout with a broken block record link matched by the record's link (2)", kBothPages},
      {"layout_link_broken_matched_by_name",
       text(kHeader + blockRecords(false) + entities() +
            objects(kLayoutEntries,
                    layout("22", "Model", 0, "99") + layout("1E", "Layout1", 1, "98")) +
            kEof),
       "layout without its block record matched by name (2)", kBothPages},
      {"layout_without_any_block_record",
       text(kHeader + blockRecords(true) + entities() +
            objects(kLayoutEntries + Groups{{3, "Extra"}, {350, "2E"}},
                    layout("22", "Model", 0, "1F") + layout("1E", "Layout1", 1, "1B") +
                        layout("2E", "Extra", 2, "97")) +
            kEof),
       "layout without a block record dropped (1)", kBothPages},
      {"layout_dictionary_holds_other_objects",
       text(kHeader + blockRecords(true) + entities() +
            objects(
                kLayoutEntries + Groups{{3, "Notes"}, {350, "2F"}, {3, "Sub"}, {350, "30"}},
                layout("22", "Model", 0, "1F") + layout("1E", "Layout1", 1, "1B") +
                    Groups{{0, "XRECORD"}, {5, "2F"}, {1, "note"}, {0, "DICTIONARY"}, {5, "30"}}) +
            kEof),
       "layout dictionary entry that is no layout skipped (2)", kBothPages},
      {"layout_dictionary_is_a_layout",
       text(
           kHeader + blockRecords(true) + entities() +
           section("OBJECTS", Groups{{0, "DICTIONARY"}, {5, "C"}, {3, "ACAD_LAYOUT"}, {350, "22"}} +
                                  layout("22", "Model", 0, "1F")) +
           kEof),
       "layout dictionary entry that is no dictionary dropped (1)",
       {"r_Layout1.tif", "r_Model.tif"}},
      {"model_space_missing",
       text(kHeader + blockRecords(false, false) +
            section("ENTITIES", Groups{{0, "LINE"},
                                       {330, "1F"},
                                       {8, "0"},
                                       {62, "1"},
                                       {10, "0"},
                                       {20, "0"},
                                       {11, "100"},
                                       {21, "100"}}) +
            kEof),
       "missing block record \"*Model_Space\" made (1)",
       {"r_Layout1.tif", "r_Model.tif"}},
      {"duplicate_handle",
       text(kHeader +
            section("TABLES", table("LAYER", {{0, "LAYER"},
                                              {5, "50"},
                                              {2, "A"},
                                              {62, "1"},
                                              {0, "LAYER"},
                                              {5, "50"},
                                              {2, "B"},
                                              {62, "3"}})) +
            entities() + kEof),
       "duplicate handle: the first object kept (1)", kBothPages},
      {"owner_missing",
       text(kHeader +
            section("ENTITIES", Groups{{0, "LINE"},
                                       {5, "40"},
                                       {330, "ABC"},
                                       {8, "0"},
                                       {62, "1"},
                                       {10, "0"},
                                       {20, "0"},
                                       {11, "100"},
                                       {21, "100"}}) +
            kEof),
       "owner that is missing: object left in the space it was read in (1)", kBothPages},
      {"tables_missing", text(entities() + kEof),
       "missing layer \"0\" made with its default content (1)", kBothPages},
      {"value_with_trailing_letters",
       text(kHeader +
            section("ENTITIES", Groups{{0, "LINE"},
                                       {8, "0"},
                                       {62, "1QSW"},
                                       {10, "0"},
                                       {20, "0"},
                                       {11, "100abc"},
                                       {21, "100.0 mm"}}) +
            kEof),
       "number value with trailing characters: the number it begins with kept (3)", kBothPages},
      {"value_without_a_number",
       text(kHeader +
            section("ENTITIES", Groups{{0, "LINE"},
                                       {8, "0"},
                                       {62, "1"},
                                       {10, "x"},
                                       {20, ""},
                                       {11, "100"},
                                       {21, "100"},
                                       {48, "abc"}}) +
            kEof),
       "number value that does not parse: group dropped (3)", kBothPages},
      {"section_without_a_name_at_the_end",
       text(kHeader + entities() + Groups{{0, "SECTION"}, {0, "EOF"}}),
       "drawing data broken or cut short: reading ended there", kBothPages},
      {"cut_inside_a_section", cut, "drawing data broken or cut short: reading ended there",
       kBothPages},
      {"entity_groups_out_of_order",
       text(
           kHeader +
           entities(
               {{0, "HATCH"}, {8, "0"}, {2, "SOLID"}, {70, "1"}, {91, "3"}, {92, "1"}, {93, "0"}}) +
           kEof),
       "entity with groups out of order dropped (1)", kBothPages},
  };
}

// Lists every entry except . and .. in sorted order, so it can be compared with a case's pages as
// a whole; a folder that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// True when a pixel of the 5 x 5 block around the page's centre is red.
bool redAtCentre(const TiffPage& page) {
  // Integer halves: a 301-pixel-wide page gives cx 150, and columns 148 to 152 are checked. The
  // colour test accepts near-red pixels as well as pure red.
  const int cx = static_cast<int>(page.width / 2), cy = static_cast<int>(page.height / 2);
  for (int y = cy - 2; y <= cy + 2; ++y)
    for (int x = cx - 2; x <= cx + 2; ++x) {
      const Rgb c = page.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      if (c.r > 200 && c.g < 60 && c.b < 60) return true;
    }
  return false;
}

// Parameterised over cases(); holds no state of its own.
class Repairs : public ::testing::TestWithParam<RepairCase> {};

// Each case converts every layout, finds its repair named on a "Repaired: " progress line, gets
// exactly the expected pages, one image each, and the model page still shows the red line.
TEST_P(Repairs, DrawingConvertsWithItsEntitiesAndTheRepairCounted) {
  const RepairCase& c = GetParam();
  TempTree tree;
  tree.folder("out");
  tree.file("r.dxf", c.dxf);
  // The progress lines are sent to this file and read back once the run ends; the working folder
  // is the temporary tree.
  const std::string log = tree.path("progress.txt");
  RunOptions options;
  options.folder = tree.path();
  options.output = log;
  EXPECT_EQ(runConverter({"-i", tree.path("r.dxf"), "-l", "all", "-o", tree.path("out")}, options),
            1);
  std::ifstream in(log);
  std::stringstream progress;
  progress << in.rdbuf();
  EXPECT_NE(progress.str().find(std::string("Repaired: ") + c.repair), std::string::npos)
      << progress.str();
  // ASSERT, not EXPECT, because the loop below reads these files and would fail confusingly if the
  // set differed.
  ASSERT_EQ(filesIn(tree.path("out")), c.pages);
  for (const std::string& f : c.pages) {
    const auto pages = readTiff(tree.path("out/" + f));
    ASSERT_EQ(pages.size(), 1u) << f;
    // Only the model page is checked for red, because the line lies in model space, which the
    // model page centres on.
    if (f == "r_Model.tif") {
      EXPECT_TRUE(redAtCentre(pages[0])) << "the red line is not drawn";
    }
  }
}

// Each test is named after its case, so names must stay unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, Repairs, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RepairCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
