#pragma once
// The renderer's frontend: walks a block's entities, resolves their properties (layer,
// colour, linetype, lineweight, visibility, transforms) and decomposes each entity into
// the primitives of a PrimitiveSink, in page coordinates.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/render/Dashes.h"
#include "drawingkit/render/Geometry.h"
#include "drawingkit/render/PrimitiveSink.h"
#include "drawingkit/render/TextLayout.h"

namespace render {

class ShxFont;

// 3D affine map (rows of a 3 x 4 matrix).
struct Mat3x4 {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  Vec3 apply(Vec3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
  }
  static Mat3x4 translation(Vec3 t);
  static Mat3x4 scaling(Vec3 s);
  static Mat3x4 rotationZ(double a);
  // Object coordinate system of a normal (the arbitrary axis algorithm) to world.
  static Mat3x4 ocsToWorld(Vec3 normal);
};
Mat3x4 operator*(const Mat3x4& a, const Mat3x4& b);

// Parallel projection of world points to the page (rows of a 2 x 4 matrix).
struct Mat2x4 {
  double m[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
  Vec2 apply(Vec3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3]};
  }
  // The plane z = elevation of the mapped coordinates, as a 2D map.
  Affine2 plane(double elevation) const {
    return {m[0][0],
            m[1][0],
            m[0][1],
            m[1][1],
            m[0][2] * elevation + m[0][3],
            m[1][2] * elevation + m[1][3]};
  }
  // Page pixels per drawing unit, on average over the x-y plane.
  double scale() const { return plane(0).meanScale(); }
};
Mat2x4 operator*(const Mat2x4& a, const Mat3x4& b);

// Pictures of IMAGE entities loaded for one page, by file and adjustment, so that a
// picture shown in several places (or viewports) is read once; with the pixels they hold,
// which a page keeps below kPicturePixelBudget.
struct PictureCache {
  std::unordered_map<std::string, std::shared_ptr<const DbRasterPixels>> byKey;
  size_t pixels = 0;
};
// Picture pixels of one page (1 GB): pictures past it show their frames.
constexpr size_t kPicturePixelBudget = size_t{256} << 20;

struct FrontendOptions {
  const uint32_t* palette = nullptr;  // 256 colours 0x00BBGGRR; entry 7 the foreground
  double tolerance = 0.25;            // chord tolerance in page pixels
  double pxPerMm = 0;                 // lineweights: page pixels per millimetre, 0 = none
  // Dash lengths: page pixels per drawing unit of the linetype; 0 uses the view's scale.
  double linetypeScaleToPage = 0;
  double pointSizePx = 0;  // PDSIZE 0: the point symbol size in pixels
  const std::unordered_set<const OdDbLayerTableRecord*>* hiddenLayers = nullptr;
  // Measure everything, visible or not (the extent of a block, whose entities take
  // their visibility from each insert).
  bool ignoreVisibility = false;
  PictureCache* pictures = nullptr;  // null: pictures are read again for every image
  size_t* shapesNotDrawn = nullptr;  // when given, shapes left out are added here too
};

class Frontend {
 public:
  Frontend(const OdDbDatabase& db, PrimitiveSink& sink, const FrontendOptions& options);

  // Draws a block's entities under the view (world to page); VIEWPORT entities are not
  // drawn (the layout set-up draws what they show).
  void drawBlock(const OdDbBlockTableRecord& block, const Mat2x4& view);

  // Draws one entity of a drawn space under the view (a viewport's clip boundary).
  void drawEntityOnly(const DbEntity& e, const Mat2x4& view);

  // Resolved properties of one entity.
  struct Style {
    uint32_t colour = 0;
    double width = 1;  // pixels
    const DashPattern* dashes = nullptr;
    double dashScale = 1;  // pattern units to pixels
    // A complex linetype whose dashes carry shapes or text, drawn along with the dashes;
    // axes: the entity plane's directions on the page (the view's linear part at scale 1).
    const OdDbLinetypeTableRecord* elements = nullptr;
    Affine2 axes;
  };

  // SHAPE entities and linetype shapes left out because their shape file or their shape
  // could not be found (linetype shapes once per linetype element).
  size_t shapesNotDrawn() const { return m_shapesNotDrawn; }

 private:
  // What an INSERT passes down to the entities of its block.
  struct Context {
    Mat3x4 world;  // block coordinates to world
    Mat2x4 toPage;
    const OdDbLayerTableRecord* layer = nullptr;  // layer "0" entities take this layer
    OdCmColor byBlockColour = OdCmColor::byIndex(7);
    int16_t byBlockLineweight = 25;
    const OdDbLinetypeTableRecord* byBlockLinetype = nullptr;
    int depth = 0;
  };

  void drawEntities(const OdDbBlockTableRecord& block, const Context& ctx);
  void drawEntity(const DbEntity& e, const Context& ctx);
  bool resolve(const DbEntity& e, const Context& ctx, Style& style);
  const OdDbLayerTableRecord* effectiveLayer(const DbEntity& e, const Context& ctx) const;
  uint32_t colourOf(const OdCmColor& c, const OdDbLayerTableRecord* layer,
                    const Context& ctx) const;
  uint32_t indexColour(int index) const;

  // Emitters (page coordinates).
  void polyline(const std::vector<Vec2>& pts, bool closed, const Style& s);
  void polyline(const Vec2* pts, size_t n, bool closed, const Style& s);
  void fillRings(const std::vector<Vec2>& pts, const std::vector<uint32_t>& starts,
                 uint32_t colour);
  Affine2 planeToPage(const DbEntity& e, const Context& ctx, double elevation) const;
  double tolerance(const Affine2& a) const;

