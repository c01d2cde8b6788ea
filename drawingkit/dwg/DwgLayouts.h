#pragma once
// The field layouts of the header variables and of every object kind read.

#include <span>
#include <string_view>

#include "drawingkit/dwg/DwgFields.h"

namespace dwg {

// Object kinds by their fixed type numbers; classes (type >= 500) are looked
// up by their DXF name and given one of these kinds.
enum class Kind : int {
  Unknown = -1,
  Text = 1,
  Attrib = 2,
  Attdef = 3,
  Block = 4,
  Endblk = 5,
  Seqend = 6,
  Insert = 7,
  Minsert = 8,
  Vertex2d = 10,
  Vertex3d = 11,
  VertexMesh = 12,
  VertexPface = 13,
  VertexPfaceFace = 14,
  Polyline2d = 15,
  Polyline3d = 16,
  Arc = 17,
  Circle = 18,
  Line = 19,
  DimOrdinate = 20,
  DimLinear = 21,
  DimAligned = 22,
  DimAng3Pt = 23,
  DimAng2Ln = 24,
  DimRadius = 25,
  DimDiameter = 26,
  Point = 27,
  Face3d = 28,
  PolylinePface = 29,
  PolylineMesh = 30,
  Solid = 31,
  Trace = 32,
  Shape = 33,
  Viewport = 34,
  Ellipse = 35,
  Spline = 36,
  Region = 37,
  Solid3d = 38,
  Body = 39,
  Ray = 40,
  Xline = 41,
  Dictionary = 42,
  Mtext = 44,
  Leader = 45,
  Tolerance = 46,
  Mline = 47,
  BlockControl = 48,
  BlockHeader = 49,
  LayerControl = 50,
  Layer = 51,
  StyleControl = 52,
  Style = 53,
  LtypeControl = 56,
  Ltype = 57,
  ViewControl = 60,
  View = 61,
  UcsControl = 62,
  Ucs = 63,
  VportControl = 64,
  Vport = 65,
  AppidControl = 66,
  Appid = 67,
  DimstyleControl = 68,
  Dimstyle = 69,
  VxControl = 70,
  Vx = 71,
  Group = 72,
  MlineStyle = 73,
  Ole2Frame = 74,
  LongTransaction = 76,
  Lwpolyline = 77,
  Hatch = 78,
  Xrecord = 79,
  Placeholder = 80,
  VbaProject = 81,
  Layout = 82,
  ProxyEntity = 0x1F2,
  ProxyObject = 0x1F3,
  // Kinds that only exist as classes.
  DictionaryWithDefault = 1000,
  Image = 1001,
  ImageDef = 1002,
  Wipeout = 1003,
  PlotSettings = 1004,
  DictionaryVar = 1005,
  MLeader = 1006,
  Table = 1007,
};

std::span<const Step> headerLayout();

// The type-specific layout of a kind (empty when the kind carries no data the
// database uses). `known` tells whether the kind is decoded at all.
std::span<const Step> objectLayout(Kind kind, bool* known);

// The same made ready for one version (made once per version, on first use): the header
// variables' program, and the program of a kind, null when the kind is not decoded.
const FieldProgram& headerProgram(DwgVersion version);
const FieldProgram* objectProgram(Kind kind, DwgVersion version);

bool isEntityKind(Kind kind);
Kind kindOfClass(std::string_view dxfName);
const char* kindName(Kind kind);

}  // namespace dwg
