// The kit's module classes that the module table names. The module kinds below and the
// modules after them carry no work of their own: the kit reads and draws drawings without
// them (no ACIS modelling, no dimension recomputation, no field evaluation, no SVG, GDI,
// DirectX or plain-bitmap output), so they exist only so that a request for them is
// answered with a module, as the host's module table promises.
#pragma once

#include "drawingkit/core/OdGsModule.h"
#include "drawingkit/core/OdRxModule.h"

// Module kinds.
class OdRxRasterServices : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdRxRasterServices, OdRxModule, L"OdRxRasterServices")
};
class OdPsPlotStyleServices : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdPsPlotStyleServices, OdRxModule, L"OdPsPlotStyleServices")
};
class OdRasterProcessingServices : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdRasterProcessingServices, OdRxModule, L"OdRasterProcessingServices")
};
class OdAveModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdAveModule, OdRxModule, L"OdAveModule")
};
class OdBagFilerModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdBagFilerModule, OdRxModule, L"OdBagFilerModule")
};

// Modules.
class AutoSurfServicesModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(AutoSurfServicesModule, OdRxModule, L"AutoSurfServicesModule")
};
class DbCommandsModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(DbCommandsModule, OdRxModule, L"DbCommandsModule")
};
class WinGDIModule : public OdGsModule {
  ODRX_INLINE_MEMBERS(WinGDIModule, OdGsModule, L"WinGDIModule")
};
class WinDirectXModule : public OdGsModule {
  ODRX_INLINE_MEMBERS(WinDirectXModule, OdGsModule, L"WinDirectXModule")
};
class ModelerModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(ModelerModule, OdRxModule, L"ModelerModule")
};
class SvgExportModule : public OdGsModule {
  ODRX_INLINE_MEMBERS(SvgExportModule, OdGsModule, L"SvgExportModule")
};
class OdPlotSettingsValidatorModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdPlotSettingsValidatorModule, OdRxModule, L"OdPlotSettingsValidatorModule")
};
class OdPsPlotStyleServicesImpl : public OdPsPlotStyleServices {
  ODRX_INLINE_MEMBERS(OdPsPlotStyleServicesImpl, OdPsPlotStyleServices,
                      L"OdPsPlotStyleServicesImpl")
};
class OdRasterProcessingServicesImpl : public OdRasterProcessingServices {
  ODRX_INLINE_MEMBERS(OdRasterProcessingServicesImpl, OdRasterProcessingServices,
                      L"OdRasterProcessingServicesImpl")
};
class OdRecomputeDimBlockModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdRecomputeDimBlockModule, OdRxModule, L"OdRecomputeDimBlockModule")
};
class OdAveModuleImpl : public OdAveModule {
  ODRX_INLINE_MEMBERS(OdAveModuleImpl, OdAveModule, L"OdAveModuleImpl")
};
class OdBagFilerModuleImpl : public OdBagFilerModule {
  ODRX_INLINE_MEMBERS(OdBagFilerModuleImpl, OdBagFilerModule, L"OdBagFilerModuleImpl")
};
class ExFieldEvaluatorModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(ExFieldEvaluatorModule, OdRxModule, L"ExFieldEvaluatorModule")
};
class DD_IdModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(DD_IdModule, OdRxModule, L"DD_IdModule")
};
class BitmapModule : public OdGsModule {
  ODRX_INLINE_MEMBERS(BitmapModule, OdGsModule, L"BitmapModule")
};

// The kit's own database module, registered by initKit as "DD_Db.dll".
class OdDbKitModule : public OdRxModule {
  ODRX_INLINE_MEMBERS(OdDbKitModule, OdRxModule, L"OdDbKitModule")
};
