// One imported sheet: the drawing primitives of its W2D streams, collected in W2D logical
// coordinates as database entities, and placed on the sheet's paper when the sheet is
// committed into a paper layout of the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drawingkit/db/OdDbDatabase.h"

namespace dwf {

struct Point {
  double x = 0, y = 0;
};

// 2D affine map x' = xx*x + xy*y + tx, y' = yx*x + yy*y + ty.
struct Affine {
  double xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;
  Point apply(Point p) const { return {xx * p.x + xy * p.y + tx, yx * p.x + yy * p.y + ty}; }
  Point applyVector(Point p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
  double det() const { return xx * yy - xy * yx; }
  // Mean length scale (square root of the area scale).
  double scale() const;
  // Rotation of the x axis, radians.
  double rotation() const;
  bool valid() const;
};

struct Box {
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  bool empty() const { return !(minX <= maxX && minY <= maxY); }
  void add(Point p);
};

// The paper a sheet is placed on.
struct Paper {
  bool inches = false;           // paper units: inches, else millimetres
  double width = 0, height = 0;  // in paper units
};

// Properties of a primitive as the W2D state gives them when it is drawn.
struct Attributes {
  OdCmColor color = OdCmColor::byRgb(0xFFFFFF);
  uint8_t transparency = 0;  // 0 opaque .. 255 invisible
  double lineWeight = 0;     // logical units
  OdDbLayerTableRecord* layer = nullptr;
  OdDbLinetypeTableRecord* linetype = nullptr;  // null: continuous
};

struct TextFont {
  std::string name = "Arial";
  double height = 0;    // logical units
  double rotation = 0;  // radians
  double widthScale = 1.0;
  double oblique = 0;  // radians
};

// Counters of one import, by opcode name, for the progress lines and the tests.
struct W2dCounts {
  std::vector<std::pair<std::string, size_t>> read, skipped;
  void count(std::vector<std::pair<std::string, size_t>>& list, const std::string& name);
  void countRead(const std::string& name) { count(read, name); }
  void countSkipped(const std::string& name) { count(skipped, name); }
};

// The number (2 .. 31) of a named line pattern, 1 for "Solid", 0 for a name not known.
int linePatternNumber(const std::string& name);

class SheetBuilder {
 public:
  // `entityBudget`, when given, is what the sheets of one import may still make: one for
  // each entity and one for each vertex that a polyline, a fill or a curve holds; more
  // throws OdError(eOutOfMemory) before it is made.
  SheetBuilder(OdDbDatabase& db, const Paper& paper, size_t* entityBudget = nullptr);
  ~SheetBuilder();
  SheetBuilder(const SheetBuilder&) = delete;
  SheetBuilder& operator=(const SheetBuilder&) = delete;

  OdDbDatabase& database() { return m_db; }

  // Counts `n` vertices against the budget before they are made.
  void chargeVertices(size_t n);

  // Records that the sheet's layers, text styles and linetypes refer to, made on first use.
  OdDbLayerTableRecord* layer(int number, const std::string& name);
  OdDbLinetypeTableRecord* linePattern(int number);
  OdDbLinetypeTableRecord* dashPattern(int number, const std::vector<double>& onOff);

  // Primitives, in logical coordinates.
  void line(const Attributes& a, Point p0, Point p1);
  void polyline(const Attributes& a, const std::vector<Point>& pts, bool filled);
  // A strip of triangles (each point with the two before it).
  void triangleStrip(const Attributes& a, const std::vector<Point>& pts);
  // Gouraud shaded strip: each triangle filled with the mean of its corners' colours.
  void gouraudStrip(const Attributes& a, const std::vector<Point>& pts,
                    const std::vector<uint32_t>& rgba);
  // Gouraud shaded polyline: each segment in the colour of its first vertex.
  void gouraudLine(const Attributes& a, const std::vector<Point>& pts,
                   const std::vector<uint32_t>& rgba);
  void contours(const Attributes& a, const std::vector<Point>& pts,
                const std::vector<size_t>& counts);
  // Circle or arc (angles in radians, counter-clockwise from start to end; equal angles
  // give the whole circle); filled: a disc or a wedge.
  void circle(const Attributes& a, Point c, double r, double start, double end, bool filled);
  void ellipse(const Attributes& a, Point c, double rh, double rv, double start, double end,
               double tilt, bool filled);
  void markers(const Attributes& a, const std::vector<Point>& pts);
  void text(const Attributes& a, Point at, const std::string& utf8, const TextFont& font);
  // A picture of columns x rows pixels between the corners p0 and p1; without pixels
  // its frame stands for it.
  void image(const Attributes& a, Point p0, Point p1, int columns, int rows,
             std::shared_ptr<const DbRasterPixels> pixels);

  // The initial view, when the stream gives one.
  void setView(Point p0, Point p1);
  bool hasView() const { return !m_view.empty(); }
  // Placement from the stream's plot information (scale of logical units to paper units).
  void setPlotInfo(const Paper& paper, double left, double bottom, double right, double top);

  size_t entityCount() const { return m_items.size(); }
  const Box& contentExtents() const { return m_extents; }

  // Moves the sheet into a new paper layout named `name` on block `block`; `toPaper`
  // maps logical coordinates to paper units, or when it is not valid the view (else
  // the content's extents) is fitted onto the paper.
  void commit(OdDbBlockTableRecord& block, OdDbLayout& layout, const Affine& toPaper);

 private:
  struct Item {
    std::unique_ptr<DbEntity> entity;
    double lineWeight;  // logical units
  };
  DbEntity* add(std::unique_ptr<DbEntity> e, const Attributes& a);
  void addPoint(Point p) { m_extents.add(p); }
  Affine fitTransform() const;

  OdDbDatabase& m_db;
  Paper m_paper;
  size_t* m_entityBudget;
  OdDbLayerTableRecord* m_layer0;  // the layer of primitives drawn on no layer of their own
  bool m_hasPlotInfo = false;
  Box m_printable;
  std::vector<Item> m_items;
  Box m_extents, m_view;
  std::vector<std::pair<int, OdDbLayerTableRecord*>> m_layers;
};

}  // namespace dwf
