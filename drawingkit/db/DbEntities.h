#pragma once
// The plain, typed entity model shared by the drawing readers and the renderer.
//
// Entities are not kit objects: they carry no reference count and no object id, only
// their handle, so that a drawing of a million lines stays small and a renderer walks
// them with one switch on `type`. Each block record owns its entities in drawing
// order. References to symbol-table records are plain pointers into the database that
// owns both; a reader always sets them (layer "0" and linetype "ByLayer" when the file
// names nothing or names a record that does not exist).
//
// Units and conventions, the same whatever the file format:
// - angles in radians, counter-clockwise, in the entity's own coordinate system;
// - points of planar entities (circle, arc, text, insert, 2D polylines, solids, hatch
//   boundaries...) are in their object coordinate system (OCS) given by `extrusion`,
//   as in the file; points of 3D entities (line, point, 3D polyline, 3D face, spline,
//   ellipse, leader, xline, ray, mtext, image, viewport) are in world coordinates;
// - strings are UTF-8 with the file's \U+XXXX forms already decoded; MTEXT keeps its
//   own formatting codes (\P, \f...;, {...}) untouched.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drawingkit/db/OdGeTypes.h"

class OdDbBlockTableRecord;
class OdDbLayerTableRecord;
class OdDbLinetypeTableRecord;
class OdDbTextStyleTableRecord;
class OdDbDimStyleTableRecord;

// A colour as an entity or a layer holds it.
struct OdCmColor {
  static constexpr int16_t kByBlock = 0;
  static constexpr int16_t kByLayer = 256;
  static constexpr int16_t kForeground = 7;

  int16_t index = kByLayer;  // 0 ByBlock, 1..255 colour number, 256 ByLayer
  int32_t rgb = -1;          // true colour 0x00RRGGBB, or -1 when the colour has none

  bool isByLayer() const { return rgb < 0 && index == kByLayer; }
  bool isByBlock() const { return rgb < 0 && index == kByBlock; }
  bool hasTrueColor() const { return rgb >= 0; }
  static OdCmColor byIndex(int16_t i) { return OdCmColor{i, -1}; }
  static OdCmColor byRgb(int32_t v) { return OdCmColor{kForeground, v & 0xFFFFFF}; }
};

// Lineweights in hundredths of a millimetre, or one of these.
enum : int16_t { kLnWtByLayer = -1, kLnWtByBlock = -2, kLnWtByLwDefault = -3 };

enum class DbEntityType : uint8_t {
  Line,
  XLine,
  Ray,
  Point,
  Circle,
  Arc,
  Ellipse,
  Polyline,  // LWPOLYLINE and POLYLINE: see DbPolyline::kind
  Spline,
  Solid,
  Trace,
  Face3d,
  Text,
  AttDef,
  Attrib,
  MText,
  Insert,  // INSERT and MINSERT (rows and columns)
  Dimension,
  Leader,
  MLeader,
  Hatch,
  Image,
  Wipeout,
  Viewport,
  Proxy,  // ACAD_PROXY_ENTITY and entities of classes that the readers do not know
  MLine,
  Tolerance,
  Shape,
};

// Properties common to every entity.
struct DbEntity {
  explicit DbEntity(DbEntityType t) : type(t) {}
  virtual ~DbEntity() = default;
  DbEntity(const DbEntity&) = delete;
  DbEntity& operator=(const DbEntity&) = delete;

  // Entities come from large pre-faulted blocks of memory rather than one heap
  // allocation each: a drawing holds millions of them and is freed as a whole.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  DbEntityType type;
  bool visible = true;  // false for entities flagged invisible (group 60)
  int16_t lineweight = kLnWtByLayer;
  OdCmColor color;      // ByLayer unless the file says otherwise
  uint64_t handle = 0;  // 0 when the file has no handles
  OdDbLayerTableRecord* layer = nullptr;
  OdDbLinetypeTableRecord* linetype = nullptr;  // the "ByLayer" record by default
  double linetypeScale = 1.0;
  double thickness = 0.0;
  OdGeVector3d extrusion = OdGeVector3d::kZAxis();
  uint8_t transparency = 0;  // 0 opaque .. 255 fully transparent; ByLayer not kept
};

struct DbLine : DbEntity {
  DbLine() : DbEntity(DbEntityType::Line) {}
  OdGePoint3d start, end;
};

