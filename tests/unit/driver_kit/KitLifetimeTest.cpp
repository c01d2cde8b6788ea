// The converter's services object, its module table and the kit's start and stop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <string>

#include "drawingkit/core/KitModules.h"
#include "drawingkit/dwf/Dwf7ImportModule.h"
#include "drawingkit/render/ExRasterModule.h"
#include "drawingkit/render/WinOpenGLModule.h"
#include "driver/KitLifetime.h"
#include "unit/drawingkit_core/KitTestSupport.h"

namespace {

// Sets (or with nullptr unsets) an environment variable for the object's life.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (m_had)
      ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

TEST(StaticModules, RowsInOrderWithTheirClasses) {
  struct Row {
    const wchar_t* name;
    OdRxClass* cls;
    OdRxClass* kind;
  };
  const Row rows[] = {
      {L"AutoSurfServices.drx", AutoSurfServicesModule::desc(), OdRxModule::desc()},
      {L"DbCommands.drx", DbCommandsModule::desc(), OdRxModule::desc()},
      {L"WinGDI.gs", WinGDIModule::desc(), OdGsModule::desc()},
      {L"WinDirectX.gs", WinDirectXModule::desc(), OdGsModule::desc()},
      {L"RxRasterServices.drx", ExRasterModule::desc(), OdRxRasterServices::desc()},
      {L"ModelerGeometry.drx", ModelerModule::desc(), OdRxModule::desc()},
      {L"DD_SvgExport.drx", SvgExportModule::desc(), OdGsModule::desc()},
      {L"PlotSettingsValidator.drx", OdPlotSettingsValidatorModule::desc(), OdRxModule::desc()},
      {L"PlotStyleServices", OdPsPlotStyleServicesImpl::desc(), OdPsPlotStyleServices::desc()},
      {L"RasterProcessor.drx", OdRasterProcessingServicesImpl::desc(),
       OdRasterProcessingServices::desc()},
      {L"RecomputeDimBlock.drx", OdRecomputeDimBlockModule::desc(), OdRxModule::desc()},
      {L"DD_Ave.drx", OdAveModuleImpl::desc(), OdAveModule::desc()},
      {L"OdBagFiler.drx", OdBagFilerModuleImpl::desc(), OdBagFilerModule::desc()},
      {L"ExFieldEvaluator.drx", ExFieldEvaluatorModule::desc(), OdRxModule::desc()},
      {L"AcIdViewObj.drx", DD_IdModule::desc(), OdRxModule::desc()},
      {L"WinOpenGL.gs", WinOpenGLModule::desc(), OdGsModule::desc()},
      {L"WinBitmap.gs", BitmapModule::desc(), OdGsModule::desc()},
      {L"DD_Dwf7Import.drx", Dwf7ImportModule::desc(), OdDwfImportModule::desc()},
  };
  std::size_t n = 0;
  for (const Row& row : rows) {
    const OdStaticModuleDesc& entry = staticModules[n++];
    ASSERT_NE(entry.name, nullptr);
    EXPECT_EQ(std::wstring(entry.name), row.name);
    // The entry makes a new module of the row's class, carrying the requested name.
    OdRxModulePtr module(entry.entry(OdString(row.name)), kOdRxObjAttach);
    EXPECT_EQ(classOfObject(module.get()), row.cls) << OdString(row.name).toUtf8();
    EXPECT_TRUE(module->isKindOf(row.kind)) << OdString(row.name).toUtf8();
    EXPECT_EQ(module->moduleName(), row.name);
    EXPECT_EQ(module->numRefs(), 1);
  }
  EXPECT_EQ(staticModules[n].name, nullptr);
  EXPECT_EQ(n, 18u);
}

class KitRunning : public ::testing::Test {
 protected:
  void SetUp() override { startDrawingKit(m_services); }
  void TearDown() override {
    stopDrawingKit();
    std::setlocale(LC_ALL, "C");
  }
  OdStaticRxObject<ConverterServices> m_services;
};

TEST_F(KitRunning, ModulesComeFromTheTable) {
  OdRxDynamicLinkerPtr linker = rxDynamicLinker();
  OdRxModulePtr gs = linker->moduleByName(OdString(L"WinOpenGL.gs"));
  EXPECT_TRUE(gs->isKindOf(WinOpenGLModule::desc()));
  OdGsModulePtr asGraphics = gs;
  EXPECT_FALSE(asGraphics.isNull());

  OdRxModulePtr ps = linker->moduleByAppName(OdString(L"PlotStyleServices"));
  EXPECT_TRUE(ps->isKindOf(OdPsPlotStyleServicesImpl::desc()));
  EXPECT_EQ(ps->moduleName(), L"PlotStyleServices.drx");

  OdRxModulePtr dwf = linker->moduleByAppName(kitStringFromNarrow("DD_Dwf7Import"), true);
  EXPECT_TRUE(dwf->isKindOf(Dwf7ImportModule::desc()));

  struct Miss {
    const wchar_t* name;
  };
  for (const Miss& m :
       {Miss{L"winopengl.gs"}, Miss{L"WinOpenGL"}, Miss{L"WINOPENGL.GS"}, Miss{L"DD_Dwf7Import"}}) {
    EXPECT_TRUE(linker->moduleByName(OdString(m.name), true).isNull()) << OdString(m.name).toUtf8();
    EXPECT_THROW(linker->moduleByName(OdString(m.name)), OdError_FileNotFound);
  }
  // Unloading is declined while a reference is held, so the module stays for the next page.
  EXPECT_FALSE(linker->releaseModuleByName(OdString(L"WinOpenGL.gs")));
  EXPECT_EQ(linker->moduleByName(OdString(L"WinOpenGL.gs")).get(), gs.get());
}

TEST_F(KitRunning, ServicesObjectOffersThreeFaces) {
  OdRxSystemServices* sys = kitSystemServices();
  EXPECT_EQ(sys, static_cast<ExSystemServices*>(&m_services));
  // From the system-services face the kit reaches the host services and the meter.
  OdSmartPtr<ExHostAppServices> host = sys;
  EXPECT_EQ(host.get(), static_cast<ExHostAppServices*>(&m_services));
  EXPECT_EQ(host->progressMeter(), static_cast<OdDbHostAppProgressMeter*>(&m_services));
  EXPECT_EQ(sys->systemCodePage(), CP_UNDEFINED);
  EXPECT_EQ(sys->moduleFileSuffix(), L".drx");
  // The kit's references neither extend nor end the object's life.
  host = nullptr;
  EXPECT_EQ(m_services.numRefs(), 1);
}

TEST(KitStartStop, RepeatedWithFreshServicesObjects) {
  for (int run = 0; run < 3; ++run) {
    OdStaticRxObject<ConverterServices> services;
    startDrawingKit(services);
    EXPECT_EQ(kitSystemServices(), static_cast<ExSystemServices*>(&services)) << run;
    EXPECT_EQ(registeredStaticModules(), staticModules);
    OdRxModulePtr gs = rxDynamicLinker()->moduleByName(OdString(L"WinOpenGL.gs"));
    EXPECT_FALSE(gs.isNull());
    gs = nullptr;
    stopDrawingKit();
    EXPECT_FALSE(isKitInitialized());
    EXPECT_THROW(kitSystemServices(), OdError);
    try {
      rxDynamicLinker();
      FAIL() << "linker available after the stop";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), eNotInitializedYet);
    }
  }
  std::setlocale(LC_ALL, "C");
}

