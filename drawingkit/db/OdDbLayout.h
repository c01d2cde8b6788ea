#pragma once
// Layouts and their plot settings.

#include <string>
#include <vector>

#include "drawingkit/db/DbEntities.h"
#include "drawingkit/db/OdDbObject.h"

class OdDbPlotSettings : public OdDbObject {
  ODRX_DECLARE_MEMBERS(OdDbPlotSettings);

 public:
  enum PlotPaperUnits { kInches = 0, kMillimeters = 1, kPixels = 2 };
  enum PlotRotation { k0degrees = 0, k90degrees = 1, k180degrees = 2, k270degrees = 3 };
  enum PlotType { kDisplay = 0, kExtents = 1, kLimits = 2, kView = 3, kWindow = 4, kLayout = 5 };

  std::string plotSettingsName;       // 1: page setup name
  std::string plotConfigurationName;  // 2: printer or plotter
  std::string canonicalMediaName;     // 4: paper size name
  std::string plotViewName;           // 6
  std::string currentStyleSheet;      // 7
  // Margins and paper size in millimetres, as the file stores them (paper in portrait
  // or landscape as the media lists it; plotRotation turns it). A paper size of 0 x 0
  // means the drawing gives no sheet (the paper layout made for a file without
  // layouts): the paper space's limits or extents stand for it.
  double leftMargin = 7.5, bottomMargin = 20.0, rightMargin = 7.5, topMargin = 20.0;
  double paperWidth = 297.0, paperHeight = 210.0;  // 44, 45
  OdGePoint2d plotOrigin;                          // 46, 47
  OdGePoint2d windowMin, windowMax;                // 48, 49, 140, 141
  double customScaleNumerator = 1.0;               // 142: paper units
  double customScaleDenominator = 1.0;             // 143: drawing units
  int16_t plotLayoutFlags = 688;                   // 70
  int16_t plotPaperUnits = kMillimeters;           // 72
  int16_t plotRotation = k0degrees;                // 73
  int16_t plotType = kLayout;                      // 74
  int16_t standardScaleType = 16;                  // 75 (16: 1:1)
  double standardScaleFactor = 1.0;                // 147
  OdGePoint2d paperImageOrigin;                    // 148, 149
};

class OdDbLayout : public OdDbPlotSettings {
  ODRX_DECLARE_MEMBERS(OdDbLayout);

 public:
  // The layout's own name.
  OdString layoutName() const { return OdString::fromUtf8(name); }
  OdString getLayoutName() const { return layoutName(); }
  // The block record ("*Model_Space" or a "*Paper_Space" record) that holds its entities.
  OdDbObjectId getBlockTableRecordId() const { return blockTableRecordId; }
  bool isModelLayout() const;
  // The VIEWPORT entities of its block record, in drawing order. For a paper layout the
  // first (lowest id) is the paper space itself.
  std::vector<const DbViewport*> viewports() const;

  std::string name;         // 1
  int16_t layoutFlags = 0;  // 70
  int tabOrder = 0;         // 71
  OdGePoint2d limMin, limMax{12.0, 9.0};
  OdGePoint3d insertionBase;
  OdGePoint3d extMin{1e20, 1e20, 1e20}, extMax{-1e20, -1e20, -1e20};  // empty extents
  double elevation = 0.0;
  OdDbObjectId blockTableRecordId;  // 340
  // The block record link as the file gives it (340), resolved after reading into
  // blockTableRecordId; 0 when the file gives none.
  uint64_t blockRecordHandle = 0;
  uint64_t lastActiveViewportHandle = 0;  // 331
};