// XLINE (infinite both ways) and RAY (from basePoint along direction).
struct DbXLine : DbEntity {
  explicit DbXLine(DbEntityType t) : DbEntity(t) {}
  OdGePoint3d basePoint;
  OdGeVector3d direction{1.0, 0.0, 0.0};
};

struct DbPoint : DbEntity {
  DbPoint() : DbEntity(DbEntityType::Point) {}
  OdGePoint3d position;
  double xAxisAngle = 0.0;  // direction of the X axis of the point's symbol (PDMODE)
};

struct DbCircle : DbEntity {
  DbCircle() : DbEntity(DbEntityType::Circle) {}
  OdGePoint3d center;  // OCS
  double radius = 0.0;
};

struct DbArc : DbEntity {
  DbArc() : DbEntity(DbEntityType::Arc) {}
  OdGePoint3d center;  // OCS
  double radius = 0.0;
  double startAngle = 0.0, endAngle = 0.0;  // counter-clockwise from start to end
};

struct DbEllipse : DbEntity {
  DbEllipse() : DbEntity(DbEntityType::Ellipse) {}
  OdGePoint3d center;        // WCS
  OdGeVector3d majorAxis;    // WCS, from the centre to the end of the major axis
  double radiusRatio = 1.0;  // minor / major
  double startParam = 0.0, endParam = 6.283185307179586;
};

struct DbPolylineVertex {
  OdGePoint3d point;  // 2D kinds: x, y in the OCS and z the polyline's elevation
  double startWidth = 0.0, endWidth = 0.0;
  double bulge = 0.0;  // tan(included angle / 4) of the arc to the next vertex
  int16_t flags = 0;   // POLYLINE vertex flags (8 spline-fit vertex, 16 frame point...)
};

struct DbPolyline : DbEntity {
  enum class Kind : uint8_t { Lightweight, Simple2d, Poly3d, PolyfaceMesh, PolygonMesh };
  DbPolyline() : DbEntity(DbEntityType::Polyline) {}

  Kind kind = Kind::Lightweight;
  bool closed = false;         // closed in M for polygon meshes
  bool closedN = false;        // polygon meshes: closed in N
  int16_t flags = 0;           // the file's polyline flags
  int16_t curveType = 0;       // 0 none, 5 quadratic, 6 cubic B-spline, 8 Bezier
  double elevation = 0.0;      // 2D kinds: z of every vertex in the OCS
  double constantWidth = 0.0;  // applies where a vertex has no widths of its own
  double defaultStartWidth = 0.0, defaultEndWidth = 0.0;
  int meshM = 0, meshN = 0;  // polygon mesh: vertex counts in M and N
  // Vertices in order. Spline frame control points (flag 16) are not kept: only the
  // points a renderer draws through.
  std::vector<DbPolylineVertex> vertices;
  // Polyface faces: 1-based vertex indices, negative for an invisible edge that
  // starts at that vertex, 0 for an unused corner.
  std::vector<std::array<int32_t, 4>> faces;
};

struct DbSpline : DbEntity {
  DbSpline() : DbEntity(DbEntityType::Spline) {}
  int16_t flags = 0;  // 1 closed, 2 periodic, 4 rational, 8 planar, 16 linear
  int degree = 3;
  OdGeVector3d normal;  // plane normal of planar splines
  std::vector<double> knots;
  std::vector<OdGePoint3d> controlPoints;
  std::vector<double> weights;  // empty or one per control point
  std::vector<OdGePoint3d> fitPoints;
  OdGeVector3d startTangent, endTangent;  // zero when not given
  double knotTolerance = 1e-10, controlTolerance = 1e-10, fitTolerance = 1e-10;
};

// SOLID, TRACE and 3DFACE: four corners. A triangle repeats its third corner. SOLID
// and TRACE corners are in the OCS and filled in the order 1, 2, 4, 3; 3DFACE corners
// are in world coordinates, drawn 1, 2, 3, 4.
struct DbSolid : DbEntity {
  explicit DbSolid(DbEntityType t) : DbEntity(t) {}
  std::array<OdGePoint3d, 4> corners;
  int16_t invisibleEdges = 0;  // 3DFACE: bit n hides the edge after corner n+1
};

