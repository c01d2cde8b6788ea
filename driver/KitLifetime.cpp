#include "driver/KitLifetime.h"

#include <clocale>

#include "drawingkit/core/KitModules.h"
#include "drawingkit/dwf/Dwf7ImportModule.h"
#include "drawingkit/render/ExRasterModule.h"
#include "drawingkit/render/WinOpenGLModule.h"
#include "driver/PictureDecoder.h"

const OdStaticModuleDesc staticModules[] = {
    {L"AutoSurfServices.drx", &OdRxStaticModule<AutoSurfServicesModule>::createModule},
    {L"DbCommands.drx", &OdRxStaticModule<DbCommandsModule>::createModule},
    {L"WinGDI.gs", &OdRxStaticModule<WinGDIModule>::createModule},
    {L"WinDirectX.gs", &OdRxStaticModule<WinDirectXModule>::createModule},
    {L"RxRasterServices.drx", &OdRxStaticModule<ExRasterModule>::createModule},
    {L"ModelerGeometry.drx", &OdRxStaticModule<ModelerModule>::createModule},
    {L"DD_SvgExport.drx", &OdRxStaticModule<SvgExportModule>::createModule},
    {L"PlotSettingsValidator.drx", &OdRxStaticModule<OdPlotSettingsValidatorModule>::createModule},
    {L"PlotStyleServices", &OdRxStaticModule<OdPsPlotStyleServicesImpl>::createModule},
    {L"RasterProcessor.drx", &OdRxStaticModule<OdRasterProcessingServicesImpl>::createModule},
    {L"RecomputeDimBlock.drx", &OdRxStaticModule<OdRecomputeDimBlockModule>::createModule},
    {L"DD_Ave.drx", &OdRxStaticModule<OdAveModuleImpl>::createModule},
    {L"OdBagFiler.drx", &OdRxStaticModule<OdBagFilerModuleImpl>::createModule},
    {L"ExFieldEvaluator.drx", &OdRxStaticModule<ExFieldEvaluatorModule>::createModule},
    {L"AcIdViewObj.drx", &OdRxStaticModule<DD_IdModule>::createModule},
    {L"WinOpenGL.gs", &OdRxStaticModule<WinOpenGLModule>::createModule},
    {L"WinBitmap.gs", &OdRxStaticModule<BitmapModule>::createModule},
    {L"DD_Dwf7Import.drx", &OdRxStaticModule<Dwf7ImportModule>::createModule},
    {nullptr, nullptr},
};

void startDrawingKit(OdStaticRxObject<ConverterServices>& services) {
  // Character classes, case conversion and the 8-bit code page follow the user's locale;
  // numbers keep the "C" conventions so that drawings' numbers read and write with '.'.
  // A locale that cannot be set leaves that category as it was.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::setlocale(LC_TIME, "");
  registerStaticModules(staticModules);
  // The drawing kit's raster services read pictures through the image kit.
  ExRasterModule::setPictureDecoder(&decodePictureFile);
  ExRasterModule::setPictureBytesDecoder(&decodePictureBytes);
  initKit(static_cast<ExSystemServices*>(&services));
}

void stopDrawingKit() { uninitKit(); }
