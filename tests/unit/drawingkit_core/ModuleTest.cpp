// Module table look-up, the dynamic linker and the kit's start and stop.
#include <gtest/gtest.h>

#include "drawingkit/core/ExSystemServices.h"
#include "drawingkit/core/KitModules.h"
#include "drawingkit/core/OdRxModule.h"

namespace {

// Counters that CountingModule bumps in initApp and uninitApp. KitStarted resets them after
// initKit, so they count only the loads and unloads made by each test.
int g_inits = 0;
int g_uninits = 0;

class CountingModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(CountingModule, OdRxModule, L"CountingModule")
 public:
  void initApp() override { ++g_inits; }
  void uninitApp() override { ++g_uninits; }
};
class OtherModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(OtherModule, OdRxModule, L"OtherModule")
};

// Look-up stops at the {nullptr, nullptr} row, so AfterEnd.drx can never be found. The second
// First.drx row is never chosen, because the first match wins.
const OdStaticModuleDesc kTable[] = {
    {L"First.drx", &OdRxStaticModule<CountingModule>::createModule},
    {L"Plain", &OdRxStaticModule<CountingModule>::createModule},
    {L"Graphics.gs", &OdRxStaticModule<CountingModule>::createModule},
    {L"First.drx", &OdRxStaticModule<OtherModule>::createModule},  // shadowed by row 1
    {nullptr, nullptr},
    {L"AfterEnd.drx", &OdRxStaticModule<OtherModule>::createModule},
};

// A request matches a row when it equals the row name or the row name plus ".drx". The comparison
// is case-sensitive, and a request is never shortened to match.
TEST(StaticModuleTable, LookUpRules) {
  struct Case {
    const wchar_t* request;
    int row;  // -1: no row
  };
  const Case cases[] = {
      {L"First.drx", 0},  // its own name; the first matching row wins
      {L"Plain.drx", 1},  // a name plus ".drx"
      {L"Plain", 1},      // the name itself
      {L"Graphics.gs", 2},
      {L"Graphics.gs.drx", 2},  // a name plus ".drx", whatever the name ends in
      {L"graphics.gs", -1},     // letter case matters
      {L"Graphics", -1},        // a suffix is never dropped
      {L"Plain.DRX", -1},
      {L"First", -1},
      {L"AfterEnd.drx", -1},  // rows after the end row do not exist
      {L"", -1},
  };
  for (const auto& c : cases) {
    const OdStaticModuleDesc* row = findStaticModule(kTable, OdString(c.request));
    if (c.row < 0)
      EXPECT_EQ(row, nullptr) << OdString(c.request).toUtf8();
    else
      EXPECT_EQ(row, &kTable[c.row]) << OdString(c.request).toUtf8();
  }
  // A null table finds nothing instead of failing.
  EXPECT_EQ(findStaticModule(nullptr, OdString(L"First.drx")), nullptr);
}

// kTable is registered before the kit starts so the linker can load from it. TearDown undoes the
// two steps in reverse order.
class KitStarted : public ::testing::Test {
 protected:
  void SetUp() override {
    registerStaticModules(kTable);
    initKit(&m_services);
    g_inits = g_uninits = 0;
  }
  void TearDown() override {
    uninitKit();
    registerStaticModules(nullptr);
  }
  OdStaticRxObject<ExSystemServices> m_services;
};

// Starting the kit records the given services and loads the database module. A second initKit
// while the kit is started throws eAlreadyInitialized.
TEST_F(KitStarted, ServicesAndTheDatabaseModule) {
  EXPECT_TRUE(isKitInitialized());
  EXPECT_EQ(kitSystemServices(), &m_services);
  EXPECT_EQ(m_services.systemCodePage(), CP_UNDEFINED);
  EXPECT_EQ(m_services.moduleFileSuffix(), L".drx");
  OdRxDynamicLinkerPtr linker = rxDynamicLinker();
  EXPECT_TRUE(linker->isModuleLoaded(OdString(L"DD_Db.dll")));
  OdRxModulePtr db = linker->moduleByName(OdString(L"DD_Db.dll"));
  EXPECT_TRUE(db->isKindOf(OdDbKitModule::desc()));
  try {
    initKit(&m_services);
    FAIL() << "a second start was accepted";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eAlreadyInitialized);
  }
}

// moduleByAppName appends the ".drx" suffix, so "Plain" loads row 1 under the name Plain.drx.
// Asking again by file name returns the same object, and initApp has run only once.
TEST_F(KitStarted, ModulesLoadOnceAndCarryTheRequestedName) {
  OdRxDynamicLinkerPtr linker = rxDynamicLinker();
  OdRxModulePtr a = linker->moduleByAppName(OdString(L"Plain"));
  ASSERT_FALSE(a.isNull());
  EXPECT_EQ(a->moduleName(), L"Plain.drx");
  EXPECT_TRUE(a->isKindOf(CountingModule::desc()));
  OdRxModulePtr again = linker->moduleByName(OdString(L"Plain.drx"));
  EXPECT_EQ(again.get(), a.get());
  EXPECT_EQ(g_inits, 1);

  OdRxModulePtr first = linker->moduleByName(OdString(L"First.drx"));
  EXPECT_TRUE(first->isKindOf(CountingModule::desc()));  // row 1, not the later row
}