// TEXT, ATTDEF and ATTRIB.
struct DbText : DbEntity {
  explicit DbText(DbEntityType t = DbEntityType::Text) : DbEntity(t) {}
  std::string text;
  OdGePoint3d position;    // OCS: first alignment point (group 10)
  OdGePoint3d alignPoint;  // OCS: second alignment point (group 11), for aligned text
  bool hasAlignPoint = false;
  double height = 0.0;
  double rotation = 0.0;
  double widthFactor = 1.0;
  double oblique = 0.0;
  int16_t generation = 0;  // 2 mirrored in X (backward), 4 mirrored in Y (upside down)
  int16_t hAlign = 0;      // 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
  int16_t vAlign = 0;      // 0 baseline, 1 bottom, 2 middle, 3 top
  OdDbTextStyleTableRecord* style = nullptr;  // "Standard" when not named
  // ATTDEF and ATTRIB.
  std::string tag;
  std::string prompt;          // ATTDEF only
  int16_t attributeFlags = 0;  // 1 invisible, 2 constant, 4 verify, 8 preset
};

struct DbMText : DbEntity {
  DbMText() : DbEntity(DbEntityType::MText) {}
  std::string text;                        // raw, with formatting codes
  OdGePoint3d location;                    // WCS insertion point
  OdGeVector3d xDirection{1.0, 0.0, 0.0};  // WCS direction of the text's X axis
  double height = 0.0;                     // initial character height
  double width = 0.0;                      // reference rectangle width; 0 for no wrapping
  int16_t attachment = 1;                  // 1 top left .. 9 bottom right
  int16_t drawingDirection = 1;
  int16_t lineSpacingStyle = 1;
  double lineSpacingFactor = 1.0;
  OdDbTextStyleTableRecord* style = nullptr;
  int32_t backgroundFlags = 0;  // 1 fill with backgroundColor, 2 fill with background
  OdCmColor backgroundColor;
  double backgroundScale = 1.5;
  // Columns: type 0 none, 1 static, 2 dynamic; the text flows from one column to the
  // next at the column height (or each column's own height when they differ).
  int16_t columnType = 0;
  int16_t columnCount = 0;
  double columnWidth = 0.0;
  double columnGutter = 0.0;
  double columnHeight = 0.0;          // defined height, 0 when not given
  std::vector<double> columnHeights;  // per column (dynamic columns of manual height)
};

// INSERT and MINSERT.
// ACAD_TABLE's own cells, drawn when the drawing holds no block for the table.
struct DbTableLayout {
  struct Cell {
    std::string text;                               // 1/2 or 302/303: MTEXT formatting
    OdDbTextStyleTableRecord* textStyle = nullptr;  // 7, null: the table's
    double textHeight = 0.0;                        // 140, 0: the table's
    int16_t alignment = 0;              // 170: 1 top left .. 9 bottom right, 0: the table's
    bool covered = false;               // 173: inside a merged cell, not its first
    int spanColumns = 1, spanRows = 1;  // 175, 176: the merged cell from here
    // 289 top, 285 right, 286 bottom, 288 left.
    bool topBorder = true, rightBorder = true, bottomBorder = true, leftBorder = true;
  };
  std::vector<double> rowHeights, columnWidths;  // 141, 142
  std::vector<Cell> cells;                       // row by row
  OdDbTextStyleTableRecord* textStyle = nullptr;
  double textHeight = 0.18;
  int16_t alignment = 2;                                  // top centre
  double horizontalMargin = 0.06, verticalMargin = 0.06;  // 40, 41
  bool flowsUp = false;                                   // 70: rows go up from the insertion point
};

struct DbInsert : DbEntity {
  DbInsert() : DbEntity(DbEntityType::Insert) {}
  OdDbBlockTableRecord* block = nullptr;  // never null once read, but for a table's
  OdGePoint3d position;                   // OCS
  OdGeVector3d scale{1.0, 1.0, 1.0};
  double rotation = 0.0;
  int columns = 1, rows = 1;
  double columnSpacing = 0.0, rowSpacing = 0.0;
  std::vector<std::unique_ptr<DbText>> attributes;  // ATTRIB, in file order
  // A table's cells, for a table whose block is missing (then `block` is null).
  std::unique_ptr<DbTableLayout> table;
};