  void drawLine(const DbLine& e, const Context& ctx, const Style& s);
  void drawXLine(const DbXLine& e, const Context& ctx, const Style& s);
  void drawPoint(const DbPoint& e, const Context& ctx, const Style& s);
  void drawCircle(const DbCircle& e, const Context& ctx, const Style& s);
  void drawArc(const DbArc& e, const Context& ctx, const Style& s);
  void drawEllipse(const DbEllipse& e, const Context& ctx, const Style& s);
  void drawPolyline(const DbPolyline& e, const Context& ctx, const Style& s);
  void drawWidePolyline(const DbPolyline& e, const Affine2& a, const Style& s);
  void drawSpline(const DbSpline& e, const Context& ctx, const Style& s);
  void drawSolid(const DbSolid& e, const Context& ctx, const Style& s);
  void drawText(const DbText& e, const Context& ctx, const Style& s);
  void drawMText(const DbMText& e, const Context& ctx, const Style& s);
  void drawInsert(const DbInsert& e, const Context& ctx, const Style& s);
  void drawBlockRef(const OdDbBlockTableRecord* block, const Mat3x4& local, const DbEntity& e,
                    const Context& ctx);
  void drawLeader(const DbLeader& e, const Context& ctx, const Style& s);
  void drawMLeader(const DbMLeader& e, const Context& ctx, const Style& s);
  void drawHatch(const DbHatch& e, const Context& ctx, const Style& s);
  void drawImage(const DbImage& e, const Context& ctx, const Style& s);
  void drawProxy(const DbProxy& e, const Context& ctx, const Style& s);
  void drawDimension(const DbDimension& e, const Context& ctx, const Style& s);
  void drawMLine(const DbMLine& e, const Context& ctx, const Style& s);
  void drawTolerance(const DbTolerance& e, const Context& ctx, const Style& s);
  void drawTable(const DbInsert& e, const Context& ctx, const Style& s);
  void drawShape(const DbShape& e, const Context& ctx, const Style& s);
  // The shapes and text of a complex linetype along a polyline (page coordinates).
  void dashElements(const Vec2* pts, size_t n, bool closed, const Style& s);
  void countShapeNotDrawn() {
    ++m_shapesNotDrawn;
    if (m_opt.shapesNotDrawn) ++*m_opt.shapesNotDrawn;
  }
  // A shape file's shape by name, among the text styles that are shape files.
  std::pair<const ShxFont*, uint32_t> shapeByName(const std::string& name);
  // The SHX file of a shape-file style, looked for once per page.
  const ShxFont* shapeFileOf(const OdDbTextStyleTableRecord* style);
  void drawGradient(const DbHatch& e, const Affine2& toPage, const std::vector<Vec2>& pageRings,
                    const std::vector<uint32_t>& starts, const Style& s);
  // An elliptical arc in page coordinates into m_pts (centre, axis vectors, parameters).
  void appendEllipseArcWorld(Vec2 c, Vec2 u, Vec2 v, double t0, double t1);
  std::shared_ptr<const DbRasterPixels> pictureOf(const DbImage& e);
  void arrowHead(Vec2 tip, Vec2 from, double size, const Style& s);

  // Text: draws laid-out glyphs and decoration lines under toPage (layout units to page).
  void emitText(const TextLayout& layout, const Affine2& toPage, const Style& s,
                const Context& ctx);

  // Extent of what a block draws in its own coordinates (cached).
  const Box2& blockBox(const OdDbBlockTableRecord* block);
  // Text too small to read on the page becomes a line along its middle; true when done.
  bool greek(const Affine2& toPage, double width, const Style& s);

  const OdDbDatabase& m_db;
  PrimitiveSink& m_sink;
  FrontendOptions m_opt;
  bool m_measuring;
  std::unordered_map<const OdDbLinetypeTableRecord*, DashPattern> m_patterns;
  const OdDbLinetypeTableRecord* m_continuous = nullptr;
  std::unordered_set<const OdDbLayerTableRecord*> m_notPlotted;
  // Entities drawn so far: nested inserts multiply, so a page has a budget.
  size_t m_visits = 0, m_entityVisits = 0;
  std::unordered_map<const OdDbBlockTableRecord*, Box2> m_blockBoxes;
  size_t m_gradientPixels = 0;  // gradient picture pixels made so far
  size_t m_shapesNotDrawn = 0;
  std::unordered_map<std::string, std::pair<const ShxFont*, uint32_t>> m_shapesByName;
  std::unordered_map<const OdDbTextStyleTableRecord*, const ShxFont*> m_shapeFiles;
  std::unordered_set<const void*> m_missingElements;  // linetype dashes counted as missing
  // Scratch buffers reused across entities.
  std::vector<Vec2> m_pts, m_pts2;
  std::vector<uint32_t> m_starts;
  std::vector<GlyphPlacement> m_glyphs;
  TextLayout m_text;
  DashedPieces m_dashed;
  // Scratch of linetype shapes and text: polyline's callers may still hold m_pts.
  std::vector<Vec2> m_elementPath, m_elementPts;
  std::vector<GlyphPlacement> m_elementGlyphs;
  TextLayout m_elementText;
};

// TEXT's characters as UTF-8: the %%d, %%p, %%c, %%nnn, %%% codes and the \U+ and \M+
// escapes decoded; %%u and %%o (underline, overline) leave no character.
std::string expandTextCodes(std::string_view s);

}  // namespace render