TEST(KitStartStop, LocaleIsTheUsersWithCNumbers) {
  std::string latin1 = kittest::latin1Locale();
  if (latin1.empty()) GTEST_SKIP() << "no German locale could be generated (localedef)";
  // The user's default comes from the environment: LANG alone, nothing overriding it.
  EnvVar lcAll("LC_ALL", nullptr), lcCtype("LC_CTYPE", nullptr), lcNumeric("LC_NUMERIC", nullptr),
      lcTime("LC_TIME", nullptr), lcMonetary("LC_MONETARY", nullptr), lang("LANG", latin1.c_str());

  {
    OdStaticRxObject<ConverterServices> services;
    startDrawingKit(services);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)), latin1);
    EXPECT_EQ(std::string(std::setlocale(LC_TIME, nullptr)), latin1);
    // Numbers keep '.', while the user's conventions hold elsewhere (German: ',').
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
    EXPECT_EQ(std::strtod("2.5", nullptr), 2.5);
    EXPECT_STREQ(std::localeconv()->mon_decimal_point, ",");
    // Character classes and case follow the user's code page: a-umlaut in Latin-1.
    // (The argument is volatile: the compiler would fold a constant one as in "C".)
    volatile int aUmlaut = 0xE4;
    EXPECT_EQ(std::toupper(aUmlaut), 0xC4);
    EXPECT_TRUE(std::isalpha(aUmlaut));
    // The system code page stays UTF-8 under the user's Latin-1 locale: 8-bit paths
    // reach the kit as UTF-8, and a byte that is not UTF-8 comes back as it was.
    EXPECT_EQ(kitStringFromNarrow("caf\xC3\xA9.dwg").wide(), L"caf\u00E9.dwg");
    EXPECT_EQ(kitStringNarrow(OdString(L"caf\u00E9 \u20AC")), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(kitStringNarrow(kitStringFromNarrow("caf\xE9.dwg")), "caf\xE9.dwg");
    stopDrawingKit();
  }

  std::setlocale(LC_ALL, "C");
}

}  // namespace