struct DbDimension : DbEntity {
  DbDimension() : DbEntity(DbEntityType::Dimension) {}
  // The anonymous block that draws the dimension; null when the file has none, in
  // which case a renderer draws nothing for it.
  OdDbBlockTableRecord* block = nullptr;
  OdDbDimStyleTableRecord* dimStyle = nullptr;
  int16_t dimType = 0;          // low bits: 0 rotated/linear, 1 aligned, 2 angular, 3 diameter,
                                // 4 radius, 5 angular 3-point, 6 ordinate; 32 block is its own
  OdGePoint3d definitionPoint;  // 10, WCS
  OdGePoint3d textMidPoint;     // 11, OCS
  OdGePoint3d insertionPoint;   // 12: where the block is inserted (usually origin)
  OdGePoint3d defPoint2, defPoint3, defPoint4, defPoint5;  // 13, 14, 15, 16
  std::string textOverride;  // 1: "" measured, "<>" measured in place, " " none
  double measurement = 0.0;
  double rotation = 0.0;      // 50: linear dimension direction
  double textRotation = 0.0;  // 53
  double obliqueAngle = 0.0;  // 52
  int16_t attachment = 5;
  // The entity's own values for dimension variables (the style's DIMxxx group code and
  // the value), which take precedence over its dimension style's.
  std::vector<std::pair<int16_t, double>> styleOverrides;
  // ARC_DIMENSION: the length of the arc round defPoint4 (its centre) from defPoint2 to
  // defPoint3; the dimension arc passes through definitionPoint.
  bool arcLength = false;
  bool partial = false, hasLeader = false;  // 70, 71 of the arc part
  double arcStart = 0.0, arcEnd = 0.0;      // 40, 41: the whole arc's angles
  OdGePoint3d leader1, leader2;             // 16, 17: the leader of a partial one
};

struct DbLeader : DbEntity {
  DbLeader() : DbEntity(DbEntityType::Leader) {}
  OdDbDimStyleTableRecord* dimStyle = nullptr;
  bool hasArrowhead = true;    // 71
  bool splinePath = false;     // 72
  bool hasHookline = false;    // 75
  int16_t annotationType = 3;  // 0 mtext, 1 tolerance, 2 block, 3 none
  double textHeight = 0.0, textWidth = 0.0;
  std::vector<OdGePoint3d> vertices;  // WCS
  OdGeVector3d horizontalDirection{1.0, 0.0, 0.0};
};

// What a renderer needs of MULTILEADER: its leader lines, arrowheads and content.
struct DbMLeader : DbEntity {
  DbMLeader() : DbEntity(DbEntityType::MLeader) {}
  struct Line {
    std::vector<OdGePoint3d> points;  // from the arrow tip towards the landing
  };
  struct Leader {
    OdGePoint3d landingPoint;  // last point of every line of this leader
    OdGeVector3d doglegDirection{1.0, 0.0, 0.0};
    double doglegLength = 0.0;
    bool hasDogleg = false;
    std::vector<Line> lines;
  };
  std::vector<Leader> leaders;
  int16_t leaderLineType = 1;  // 0 invisible, 1 straight, 2 spline
  OdCmColor lineColor;
  double arrowSize = 0.0;
  double scale = 1.0;       // overall scale of the annotation
  int16_t contentType = 0;  // 1 block, 2 mtext
  // MTEXT content.
  std::string text;
  OdGePoint3d textLocation;
  OdGeVector3d textDirection{1.0, 0.0, 0.0};
  double textHeight = 0.0;
  double textWidth = 0.0;
  double textRotation = 0.0;
  int16_t textAttachment = 1;
  OdCmColor textColor;
  OdDbTextStyleTableRecord* textStyle = nullptr;
  // Block content.
  OdDbBlockTableRecord* block = nullptr;
  OdGePoint3d blockPosition;
  OdGeVector3d blockScale{1.0, 1.0, 1.0};
  double blockRotation = 0.0;
  OdCmColor blockColor;
};

struct DbHatchEdge {
  enum class Kind : uint8_t { Line = 1, CircularArc = 2, EllipticArc = 3, Spline = 4 };
  Kind kind = Kind::Line;
  // Line: start, end. Arcs: center, radius (circular), majorAxis and ratio (elliptic),
  // angles in radians, counter-clockwise unless `ccw` is false (then the angles are
  // those of the mirrored arc, as the file stores them).
  OdGePoint2d start, end;
  OdGePoint2d center;
  double radius = 0.0;
  OdGePoint2d majorAxis;
  double ratio = 1.0;
  double startAngle = 0.0, endAngle = 0.0;
  bool ccw = true;
  // Spline.
  int degree = 3;
  bool rational = false, periodic = false;
  std::vector<double> knots;
  std::vector<OdGePoint2d> controlPoints;
  std::vector<double> weights;
  std::vector<OdGePoint2d> fitPoints;
};

