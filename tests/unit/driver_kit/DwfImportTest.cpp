// importDwf: the import module found through the module table, its importer given the
// eight properties in order, each through the property dictionary fetched anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawingkit/core/ExSystemServices.h"
#include "drawingkit/core/OdDwfImport.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "driver/ConversionSettings.h"
#include "driver/DwfImport.h"

namespace {

// What one recording importer saw: each set with its name and value, how many times the
// dictionary was fetched, and whether the import ran.
struct Recording {
  // One property set, recorded with its name and the object it was given.
  struct Set {
    std::wstring name;
    OdRxObjectPtr value;
  };
  std::vector<Set> sets;
  // Counts calls to importerProperties, one for each fetch of the dictionary.
  int dictionaryFetches = 0;
  int imports = 0;
  // Makes runImport throw a file exception instead of returning.
  bool throwOnImport = false;
};
// Global, because the importer objects are created inside the kit and the setter lambdas can reach
// only globals.
Recording g_rec;

// A dictionary that records every set (a served property keeps nothing of its own).
class RecordingImporter : public OdDwfImport {
  ODRX_INLINE_MEMBERS(RecordingImporter, OdDwfImport, L"RecordingImporter")
 public:
  // Each call counts itself and builds a new dictionary, so the fetch count equals the number of
  // times importDwf asked for the properties.
  OdRxDictionaryPtr importerProperties() override {
    ++g_rec.dictionaryFetches;
    OdRxDictionaryPtr d = newPropertyDictionary();
    for (const wchar_t* name : {L"Database", L"DwfPath", L"Password", L"PaperWidth", L"PaperHeight",
                                L"PreserveColorIndices", L"LayoutNumber", L"ImportW3d"}) {
      const std::wstring n = name;
      // No getter is given. The setter captures the property name by value and appends the name
      // and the value to g_rec.sets, so the vector keeps the order of the calls.
      d->addProperty(OdString(name), nullptr, [n](const OdRxObjectPtr& v) {
        g_rec.sets.push_back({n, v});
      });
    }
    return d;
  }
  ImportResult runImport() override {
    ++g_rec.imports;
    // The file exception that ErrorsOfTheImportPassThrough expects importDwf to pass through.
    if (g_rec.throwOnImport) throw OdError_FileException(eCantOpenFile, OdString(L"x.dwf"));
    return fail;  // a failure result is not looked at
  }
};

class RecordingModule : public OdDwfImportModule {
  ODRX_INLINE_MEMBERS(RecordingModule, OdDwfImportModule, L"RecordingModule")
 public:
  OdDwfImportPtr createImporter() override {
    return OdRxObjectImpl<RecordingImporter>::createObject();
  }
};

// Static module table that maps the Dwf import module's file name to the recording module; the
// null pair ends it. kNoModule holds only the terminator, so no import module is found.
const OdStaticModuleDesc kRecording[] = {
    {L"DD_Dwf7Import.drx", &OdRxStaticModule<RecordingModule>::createModule}, {nullptr, nullptr}};
const OdStaticModuleDesc kNoModule[] = {{nullptr, nullptr}};

class ImportDwf : public ::testing::Test {
 protected:
  // Clears the recording and registers the table before initKit, so the kit starts with this
  // table.
  void start(const OdStaticModuleDesc* table) {
    g_rec = Recording{};
    registerStaticModules(table);
    initKit(&m_services);
  }
  // Undoes start in reverse order: the kit stops first, then the table registration is cleared,
  // then the recording is emptied.
  void TearDown() override {
    uninitKit();
    registerStaticModules(nullptr);
    g_rec = Recording{};
  }
  OdStaticRxObject<ExSystemServices> m_services;
};

TEST_F(ImportDwf, EightPropertiesInOrderWithTheirTypesAndValues) {
  struct Case {
    int width, height;
    double paperWidth, paperHeight;
  };
  // The two sizes show that PaperWidth and PaperHeight follow g_settings.width and height, passed
  // as doubles.
  for (const Case c : {Case{800, 600, 800.0, 600.0}, Case{1000, 750, 1000.0, 750.0}}) {
    start(kRecording);
    g_settings.width = c.width;
    g_settings.height = c.height;
    OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
    EXPECT_EQ(importDwf(db.get(), "/in/plan \xC3\xA9.dwf"), 0);

    ASSERT_EQ(g_rec.sets.size(), 8u);
    // Eight fetches for eight sets: the dictionary is fetched again before each property.
    EXPECT_EQ(g_rec.dictionaryFetches, 8);
    EXPECT_EQ(g_rec.imports, 1);
    const std::vector<std::wstring> order = {L"Database",     L"DwfPath",
                                             L"Password",     L"PaperWidth",
                                             L"PaperHeight",  L"PreserveColorIndices",
                                             L"LayoutNumber", L"ImportW3d"};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(g_rec.sets[i].name, order[i]) << i;

    // The database itself, not wrapped in a value object.
    EXPECT_EQ(g_rec.sets[0].value.get(), static_cast<OdRxObject*>(db.get()));
    auto var = [](const Recording::Set& s) {
      OdRxVariantPtr v = OdRxVariant::cast(s.value.get());
      EXPECT_FALSE(v.isNull()) << std::string(s.name.begin(), s.name.end());
      return v;
    };
    OdRxVariantPtr path = var(g_rec.sets[1]);
    ASSERT_EQ(path->type(), OdRxVariant::kString);
    // The 8-bit path as a kit string under the system code page's id.
    EXPECT_TRUE(path->variantGetString() ==
                kitStringFromNarrow("/in/plan \xC3\xA9.dwf", CP_THREAD_ANSI));
    // Only the ASCII prefix is compared as UTF-8; the line above checks the whole conversion.
    EXPECT_EQ(path->variantGetString().toUtf8().substr(0, 9), "/in/plan ");
    OdRxVariantPtr password = var(g_rec.sets[2]);
    ASSERT_EQ(password->type(), OdRxVariant::kString);
    EXPECT_TRUE(password->variantGetString().isEmpty());
    for (int i : {3, 4}) {
      OdRxVariantPtr v = var(g_rec.sets[i]);
      ASSERT_EQ(v->type(), OdRxVariant::kDouble);
      EXPECT_EQ(v->variantGetDouble(), i == 3 ? c.paperWidth : c.paperHeight);
    }
    for (int i : {5, 7}) {
      OdRxVariantPtr v = var(g_rec.sets[i]);
      ASSERT_EQ(v->type(), OdRxVariant::kBool);
      EXPECT_TRUE(v->variantGetBool());
    }
    OdRxVariantPtr layout = var(g_rec.sets[6]);
    ASSERT_EQ(layout->type(), OdRxVariant::kInt32);
    // LayoutNumber is passed as -1 with either page size.
    EXPECT_EQ(layout->variantGetInt32(), -1);
    // The case ends with its own TearDown so that the next start begins with the kit stopped.
    g_rec.sets.clear();
    TearDown();
  }
}

// With no import module in the table, the error comes before the dictionary is fetched or any
// property is set.
TEST_F(ImportDwf, MissingModuleRaisesFileNotFoundBeforeAnyProperty) {
  start(kNoModule);
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  EXPECT_THROW(importDwf(db.get(), "/in/plan.dwf"), OdError_FileNotFound);
  EXPECT_TRUE(g_rec.sets.empty());
  EXPECT_EQ(g_rec.imports, 0);
}

TEST_F(ImportDwf, ErrorsOfTheImportPassThrough) {
  start(kRecording);
  g_rec.throwOnImport = true;
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  EXPECT_THROW(importDwf(db.get(), "/in/plan.dwf"), OdError_FileException);
  // All eight properties are set before runImport throws.
  EXPECT_EQ(g_rec.sets.size(), 8u);
}

}  // namespace
