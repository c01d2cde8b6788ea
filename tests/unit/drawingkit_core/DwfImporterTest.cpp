// newDwfImporter: the import module found by application name, asked for an importer.
#include <gtest/gtest.h>

#include "drawingkit/core/ExSystemServices.h"
#include "drawingkit/core/KitModules.h"
#include "drawingkit/core/OdDwfImport.h"

namespace {

// An importer that succeeds at once and keeps one property dictionary, so every call returns the
// same object.
class TestImporter : public OdDwfImport {
  ODRX_INLINE_MEMBERS(TestImporter, OdDwfImport, L"TestImporter")
 public:
  OdRxDictionaryPtr importerProperties() override { return m_props; }
  ImportResult runImport() override { return success; }

 private:
  OdRxDictionaryPtr m_props = newPropertyDictionary();
};

// A module whose createImporter makes a TestImporter, standing in for the import module under its
// file name.
class TestImportModule : public OdDwfImportModule {
  ODRX_INLINE_MEMBERS(TestImportModule, OdDwfImportModule, L"TestImportModule")
 public:
  OdDwfImportPtr createImporter() override { return OdRxObjectImpl<TestImporter>::createObject(); }
};

// Each table ends with a null entry; the entries give the module file name and the function that
// creates the module.
const OdStaticModuleDesc kWithImporter[] = {
    {L"DD_Dwf7Import.drx", &OdRxStaticModule<TestImportModule>::createModule}, {nullptr, nullptr}};
// The import module's file name, registered with a module of another class.
const OdStaticModuleDesc kWrongClass[] = {
    {L"DD_Dwf7Import.drx", &OdRxStaticModule<OdAveModuleImpl>::createModule}, {nullptr, nullptr}};
const OdStaticModuleDesc kEmpty[] = {{nullptr, nullptr}};

// start registers the module table before initKit, and TearDown undoes the two steps in reverse,
// so each test sees only its own table.
class DwfImporter : public ::testing::Test {
 protected:
  void start(const OdStaticModuleDesc* table) {
    registerStaticModules(table);
    initKit(&m_services);
  }
  void TearDown() override {
    uninitKit();
    registerStaticModules(nullptr);
  }
  OdStaticRxObject<ExSystemServices> m_services;
};

TEST_F(DwfImporter, ModuleMakesTheImporterAndStaysLoaded) {
  start(kWithImporter);
  OdDwfImportPtr importer = newDwfImporter();
  ASSERT_FALSE(importer.isNull());
  EXPECT_TRUE(importer->isKindOf(TestImporter::desc()));
  // Both calls must return one dictionary, the one the importer holds.
  EXPECT_EQ(importer->importerProperties().get(), importer->importerProperties().get());
  OdRxDynamicLinkerPtr linker = rxDynamicLinker();
  ASSERT_TRUE(linker->isModuleLoaded(OdString(L"DD_Dwf7Import.drx")));
  // The module reference was dropped: only the linker holds the module, so it may go.
  EXPECT_TRUE(linker->releaseModuleByName(OdString(L"DD_Dwf7Import.drx")));
}

TEST_F(DwfImporter, MissingModuleGivesNoImporter) {
  start(kEmpty);
  // With no module under the import module's name, newDwfImporter returns null instead of
  // throwing.
  EXPECT_TRUE(newDwfImporter().isNull());
}

TEST_F(DwfImporter, ModuleOfAnotherClassIsRefused) {
  start(kWrongClass);
  // A module found under the name but of the wrong class throws OdError_NotThatKindOfClass.
  EXPECT_THROW(newDwfImporter(), OdError_NotThatKindOfClass);
}

TEST_F(DwfImporter, ImportModuleWithoutImporterSaysSo) {
  static const OdStaticModuleDesc plain[] = {
      {L"DD_Dwf7Import.drx", &OdRxStaticModule<OdDwfImportModule>::createModule},
      {nullptr, nullptr}};
  start(plain);
  try {
    // The base import module makes no importer, so the call must throw with eNotImplementedYet.
    newDwfImporter();
    FAIL() << "an importer was made";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eNotImplementedYet);
  }
}

}  // namespace