struct DbHatchLoop {
  int32_t flags = 0;  // 1 external, 2 polyline, 4 derived, 16 outermost...
  bool isPolyline() const { return (flags & 2) != 0; }
  // Polyline loop: x, y and bulge per vertex (point.z unused).
  std::vector<DbPolylineVertex> vertices;
  bool closed = true;
  // Edge loop.
  std::vector<DbHatchEdge> edges;
};

// The dash lengths of a hatch pattern line, read like a vector of doubles. Patterns
// rarely have more than a few dashes a line and a hatch can have hundreds of lines: up to
// kInPlace values are kept in the line itself, more on the heap.
class DbDashes {
 public:
  static constexpr size_t kInPlace = 4;
  using value_type = double;
  using const_iterator = const double*;
  using iterator = const double*;

  DbDashes() = default;
  DbDashes(std::initializer_list<double> values) {
    reserve(values.size());
    for (double v : values) push_back(v);
  }

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const double* data() const { return m_onHeap ? m_heap.data() : m_inPlace.data(); }
  const double* begin() const { return data(); }
  const double* end() const { return data() + m_size; }
  double operator[](size_t k) const { return data()[k]; }

  void reserve(size_t n) {
    if (m_onHeap)
      m_heap.reserve(n);
    else if (n > kInPlace)
      moveToHeap(n);
  }
  void push_back(double v) {
    if (!m_onHeap) {
      if (m_size < kInPlace) {
        m_inPlace[m_size++] = v;
        return;
      }
      moveToHeap(2 * kInPlace);
    }
    m_heap.push_back(v);
    ++m_size;
  }
  void clear() {
    m_heap.clear();
    m_onHeap = false;
    m_size = 0;
  }