// With the silent flag set, a missing module gives a null pointer. Without it, the lookup throws
// OdError_FileNotFound carrying the requested name. "Graphics" fails because the ".gs" suffix is
// never dropped. None of these lookups loads anything, so only the database module stays loaded.
TEST_F(KitStarted, MissingModulesSilentAndNotSilent) {
  OdRxDynamicLinkerPtr linker = rxDynamicLinker();
  EXPECT_TRUE(linker->moduleByName(OdString(L"graphics.gs"), true).isNull());
  EXPECT_TRUE(linker->moduleByAppName(OdString(L"Graphics"), true).isNull());
  try {
    linker->moduleByName(OdString(L"Graphics"));
    FAIL() << "a missing module was found";
  } catch (const OdError_FileNotFound& e) {
    EXPECT_EQ(e.fileName(), L"Graphics");
  }
  EXPECT_THROW(linker->moduleByAppName(OdString(L"Nothing")), OdError_FileNotFound);
  EXPECT_EQ(linker->numLoadedModules(), 1u);  // only the database module
}

// Release is refused while a caller still holds a reference, and uninitApp is not called. After
// the holder drops it, release unloads the module and calls uninitApp once. A third release
// returns false because nothing is loaded under that name.
TEST_F(KitStarted, ReleaseDeclinedWhileReferenced) {
  OdRxDynamicLinkerPtr linker = rxDynamicLinker();
  OdRxModulePtr held = linker->moduleByName(OdString(L"Graphics.gs"));
  EXPECT_FALSE(linker->releaseModuleByName(OdString(L"Graphics.gs")));
  EXPECT_TRUE(linker->isModuleLoaded(OdString(L"Graphics.gs")));
  EXPECT_EQ(g_uninits, 0);
  held = nullptr;
  EXPECT_TRUE(linker->releaseModuleByName(OdString(L"Graphics.gs")));
  EXPECT_FALSE(linker->isModuleLoaded(OdString(L"Graphics.gs")));
  EXPECT_EQ(g_uninits, 1);
  EXPECT_FALSE(linker->releaseModuleByName(OdString(L"Graphics.gs")));
}

// Stopping the kit unloads both modules this test loaded, calling uninitApp for each. The restart
// leaves the fixture in the started state that TearDown expects.
TEST_F(KitStarted, StopUnloadsEveryModule) {
  rxDynamicLinker()->moduleByName(OdString(L"Graphics.gs"));
  rxDynamicLinker()->moduleByName(OdString(L"Plain"));
  uninitKit();
  EXPECT_EQ(g_uninits, 2);
  EXPECT_FALSE(isKitInitialized());
  initKit(&m_services);  // for TearDown
}

// The unary + turns each capture-free lambda into a plain function pointer, so both can share one
// initializer list. Every call must throw eNotInitializedYet before the kit is started.
TEST(KitStopped, OperationsNeedAStartedKit) {
  ASSERT_FALSE(isKitInitialized());
  for (auto op : {+[] { kitSystemServices(); }, +[] { rxDynamicLinker(); }}) {
    try {
      op();
      FAIL() << "worked without a started kit";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), eNotInitializedYet);
      EXPECT_STREQ(e.what(), "Not initialized yet");
    }
  }
  // Starting with no services is refused, and uninitKit on a stopped kit is a no-op.
  EXPECT_THROW(initKit(nullptr), OdError);
  uninitKit();  // stopping a stopped kit does nothing
  EXPECT_FALSE(isKitInitialized());
}

// Renaming row 0 after registration changes what the lookup finds, so only the table's address is
// stored.
TEST(KitStopped, RegistrationKeepsTheTableAddress) {
  // The table is not copied: a row changed after registration is seen by the look-up.
  static OdStaticModuleDesc table[] = {
      {L"Before.drx", &OdRxStaticModule<OtherModule>::createModule},
      {nullptr, nullptr},
  };
  registerStaticModules(table);
  EXPECT_EQ(registeredStaticModules(), table);
  OdStaticRxObject<ExSystemServices> services;
  table[0].name = L"After.drx";
  EXPECT_TRUE(services.loadModuleByFileName(OdString(L"Before.drx"), true).isNull());
  EXPECT_FALSE(services.loadModuleByFileName(OdString(L"After.drx"), true).isNull());
  // Registering again replaces the address, and registering nullptr leaves no table to search.
  registerStaticModules(kTable);  // a later call replaces the address
  EXPECT_EQ(registeredStaticModules(), kTable);
  registerStaticModules(nullptr);
  EXPECT_TRUE(services.loadModuleByFileName(OdString(L"First.drx"), true).isNull());
}

}  // namespace