  friend bool operator==(const DbDashes& a, const DbDashes& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const DbDashes& a, const std::vector<double>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  void moveToHeap(size_t capacity) {
    m_heap.reserve(capacity);
    m_heap.assign(m_inPlace.begin(), m_inPlace.begin() + static_cast<std::ptrdiff_t>(m_size));
    m_onHeap = true;
  }

  std::array<double, kInPlace> m_inPlace{};
  uint32_t m_size = 0;
  bool m_onHeap = false;
  std::vector<double> m_heap;  // every value once there are more than kInPlace
};

struct DbPatternLine {
  double angle = 0.0;  // radians
  OdGePoint2d base;
  OdGePoint2d offset;
  DbDashes dashes;  // positive dash, negative gap, 0 dot
};

struct DbHatch : DbEntity {
  DbHatch() : DbEntity(DbEntityType::Hatch) {}
  std::string patternName;
  bool solidFill = false;
  double elevation = 0.0;
  int16_t style = 0;        // 0 odd parity, 1 outermost, 2 ignore
  int16_t patternType = 1;  // 0 user, 1 predefined, 2 custom
  double patternAngle = 0.0;
  double patternScale = 1.0;
  bool patternDouble = false;
  std::vector<DbHatchLoop> loops;           // OCS
  std::vector<DbPatternLine> patternLines;  // already scaled and rotated, as stored
  // Gradient fill.
  bool isGradient = false;
  std::string gradientName;
  double gradientAngle = 0.0;
  double gradientShift = 0.0;
  bool gradientOneColor = false;
  double gradientTint = 0.0;
  std::vector<OdCmColor> gradientColors;
};

// Decoded pixels of a raster picture held in memory (a picture that came inside the
// drawing, or one already loaded from its file): `width` x `height` pixels, rows from the
// top row down, each pixel 0x00RRGGBB (the top byte is ignored).
struct DbRasterPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool valid() const {
    return width > 0 && height > 0 &&
           pixels.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
};

// IMAGE and WIPEOUT.
struct DbImage : DbEntity {
  explicit DbImage(DbEntityType t) : DbEntity(t) {}
  OdGePoint3d origin;        // WCS lower-left corner of the lower-left pixel
  OdGeVector3d uVector;      // WCS size of one pixel along a row
  OdGeVector3d vVector;      // WCS size of one pixel along a column
  OdGePoint2d sizePixels;    // image width and height in pixels
  int16_t displayFlags = 0;  // 1 show, 2 show unaligned, 4 clip, 8 transparency
  bool clipping = false;
  int16_t brightness = 50, contrast = 50, fade = 0;
  int16_t clipType = 1;  // 1 rectangle, 2 polygon
  bool clipInverted = false;
  std::vector<OdGePoint2d> clipVertices;  // in pixel coordinates
  std::string imagePath;                  // IMAGE: the definition's file name, as stored
  // IMAGE: the picture's pixels when the drawing holds them itself; null when they come
  // from the file at `imagePath`. The picture spans `sizePixels` (its own size when set)
  // from `origin` along `uVector` and `vVector`, as a picture from a file does.
  std::shared_ptr<const DbRasterPixels> pixels;
};

struct DbViewport : DbEntity {
  DbViewport() : DbEntity(DbEntityType::Viewport) {}
  OdGePoint3d center;                // paper space centre of the viewport
  double width = 0.0, height = 0.0;  // paper space size
  int16_t status = 1;                // 0 off, -1 on but off screen, 1 the paper space itself
  int16_t id = 0;
  OdGePoint2d viewCenter;   // model space centre of the view (DCS)
  double viewHeight = 0.0;  // model space height shown
  OdGePoint3d viewTarget;
  OdGeVector3d viewDirection = OdGeVector3d::kZAxis();
  double twistAngle = 0.0;
  int32_t flags = 0;                // 90: status bits (0x20000 locked, ...)
  uint64_t clipBoundaryHandle = 0;  // nonrectangular clip entity, 0 for none
  std::vector<OdDbLayerTableRecord*> frozenLayers;
};

// MLINE: parallel lines along its vertices, one per element of its style.
struct DbMLine : DbEntity {
  DbMLine() : DbEntity(DbEntityType::MLine) {}
  struct Vertex {
    OdGePoint3d point;            // WCS
    OdGeVector3d miter;           // the direction in which the elements lie off the vertex
    std::vector<double> offsets;  // per element: its distance along the miter (scaled)
  };
  struct Element {  // from the style
    OdCmColor color;
    OdDbLinetypeTableRecord* linetype = nullptr;  // null: ByLayer
  };
  std::vector<Vertex> vertices;
  std::vector<Element> elements;  // empty when the style is not found
  int16_t flags = 0;              // 2 closed, 4 no start caps, 8 no end caps
  int16_t styleFlags = 0;         // 1 fill, 16 start line cap, 256 end line cap
  OdCmColor fillColor;
};

// TOLERANCE: feature control frames, their text in the file's own codes ("%%v" between
// compartments, "^J" between rows, "{\Fgdt;x}" for the symbols).
struct DbTolerance : DbEntity {
  DbTolerance() : DbEntity(DbEntityType::Tolerance) {}
  OdDbDimStyleTableRecord* dimStyle = nullptr;
  OdGePoint3d position;                    // WCS: middle of the first row's left edge
  OdGeVector3d xDirection{1.0, 0.0, 0.0};  // WCS
  std::string text;
};

// SHAPE: one shape of a shape file, found by name among the text styles that are shape
// files (or by number in `shapeFile` when a reader knows the file).
struct DbShape : DbEntity {
  DbShape() : DbEntity(DbEntityType::Shape) {}
  std::string name;
  int16_t shapeNumber = 0;                        // 0 when only the name is known
  OdDbTextStyleTableRecord* shapeFile = nullptr;  // null: looked up by name
  OdGePoint3d position;                           // OCS
  double size = 1.0;
  double rotation = 0.0;
  double widthFactor = 1.0;
  double oblique = 0.0;
};

// An entity that the readers do not know (ACAD_PROXY_ENTITY, or an object of an add-on
// application's class): only the graphics that the drawing keeps to show it without its
// application, as stored (the proxy graphics chunks).
struct DbProxy : DbEntity {
  DbProxy() : DbEntity(DbEntityType::Proxy) {}
  std::string className;          // the file's name for the entity ("ACAD_PROXY_ENTITY"...)
  std::vector<uint8_t> graphics;  // empty when the drawing keeps none
};

// Bytes of memory that entity blocks hold at the moment (for load measurements).
std::size_t dbEntityPoolBytes();
