// Field layouts of the objects and entities the database holds, R13 to R2000
// (with the later versions' fields where they are simple to state).
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

#include "drawingkit/dwg/DwgLayouts.h"
#include "platform/utf8.h"

namespace dwg {

namespace {

// Short names for the version constants used by the .ver(...) ranges below. A is R13, the first
// version read, so .ver(A, R14) limits a step to R13 and R14, and .ver(R15) limits it to R2000 and
// later.
constexpr int A = kR13, R14 = kR14, R15 = kR2000, R18 = kR2004, R21 = kR2007, R24 = kR2010;

// ---- Custom steps for fields whose form depends on earlier values.

// INSERT / MINSERT scale from R2000 on: a BB selects which values are stored.
void insertScale(DecodeContext& c) {
  // Every read advances the context's data reader, so the reads must follow the file's order
  // exactly.
  DwgBitReader& r = *c.data;
  // The two-bit code picks the form. With 3 nothing is stored and the scale is (1,1,1). With 1, x
  // stays 1 and y, z are DDs against 1.0. With 2, one RD is used for all three axes. With 0, x is
  // an RD and y, z are DDs against x.
  const unsigned flags = r.BB();
  // Starting from unit scale lets the forms that omit an axis leave it at 1.
  Point3 s{1, 1, 1};
  switch (flags) {
    case 3: break;
    case 1:
      s.y = r.DD(1.0);
      s.z = r.DD(1.0);
      break;
    case 2:
      // For example, a stored 2.5 gives the scale (2.5, 2.5, 2.5).
      s.x = r.RD();
      s.y = s.z = s.x;
      break;
    // Code 0 lands here: x comes raw, and y and z default to x. So a file storing only the DD
    // "same as default" markers yields a uniform scale.
    default:
      s.x = r.RD();
      s.y = r.DD(s.x);
      s.z = r.DD(s.x);
      break;
  }
  // Added under "scale" whatever the form, so later readers need not know how the file stored it.
  c.record->add("scale", s);
}

// LINE from R2000 on.
void lineR2000(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // A set bit means both z values are omitted, so neither is read.
  const bool zIsZero = r.B();
  Point3 a, b;
  a.x = r.RD();
  // Each end coordinate is a DD against the start's coordinate on the same axis. That is why the
  // reads interleave start and end per axis instead of reading two whole points.
  b.x = r.DD(a.x);
  a.y = r.RD();
  b.y = r.DD(a.y);
  if (!zIsZero) {
    a.z = r.RD();
    b.z = r.DD(a.z);
  }
  c.record->add("start", a);
  c.record->add("end", b);
}

// 3DFACE from R2000 on.
void face3dR2000(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // A set first bit means no invisible-edge flags are stored; the record then gets 0 for them.
  const bool noFlags = r.B();
  const bool zIsZero = r.B();
  Point3 p[4];
  p[0].x = r.RD();
  p[0].y = r.RD();
  // Only the first corner's z depends on the flag. The other corners always read z as a DD against
  // the previous corner's z.
  if (!zIsZero) p[0].z = r.RD();
  // Corner k is coded against corner k - 1, so the corners must be read in order.
  for (int k = 1; k < 4; ++k) {
    p[k].x = r.DD(p[k - 1].x);
    p[k].y = r.DD(p[k - 1].y);
    p[k].z = r.DD(p[k - 1].z);
  }
  // The four corners go in under one name, "corner", in file order. This matches the four separate
  // "corner" steps that R13 and R14 use.
  for (const auto& q : p) c.record->add("corner", q);
  // The edge flags follow the corners in the data, so they are read last.
  c.record->add("invisibleEdges", int64_t(noFlags ? 0 : r.BS()));
}

// VERTEX (2D): a negative start width stands for equal start and end widths.
void vertexWidths(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // A negative start width means the end width is not stored. A start of -0.5 gives start 0.5 and
  // end 0.5 from one BD. A start of 0.5 reads a second BD for the end.
  const double start = r.BD();
  double end = start;
  if (start < 0)
    end = -start;
  else
    end = r.BD();
  // Stored as its absolute value, so readers of "startWidth" never see the sign that marked equal
  // widths.
  c.record->add("startWidth", start < 0 ? -start : start);
  c.record->add("endWidth", end);
}

// LWPOLYLINE points: the first raw, the next ones as DD of the previous point
// from R2000 on.
void lwPoints(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // numPoints comes from an earlier BL step of the LWPOLYLINE layout, so this step must run after
  // it.
  const int64_t n = c.record->i("numPoints");
  // Rejects negative counts and counts the data left cannot hold, at most one point per four
  // remaining bits plus the first. With 40 bits left, up to 40 / 4 + 1 = 11 points pass. A corrupt
  // count throws before any point is read.
  if (n < 0 || static_cast<uint64_t>(n) > r.remainingBits() / 4 + 1)
    throw DwgError("DWG polyline with more points than data");
  Point2 prev;
  for (int64_t k = 0; k < n; ++k) {
    Point2 p;
    // Before R2000 every point is a raw pair. From R2000 only the first is; later ones are DDs
    // against the point before.
    if (k == 0 || r.before(DwgVersion::R2000)) {
      p = r.RD2();
    } else {
      p.x = r.DD(prev.x);
      p.y = r.DD(prev.y);
    }
    c.record->add("points", p);
    // prev carries the last point read, giving the next point's DD its defaults.
    prev = p;
  }
}

// BLOCK HEADER from R2000 on: insert count as a run of non-zero bytes.
void insertCount(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // Each non-zero byte counts one insert. The zero byte ends the run and is consumed with it.
  int64_t n = 0;
  while (r.RC() != 0) ++n;
  // The count drives the later repeat("insertCount") in the block header layout, which reads that
  // many insert handles.
  c.record->add("insertCount", n);
}

// Layer flags: R13-R14 as bits, R2000 as one BS with the lineweight inside. The bit
// after "frozen" is set for a layer that is off.
void layerFlags(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // R13 and R14 store four separate bits. Plot and the lineweight index are not in their data, so
  // they get fixed values.
  if (r.before(DwgVersion::R2000)) {
    const bool frozen = r.B();
    const bool off = r.B();
    const bool frozenNew = r.B();
    const bool locked = r.B();
    c.record->add("frozen", int64_t(frozen));
    c.record->add("off", int64_t(off));
    c.record->add("frozenInNew", int64_t(frozenNew));
    c.record->add("locked", int64_t(locked));
    c.record->add("plot", int64_t(1));
    c.record->add("lineweightIndex", int64_t(31));  // default
  } else {
    // Cast through uint16_t so a BS that reads back negative still masks as its 16 raw bits.
    const int v = static_cast<uint16_t>(r.BS());
    // Bit 1 frozen, 2 off, 4 frozen in new viewports, 8 locked, 16 plot, and 0x3E0 a five-bit
    // lineweight index. For example v = 0x231 gives frozen 1, off 0, plot 1 and index 0x220 >> 5 =
    // 17.
    c.record->add("frozen", int64_t(v & 1));
    c.record->add("off", int64_t((v & 2) ? 1 : 0));
    c.record->add("frozenInNew", int64_t((v & 4) ? 1 : 0));
    c.record->add("locked", int64_t((v & 8) ? 1 : 0));
    c.record->add("plot", int64_t((v & 16) ? 1 : 0));
    c.record->add("lineweightIndex", int64_t((v & 0x3E0) >> 5));
  }
}

// Steps shared by TEXT, ATTRIB and ATTDEF.
#define TEXT_COMMON                                                                         \
  fld(Op::BD, "elevation").ver(A, R14), fld(Op::RD2, "insertion").ver(A, R14),              \
      fld(Op::RD2, "alignment").ver(A, R14), fld(Op::BD3, "extrusion").ver(A, R14),         \
      fld(Op::BD, "thickness").ver(A, R14), fld(Op::BD, "oblique").ver(A, R14),             \
      fld(Op::BD, "rotation").ver(A, R14), fld(Op::BD, "height").ver(A, R14),               \
      fld(Op::BD, "widthFactor").ver(A, R14), fld(Op::TV, "text").ver(A, R14),              \
      fld(Op::BS, "generation").ver(A, R14), fld(Op::BS, "halign").ver(A, R14),             \
      fld(Op::BS, "valign").ver(A, R14), fld(Op::RC, "dataFlags").ver(R15),                 \
      ifc("dataFlags", Cmp::BitClear, 0x01).ver(R15), fld(Op::RD, "elevation"), endif_(),   \
      fld(Op::RD2, "insertion").ver(R15), ifc("dataFlags", Cmp::BitClear, 0x02).ver(R15),   \
      dflt(Op::DD2, "alignment", "insertion"), endif_(), fld(Op::BE, "extrusion").ver(R15), \
      fld(Op::BT, "thickness").ver(R15), ifc("dataFlags", Cmp::BitClear, 0x04).ver(R15),    \
      fld(Op::RD, "oblique"), endif_(), ifc("dataFlags", Cmp::BitClear, 0x08).ver(R15),     \
      fld(Op::RD, "rotation"), endif_(), fld(Op::RD, "height").ver(R15),                    \
      ifc("dataFlags", Cmp::BitClear, 0x10).ver(R15), fld(Op::RD, "widthFactor"), endif_(), \
      fld(Op::TV, "text").ver(R15), ifc("dataFlags", Cmp::BitClear, 0x20).ver(R15),         \
      fld(Op::BS, "generation"), endif_(), ifc("dataFlags", Cmp::BitClear, 0x40).ver(R15),  \
      fld(Op::BS, "halign"), endif_(), ifc("dataFlags", Cmp::BitClear, 0x80).ver(R15),      \
      fld(Op::BS, "valign"), endif_()

// TEXT_COMMON reads the shared placement and text. Before R2000 every value is stored; from R2000
// only those whose dataFlags bit is clear. TEXT then adds its style handle.
const Step kText[] = {TEXT_COMMON, fld(Op::H, "style")};
// ATTRIB follows the text part with its tag, an unnamed BS and the attribute flags. The 2010 RC
// and the 2007 bit have no name and are read only to keep the position; the style handle is last.
const Step kAttrib[] = {
    TEXT_COMMON,          fld(Op::RC, nullptr).ver(R24), fld(Op::TV, "tag"),
    fld(Op::BS, nullptr), fld(Op::RC, "attFlags"),       fld(Op::B, nullptr).ver(R21),
    fld(Op::H, "style")};
// ATTDEF is ATTRIB's layout plus a prompt, with one more unnamed 2010 RC before the prompt.
const Step kAttdef[] = {TEXT_COMMON,
                        fld(Op::RC, nullptr).ver(R24),
                        fld(Op::TV, "tag"),
                        fld(Op::BS, nullptr),
                        fld(Op::RC, "attFlags"),
                        fld(Op::B, nullptr).ver(R21),
                        fld(Op::RC, nullptr).ver(R24),
                        fld(Op::TV, "prompt"),
                        fld(Op::H, "style")};

// BLOCK keeps only its name.
const Step kBlock[] = {fld(Op::TV, "name")};

// Before R2000 the scale is three plain BDs; from R2000 insertScale reads the packed form. From
// 2004 an insert with attributes also stores ownedCount, which INSERT_HANDLES repeats over.
#define INSERT_HEAD                                                                         \
  fld(Op::BD3, "insertion"), fld(Op::BD, "sx").ver(A, R14), fld(Op::BD, "sy").ver(A, R14),  \
      fld(Op::BD, "sz").ver(A, R14), custom(insertScale).ver(R15), fld(Op::BD, "rotation"), \
      fld(Op::BD3, "extrusion"), fld(Op::B, "hasAttribs"),                                  \
      ifc("hasAttribs", Cmp::NonZero).ver(R18), fld(Op::BL, "ownedCount"), endif_()
// Up to R2000, attributes are given by first and last handles. From 2004 they are the ownedCount
// "attribs" handles. In every version a SEQEND handle follows only when hasAttribs is set.
#define INSERT_HANDLES                                                                          \
  fld(Op::H, "block"), ifc("hasAttribs", Cmp::NonZero).ver(A, R15), dropped(Op::H, "firstAttrib"),  \
      dropped(Op::H, "lastAttrib"), endif_(), repeat("ownedCount").ver(R18), fld(Op::H, "attribs"), \
      endrep(), ifc("hasAttribs", Cmp::NonZero), dropped(Op::H, "seqend"), endif_()

// INSERT is the head followed directly by the handles.
const Step kInsert[] = {INSERT_HEAD, INSERT_HANDLES};
// ACAD_TABLE: a block reference to the anonymous block that draws the table, in every
// version (its placement and block are read; the cells that follow, or from 2010 on the
// table content, are not).
const Step kTable[] = {INSERT_HEAD, fld(Op::H, "block")};
// MINSERT reads its array counts and spacings between the head and the handles, as the data has
// them.
const Step kMinsert[] = {INSERT_HEAD,
                         fld(Op::BS, "columns"),
                         fld(Op::BS, "rows"),
                         fld(Op::BD, "columnSpacing"),
                         fld(Op::BD, "rowSpacing"),
                         INSERT_HANDLES};

// vertexWidths reads one or two BDs depending on the start width's sign. From 2010 an unnamed BL
// sits between the bulge and the tangent.
const Step kVertex2d[] = {fld(Op::RC, "flags"),          fld(Op::BD3, "point"),
                          custom(vertexWidths),          fld(Op::BD, "bulge"),
                          fld(Op::BL, nullptr).ver(R24), dropped(Op::BD, "tangent")};
// Also the layout of mesh and polyface vertices (see kLayouts): flags and one point.
const Step kVertex3d[] = {fld(Op::RC, "flags"), fld(Op::BD3, "point")};
// The four BS vertex indices of a face all go under "index", so the record holds one list of four
// in file order.
const Step kVertexFace[] = {fld(Op::BS, "index"), fld(Op::BS, "index"), fld(Op::BS, "index"),
                            fld(Op::BS, "index")};

// Up to R2000 the vertices are reached by first and last handles; from 2004 by the counted
// "vertices" handle list. A SEQEND handle ends the list in every version.
#define POLYLINE_HANDLES                                                                           \
  fld(Op::BL, "ownedCount").ver(R18), dropped(Op::H, "firstVertex").ver(A, R15),                       \
      dropped(Op::H, "lastVertex").ver(A, R15), repeat("ownedCount").ver(R18), fld(Op::H, "vertices"), \
      endrep(), dropped(Op::H, "seqend")

// A 2D polyline header: flags, curve type, default widths, thickness, elevation and extrusion,
// then the vertex handles.
const Step kPolyline2d[] = {fld(Op::BS, "flags"),      fld(Op::BS, "curveType"),
                            fld(Op::BD, "startWidth"), fld(Op::BD, "endWidth"),
                            fld(Op::BT, "thickness"),  fld(Op::BD, "elevation"),
                            fld(Op::BE, "extrusion"),  POLYLINE_HANDLES};
// A 3D polyline stores only two flag bytes before its handles.
const Step kPolyline3d[] = {fld(Op::RC, "splineFlags"), fld(Op::RC, "closedFlags"),
                            POLYLINE_HANDLES};
// A polyface mesh keeps its vertex count; the face count follows it in the data.
const Step kPolylinePface[] = {fld(Op::BS, "numVertices"), dropped(Op::BS, "numFaces"),
                               POLYLINE_HANDLES};
// A polygon mesh keeps its flags, curve type and M and N counts; the two densities are read after
// them.
const Step kPolylineMesh[] = {
    fld(Op::BS, "flags"),    fld(Op::BS, "curveType"), fld(Op::BS, "mCount"), fld(Op::BS, "nCount"),
    dropped(Op::BS, "mDensity"), dropped(Op::BS, "nDensity"),  POLYLINE_HANDLES};

// ARC is CIRCLE's layout with the start and end angles after the extrusion.
const Step kArc[] = {fld(Op::BD3, "center"),   fld(Op::BD, "radius"),     fld(Op::BT, "thickness"),
                     fld(Op::BE, "extrusion"), fld(Op::BD, "startAngle"), fld(Op::BD, "endAngle")};
const Step kCircle[] = {fld(Op::BD3, "center"), fld(Op::BD, "radius"), fld(Op::BT, "thickness"),
                        fld(Op::BE, "extrusion")};
// Before R2000 the ends are two full points; from R2000 lineR2000 reads the packed form under the
// same names. Thickness and extrusion follow in every version.
const Step kLine[] = {fld(Op::BD3, "start").ver(A, R14), fld(Op::BD3, "end").ver(A, R14),
                      custom(lineR2000).ver(R15), fld(Op::BT, "thickness"),
                      fld(Op::BE, "extrusion")};

// Shared head of every dimension. From 2010 it opens with an unnamed RC. The attachment, line
// spacing and measurement values exist from R2000, three unnamed bits from 2007, and the clone
// point closes it.
#define DIM_COMMON                                                                               \
  fld(Op::RC, nullptr).ver(R24), fld(Op::BD3, "extrusion"), fld(Op::RD2, "textMidpoint"),        \
      fld(Op::BD, "elevation"), fld(Op::RC, "dimFlags"), fld(Op::TV, "userText"),                \
      fld(Op::BD, "textRotation"), dropped(Op::BD, "horizontalDirection"), dropped(Op::BD, "insScaleX"), \
      dropped(Op::BD, "insScaleY"), dropped(Op::BD, "insScaleZ"), dropped(Op::BD, "insRotation"),            \
      fld(Op::BS, "attachment").ver(R15), fld(Op::BS, "lineSpacingStyle").ver(R15),              \
      fld(Op::BD, "lineSpacingFactor").ver(R15), fld(Op::BD, "measurement").ver(R15),            \
      fld(Op::B, nullptr).ver(R21), fld(Op::B, nullptr).ver(R21), fld(Op::B, nullptr).ver(R21),  \
      fld(Op::RD2, "clonePoint")
// Every dimension ends with its style handle and then the block that draws it.
#define DIM_HANDLES fld(Op::H, "dimstyle"), fld(Op::H, "block")

// The dimension kinds differ only in the points and values between DIM_COMMON and DIM_HANDLES.
// Each kind reads them in its own order, so the same name can come at a different place.
const Step kDimOrdinate[] = {DIM_COMMON,          fld(Op::BD3, "p10"),      fld(Op::BD3, "p13"),
                             fld(Op::BD3, "p14"), fld(Op::RC, "dimFlags2"), DIM_HANDLES};
// Linear differs from aligned only by the dimension line's rotation after the extension-line
// rotation.
const Step kDimLinear[] = {
    DIM_COMMON,          fld(Op::BD3, "p13"),        fld(Op::BD3, "p14"),
    fld(Op::BD3, "p10"), fld(Op::BD, "extRotation"), fld(Op::BD, "dimRotation"),
    DIM_HANDLES};
const Step kDimAligned[] = {DIM_COMMON,          fld(Op::BD3, "p13"),        fld(Op::BD3, "p14"),
                            fld(Op::BD3, "p10"), fld(Op::BD, "extRotation"), DIM_HANDLES};
const Step kDimAng3Pt[] = {DIM_COMMON,          fld(Op::BD3, "p10"), fld(Op::BD3, "p13"),
                           fld(Op::BD3, "p14"), fld(Op::BD3, "p15"), DIM_HANDLES};
// The two-line angular dimension starts with a 2D point before four 3D points.
const Step kDimAng2Ln[] = {DIM_COMMON,          fld(Op::RD2, "p16"), fld(Op::BD3, "p13"),
                           fld(Op::BD3, "p14"), fld(Op::BD3, "p15"), fld(Op::BD3, "p10"),
                           DIM_HANDLES};
// Radius and diameter read the same values but take their two points in opposite orders.
const Step kDimRadius[] = {DIM_COMMON, fld(Op::BD3, "p10"), fld(Op::BD3, "p15"),
                           dropped(Op::BD, "leaderLength"), DIM_HANDLES};
const Step kDimDiameter[] = {DIM_COMMON, fld(Op::BD3, "p15"), fld(Op::BD3, "p10"),
                             dropped(Op::BD, "leaderLength"), DIM_HANDLES};

// POINT ends with the angle of its x axis, after thickness and extrusion.
const Step kPoint[] = {fld(Op::BD3, "point"), fld(Op::BT, "thickness"), fld(Op::BE, "extrusion"),
                       fld(Op::BD, "xAxisAngle")};
// In R13 and R14, 3DFACE stores four whole corners and always the edge flags. From R2000,
// face3dR2000 reads the packed form and adds the same names.
const Step kFace3d[] = {
    fld(Op::BD3, "corner").ver(A, R14),        fld(Op::BD3, "corner").ver(A, R14),
    fld(Op::BD3, "corner").ver(A, R14),        fld(Op::BD3, "corner").ver(A, R14),
    fld(Op::BS, "invisibleEdges").ver(A, R14), custom(face3dR2000).ver(R15)};
// SOLID and TRACE share this layout: four 2D corners share one elevation, which sits between
// thickness and corners.
const Step kSolid[] = {fld(Op::BT, "thickness"), fld(Op::BD, "elevation"), fld(Op::RD2, "corner"),
                       fld(Op::RD2, "corner"),   fld(Op::RD2, "corner"),   fld(Op::RD2, "corner"),
                       fld(Op::BE, "extrusion")};
// SHAPE keeps its placement, shape number and style handle.
const Step kShape[] = {
    fld(Op::BD3, "insertion"),  fld(Op::BD, "scale"),      fld(Op::BD, "rotation"),
    fld(Op::BD, "widthFactor"), fld(Op::BD, "oblique"),    fld(Op::BD, "thickness"),
    fld(Op::BS, "shapeNumber"), fld(Op::BD3, "extrusion"), fld(Op::H, "style")};

// R13 and R14 store only the centre and size; their view is read from extended data by
// readViewportView. From R2000 the view follows, and frozenLayerCount sets how many frozen layer
// handles are read. From 2007 an unnamed BS comes before that count.
const Step kViewport[] = {
    fld(Op::BD3, "center"),
    fld(Op::BD, "width"),
    fld(Op::BD, "height"),
    fld(Op::BD3, "viewTarget").ver(R15),
    fld(Op::BD3, "viewDirection").ver(R15),
    fld(Op::BD, "twist").ver(R15),
    fld(Op::BD, "viewHeight").ver(R15),
    dropped(Op::BD, "lensLength").ver(R15),
    dropped(Op::BD, "frontClip").ver(R15),
    dropped(Op::BD, "backClip").ver(R15),
    dropped(Op::BD, "snapAngle").ver(R15),
    fld(Op::RD2, "viewCenter").ver(R15),
    dropped(Op::RD2, "snapBase").ver(R15),
    dropped(Op::RD2, "snapSpacing").ver(R15),
    dropped(Op::RD2, "gridSpacing").ver(R15),
    dropped(Op::BS, "circleZoom").ver(R15),
    fld(Op::BS, nullptr).ver(R21),
    fld(Op::BL, "frozenLayerCount").ver(R15),
    fld(Op::BL, "statusFlags").ver(R15),
    fld(Op::TV, "styleSheet").ver(R15),
    dropped(Op::RC, "renderMode").ver(R15),
    fld(Op::B, nullptr).ver(R15),
    fld(Op::B, nullptr).ver(R15),
    dropped(Op::BD3, "ucsOrigin").ver(R15),
    dropped(Op::BD3, "ucsXAxis").ver(R15),
    dropped(Op::BD3, "ucsYAxis").ver(R15),
    dropped(Op::BD, "ucsElevation").ver(R15),
    fld(Op::BS, nullptr).ver(R15),
    // Handles.
    dropped(Op::H, "viewportEntityHeader").ver(A, R14),
    repeat("frozenLayerCount").ver(R15),
    fld(Op::H, "frozenLayers"),
    endrep(),
    fld(Op::H, "clipBoundary").ver(R15),
    dropped(Op::H, "viewportEntityHeader").ver(R15, R15),
};

// ELLIPSE: centre, major axis and extrusion, the minor-to-major ratio, then start and end
// parameters.
const Step kEllipse[] = {fld(Op::BD3, "center"),    fld(Op::BD3, "majorAxis"),
                         fld(Op::BD3, "extrusion"), fld(Op::BD, "axisRatio"),
                         fld(Op::BD, "startParam"), fld(Op::BD, "endParam")};

// From 2013 on the stored scenario is not what the data follows: fit data (flag 1 of the
// spline flags) with a knot parameter other than custom (15) means fit points only.
void splineScenario(DecodeContext& c) {
  // For example, flags1 = 1 with knot parameter 0 gives scenario 2 (fit points). A knot parameter
  // of 15, or a clear bit 1, gives 1.
  const bool fit = (c.record->i("splineFlags1") & 1) != 0 && c.record->i("knotParameter") != 15;
  c.record->add("scenario", int64_t(fit ? 2 : 1));
}

// Scenario 2 reads fit data and the fit point count; scenario 1 reads control data with the knot
// and control point counts. The repeats after both blocks read the lists for the counts that were
// read. From 2013, splineScenario adds the scenario the data really follows, before either test.
const Step kSpline[] = {
    fld(Op::BL, "scenario"),
    fld(Op::BL, "splineFlags1").ver(kR2013),
    fld(Op::BL, "knotParameter").ver(kR2013),
    custom(splineScenario).ver(kR2013),
    fld(Op::BL, "degree"),
    ifc("scenario", Cmp::Eq, 2),
    fld(Op::BD, "fitTolerance"),
    fld(Op::BD3, "startTangent"),
    fld(Op::BD3, "endTangent"),
    fld(Op::BL, "numFitPoints"),
    endif_(),
    ifc("scenario", Cmp::Eq, 1),
    fld(Op::B, "rational"),
    fld(Op::B, "closed"),
    fld(Op::B, "periodic"),
    fld(Op::BD, "knotTolerance"),
    fld(Op::BD, "controlTolerance"),
    fld(Op::BL, "numKnots"),
    fld(Op::BL, "numControlPoints"),
    fld(Op::B, "weighted"),
    endif_(),
    repeat("numKnots"),
    fld(Op::BD, "knots"),
    endrep(),
    repeat("numControlPoints"),
    fld(Op::BD3, "controlPoints"),
    ifc("weighted", Cmp::NonZero),
    fld(Op::BD, "weights"),
    endif_(),
    endrep(),
    repeat("numFitPoints"),
    fld(Op::BD3, "fitPoints"),
    endrep(),
};

// Shared with XLINE: a base point and a direction.
const Step kRay[] = {fld(Op::BD3, "point"), fld(Op::BD3, "vector")};

// R14 has one extra unnamed RC; R2000 and later have the cloning flag and hard-owner byte. All
// entry names come before all item handles, so names and handles pair up by position.
const Step kDictionary[] = {
    fld(Op::BL, "numItems"),
    fld(Op::RC, nullptr).ver(R14, R14),
    dropped(Op::BS, "cloning").ver(R15),
    dropped(Op::RC, "hardOwner").ver(R15),
    repeat("numItems"),
    dropped(Op::TV, "names"),
    endrep(),
    repeat("numItems"),
    fld(Op::H, "items"),
    endrep(),
};
// Same as DICTIONARY with the default entry's handle after the items.
const Step kDictionaryWithDefault[] = {
    fld(Op::BL, "numItems"),
    fld(Op::RC, nullptr).ver(R14, R14),
    dropped(Op::BS, "cloning").ver(R15),
    dropped(Op::RC, "hardOwner").ver(R15),
    repeat("numItems"),
    dropped(Op::TV, "names"),
    endrep(),
    repeat("numItems"),
    fld(Op::H, "items"),
    endrep(),
    dropped(Op::H, "defaultEntry"),
};

// The rectangle height exists only from 2007. The line spacing values and an unnamed bit exist
// from R2000. The style handle is last.
const Step kMtext[] = {
    fld(Op::BD3, "insertion"),
    fld(Op::BD3, "extrusion"),
    fld(Op::BD3, "xAxis"),
    fld(Op::BD, "rectWidth"),
    dropped(Op::BD, "rectHeight").ver(R21),
    fld(Op::BD, "height"),
    fld(Op::BS, "attachment"),
    fld(Op::BS, "drawingDirection"),
    dropped(Op::BD, "extentsHeight"),
    dropped(Op::BD, "extentsWidth"),
    fld(Op::TV, "text"),
    fld(Op::BS, "lineSpacingStyle").ver(R15),
    fld(Op::BD, "lineSpacingFactor").ver(R15),
    fld(Op::B, nullptr).ver(R15),
    fld(Op::H, "style"),
};

// LEADER keeps its points, direction vectors, hook and arrow flags and its style handle. R13 and
// R14 also store the values they use from the style.
const Step kLeader[] = {
    dropped(Op::B, "unknownBit"),
    fld(Op::BS, "annotationType"),
    fld(Op::BS, "pathType"),
    fld(Op::BL, "numPoints"),
    repeat("numPoints"),
    fld(Op::BD3, "points"),
    endrep(),
    dropped(Op::BD3, "endPointProjection"),
    fld(Op::BD3, "extrusion"),
    fld(Op::BD3, "xDirection"),
    dropped(Op::BD3, "offsetToBlockInsert").ver(R14),
    dropped(Op::BD3, "unknownPoint").ver(R15),
    // (Files of 2010 and later store no text box size: the data goes on to the hook line.)
    fld(Op::BD, "dimgap").ver(A, R14),
    fld(Op::BD, "boxHeight").ver(A, R21),
    fld(Op::BD, "boxWidth").ver(A, R21),
    fld(Op::B, "hookLineOnXDir"),
    fld(Op::B, "arrowheadOn"),
    dropped(Op::BS, "arrowheadType").ver(A, R14),
    fld(Op::BD, "dimasz").ver(A, R14),
    fld(Op::B, nullptr).ver(A, R14),
    fld(Op::B, nullptr).ver(A, R14),
    fld(Op::BS, nullptr).ver(A, R14),
    dropped(Op::BS, "byBlockColor").ver(A, R14),
    fld(Op::B, nullptr).ver(A, R14),
    fld(Op::B, nullptr).ver(A, R14),
    fld(Op::BS, nullptr).ver(R15),
    fld(Op::B, nullptr).ver(R15),
    fld(Op::B, nullptr).ver(R15),
    dropped(Op::H, "annotation"),
    fld(Op::H, "dimstyle"),
};

// The counted entries are followed by the model space and paper space handles, which the count
// leaves out.
const Step kBlockControl[] = {fld(Op::BL, "numEntries"), repeat("numEntries"),
                              fld(Op::H, "entries"),     endrep(),
                              fld(Op::H, "modelSpace"),  fld(Op::H, "paperSpace")};
// Shared by the other table controls kLayouts lists: a count and that many entry handles.
const Step kTableControl[] = {fld(Op::BL, "numEntries"), repeat("numEntries"),
                              fld(Op::H, "entries"), endrep()};

// (2007 and later files store no xref index: their data goes from the 64 flag to xdep.)
#define TABLE_ENTRY_HEAD                                                           \
  fld(Op::TV, "name"), fld(Op::B, "flag64"), dropped(Op::BS, "xrefIndex").ver(A, R18), \
      dropped(Op::B, "xdep")

// From R2000, insertCount reads the byte run that later sets how many insert handles are read. The
// preview is skipped by its byte size, and the layout handle comes last from R2000. From 2004,
// ownedCount drives the "entities" list.
const Step kBlockHeader[] = {
    TABLE_ENTRY_HEAD,
    fld(Op::B, "anonymous"),
    fld(Op::B, "hasAttdefs"),
    fld(Op::B, "isXref"),
    fld(Op::B, "isOverlaid"),
    dropped(Op::B, "loaded").ver(R15),
    fld(Op::BL, "ownedCount").ver(R18),
    fld(Op::BD3, "basePoint"),
    fld(Op::TV, "xrefPath"),
    custom(insertCount).ver(R15),
    fld(Op::TV, "description").ver(R15),
    fld(Op::BL, "previewSize").ver(R15),
    skipBytes("previewSize").ver(R15),
    dropped(Op::BS, "insertUnits").ver(R21),
    fld(Op::B, nullptr).ver(R21),
    fld(Op::RC, nullptr).ver(R21),
    // Handles.
    fld(Op::H, nullptr),
    dropped(Op::H, "blockEntity"),
    ifc("isXref", Cmp::Eq, 0).ver(A, R15),
    ifc("isOverlaid", Cmp::Eq, 0),
    dropped(Op::H, "firstEntity"),
    dropped(Op::H, "lastEntity"),
    endif_(),
    endif_(),
    repeat("ownedCount").ver(R18),
    fld(Op::H, "entities"),
    endrep(),
    dropped(Op::H, "endblkEntity"),
    repeat("insertCount").ver(R15),
    dropped(Op::H, "inserts"),
    endrep(),
    fld(Op::H, "layout").ver(R15),
};

// LAYER: the flags through layerFlags, the colour, then the handles with the linetype last.
const Step kLayer[] = {TABLE_ENTRY_HEAD,
                       custom(layerFlags),
                       fld(Op::CMC, "color"),
                       dropped(Op::H, "xrefBlock"),
                       dropped(Op::H, "plotStyle").ver(R15),
                       dropped(Op::H, "material").ver(R21),
                       fld(Op::H, "linetype")};

// (The files hold the shape-file flag before the vertical flag, not after it as the
// reference has them: shape files read the other way round lose their flag.)
const Step kStyle[] = {
    TABLE_ENTRY_HEAD,           fld(Op::B, "shapeFile"),    fld(Op::B, "vertical"),
    fld(Op::BD, "fixedHeight"), fld(Op::BD, "widthFactor"), fld(Op::BD, "oblique"),
    fld(Op::RC, "generation"),  fld(Op::BD, "lastHeight"),  fld(Op::TV, "fontName"),
    fld(Op::TV, "bigFontName"), dropped(Op::H, "xrefBlock")};

// Dimension styles. Files of R13 and R14 hold the values in their own order, with the
// arrow block names as text; from 2000 on the values follow the order below and the
// arrow blocks are handles.
const Step kDimstyle[] = {
    TABLE_ENTRY_HEAD,
    // R13 and R14.
    dropped(Op::B, "dimtol").ver(A, R14),
    dropped(Op::B, "dimlim").ver(A, R14),
    dropped(Op::B, "dimtih").ver(A, R14),
    dropped(Op::B, "dimtoh").ver(A, R14),
    dropped(Op::B, "dimse1").ver(A, R14),
    dropped(Op::B, "dimse2").ver(A, R14),
    dropped(Op::B, "dimalt").ver(A, R14),
    dropped(Op::B, "dimtofl").ver(A, R14),
    dropped(Op::B, "dimsah").ver(A, R14),
    dropped(Op::B, "dimtix").ver(A, R14),
    dropped(Op::B, "dimsoxd").ver(A, R14),
    dropped(Op::RC, "dimaltd").ver(A, R14),
    dropped(Op::RC, "dimzin").ver(A, R14),
    dropped(Op::B, "dimsd1").ver(A, R14),
    dropped(Op::B, "dimsd2").ver(A, R14),
    dropped(Op::RC, "dimtolj").ver(A, R14),
    dropped(Op::RC, "dimjust").ver(A, R14),
    dropped(Op::RC, "dimfit").ver(A, R14),
    dropped(Op::B, "dimupt").ver(A, R14),
    dropped(Op::RC, "dimtzin").ver(A, R14),
    dropped(Op::RC, "dimaltz").ver(A, R14),
    dropped(Op::RC, "dimalttz").ver(A, R14),
    fld(Op::RC, "dimtad").ver(A, R14),
    dropped(Op::BS, "dimunit").ver(A, R14),
    dropped(Op::BS, "dimaunit").ver(A, R14),
    fld(Op::BS, "dimdec").ver(A, R14),
    dropped(Op::BS, "dimtdec").ver(A, R14),
    dropped(Op::BS, "dimaltu").ver(A, R14),
    dropped(Op::BS, "dimalttd").ver(A, R14),
    fld(Op::BD, "dimscale").ver(A, R14),
    fld(Op::BD, "dimasz").ver(A, R14),
    fld(Op::BD, "dimexo").ver(A, R14),
    dropped(Op::BD, "dimdli").ver(A, R14),
    fld(Op::BD, "dimexe").ver(A, R14),
    dropped(Op::BD, "dimrnd").ver(A, R14),
    dropped(Op::BD, "dimdle").ver(A, R14),
    dropped(Op::BD, "dimtp").ver(A, R14),
    dropped(Op::BD, "dimtm").ver(A, R14),
    fld(Op::BD, "dimtxt").ver(A, R14),
    fld(Op::BD, "dimcen").ver(A, R14),
    fld(Op::BD, "dimtsz").ver(A, R14),
    dropped(Op::BD, "dimaltf").ver(A, R14),
    fld(Op::BD, "dimlfac").ver(A, R14),
    dropped(Op::BD, "dimtvp").ver(A, R14),
    dropped(Op::BD, "dimtfac").ver(A, R14),
    fld(Op::BD, "dimgap").ver(A, R14),
    dropped(Op::TV, "dimpost").ver(A, R14),
    dropped(Op::TV, "dimapost").ver(A, R14),
    fld(Op::TV, "dimblk").ver(A, R14),
    dropped(Op::TV, "dimblk1").ver(A, R14),
    dropped(Op::TV, "dimblk2").ver(A, R14),
    fld(Op::CMC, "dimclrd").ver(A, R14),
    fld(Op::CMC, "dimclre").ver(A, R14),
    fld(Op::CMC, "dimclrt").ver(A, R14),
    // 2000 and later.
    dropped(Op::TV, "dimpost").ver(R15),
    dropped(Op::TV, "dimapost").ver(R15),
    fld(Op::BD, "dimscale").ver(R15),
    fld(Op::BD, "dimasz").ver(R15),
    fld(Op::BD, "dimexo").ver(R15),
    dropped(Op::BD, "dimdli").ver(R15),
    fld(Op::BD, "dimexe").ver(R15),
    dropped(Op::BD, "dimrnd").ver(R15),
    dropped(Op::BD, "dimdle").ver(R15),
    dropped(Op::BD, "dimtp").ver(R15),
    dropped(Op::BD, "dimtm").ver(R15),
    dropped(Op::BD, "dimfxl").ver(R21),
    dropped(Op::BD, "dimjogang").ver(R21),
    dropped(Op::BS, "dimtfill").ver(R21),
    dropped(Op::CMC, "dimtfillclr").ver(R21),
    dropped(Op::B, "dimtol").ver(R15),
    dropped(Op::B, "dimlim").ver(R15),
    dropped(Op::B, "dimtih").ver(R15),
    dropped(Op::B, "dimtoh").ver(R15),
    dropped(Op::B, "dimse1").ver(R15),
    dropped(Op::B, "dimse2").ver(R15),
    fld(Op::BS, "dimtad").ver(R15),
    dropped(Op::BS, "dimzin").ver(R15),
    dropped(Op::BS, "dimazin").ver(R15),
    dropped(Op::BS, "dimarcsym").ver(R21),
    fld(Op::BD, "dimtxt").ver(R15),
    fld(Op::BD, "dimcen").ver(R15),
    fld(Op::BD, "dimtsz").ver(R15),
    dropped(Op::BD, "dimaltf").ver(R15),
    fld(Op::BD, "dimlfac").ver(R15),
    dropped(Op::BD, "dimtvp").ver(R15),
    dropped(Op::BD, "dimtfac").ver(R15),
    fld(Op::BD, "dimgap").ver(R15),
    dropped(Op::BD, "dimaltrnd").ver(R15),
    dropped(Op::B, "dimalt").ver(R15),
    dropped(Op::BS, "dimaltd").ver(R15),
    dropped(Op::B, "dimtofl").ver(R15),
    dropped(Op::B, "dimsah").ver(R15),
    dropped(Op::B, "dimtix").ver(R15),
    dropped(Op::B, "dimsoxd").ver(R15),
    fld(Op::CMC, "dimclrd").ver(R15),
    fld(Op::CMC, "dimclre").ver(R15),
    fld(Op::CMC, "dimclrt").ver(R15),
    dropped(Op::BS, "dimadec").ver(R15),
    fld(Op::BS, "dimdec").ver(R15),
    dropped(Op::BS, "dimtdec").ver(R15),
    dropped(Op::BS, "dimaltu").ver(R15),
    dropped(Op::BS, "dimalttd").ver(R15),
    dropped(Op::BS, "dimaunit").ver(R15),
    dropped(Op::BS, "dimfrac").ver(R15),
    dropped(Op::BS, "dimlunit").ver(R15),
    dropped(Op::BS, "dimdsep").ver(R15),
    dropped(Op::BS, "dimtmove").ver(R15),
    dropped(Op::BS, "dimjust").ver(R15),
    dropped(Op::B, "dimsd1").ver(R15),
    dropped(Op::B, "dimsd2").ver(R15),
    dropped(Op::BS, "dimtolj").ver(R15),
    dropped(Op::BS, "dimtzin").ver(R15),
    dropped(Op::BS, "dimaltz").ver(R15),
    dropped(Op::BS, "dimalttz").ver(R15),
    dropped(Op::B, "dimupt").ver(R15),
    dropped(Op::BS, "dimfit").ver(R15),
    dropped(Op::B, "dimfxlon").ver(R21),
    dropped(Op::B, "dimtxtdirection").ver(R24),
    dropped(Op::BD, "dimaltmzf").ver(R24),
    dropped(Op::TV, "dimaltmzs").ver(R24),
    dropped(Op::BD, "dimmzf").ver(R24),
    dropped(Op::TV, "dimmzs").ver(R24),
    dropped(Op::BS, "dimlwd").ver(R15),
    dropped(Op::BS, "dimlwe").ver(R15),
    fld(Op::B, nullptr),
    // Handles.
    dropped(Op::H, "xrefBlock"),
    fld(Op::H, "dimtxsty"),
    dropped(Op::H, "dimldrblk").ver(R15),
    fld(Op::H, "dimblkHandle").ver(R15),
    dropped(Op::H, "dimblk1Handle").ver(R15),
    dropped(Op::H, "dimblk2Handle").ver(R15),
};

// The text area of complex dashes: 256 bytes up to R2004 (code page texts), 512 bytes
// from 2007 on (UTF-16 texts), there only when a dash draws text. Each text dash's
// shape code is the byte offset of its zero-ended text; the texts are added as
// "dashText", with the dash's place as "dashTextIndex".
void ltypeTexts(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // From 2007 the area is 512 bytes and holds 16-bit characters; before, 256 bytes of 8-bit ones.
  const bool wide = r.atLeast(DwgVersion::R2007);
  // Bit 2 of a dash's shape flag marks a dash that draws text.
  constexpr int64_t kText = 2;
  bool anyText = false;
  // Scans the "shapeFlag" values that the dash repeat added just before this step.
  for (DwgRecord::Values f = c.record->values("shapeFlag"); !f.done();)
    if (const auto* v = std::get_if<int64_t>(&f.next()); v && (*v & kText)) anyText = true;
  // From 2007 the area exists only when some dash has text. Before 2007 it is always there and
  // must be skipped even with no text.
  if (wide && !anyText) return;
  const size_t size = wide ? 512 : 256;
  // The whole area must be left in the data; a shorter remainder throws.
  if (r.remainingBits() / 8 < size) throw DwgError("DWG linetype text area is truncated");
  // start is the area's first bit. The texts are read through a copy of the reader, so r stays
  // past the area where the handles begin.
  const size_t start = r.position();
  // Moves past the area now, before any text is read.
  r.seek(start + size * 8);
  if (!anyText) return;
  // Walks flags and codes in step: both come from the same repeat, so their k-th values belong to
  // the same dash.
  DwgRecord::Values flags = c.record->values("shapeFlag"), codes = c.record->values("shapeCode");
  for (int64_t k = 0; !flags.done() && !codes.done(); ++k) {
    const auto* flag = std::get_if<int64_t>(&flags.next());
    const auto* code = std::get_if<int64_t>(&codes.next());
    // A dash is skipped unless it has the text bit and a code inside the area. With a 256-byte
    // area, a code of 300 or -1 adds nothing.
    if (!flag || !code || !(*flag & kText) || *code < 0 || static_cast<size_t>(*code) >= size)
      continue;
    // A copy of the reader, so jumping to each text leaves r untouched.
    DwgBitReader t = r;
    t.seek(start + static_cast<size_t>(*code) * 8);
    std::string text;
    // Reads from the code's offset until a zero or the area's end. A wide read needs two bytes
    // left, so a text at offset 510 of 512 yields at most one character.
    for (size_t at = static_cast<size_t>(*code); at + (wide ? 2 : 1) <= size; at += wide ? 2 : 1) {
      const uint32_t ch = wide ? static_cast<uint16_t>(t.RS()) : t.RC();
      if (ch == 0) break;
      // Before 2007 each byte is appended as it is, in the file's code page.
      if (!wide) {
        text += static_cast<char>(ch);
      } else if (ch >= 0xD800 && ch < 0xE000) {
        // A surrogate unit is replaced by U+FFFD rather than joined with its pair.
        appendUtf8OrReplacement(text, U'\uFFFD');  // no pairs in a dash's few letters
      } else {
        appendUtf8OrReplacement(text, ch);
      }
    }
    // k is the dash's place among all dashes, not among text dashes. Index and text are added
    // together so the two lists pair up.
    c.record->add("dashTextIndex", k);
    c.record->add("dashText", std::move(text));
  }
}

// The dash repeat fills the "shapeCode" and "shapeFlag" lists that ltypeTexts reads right after
// it. The xref block and one shape-file handle per dash follow the text area.
const Step kLtype[] = {
    TABLE_ENTRY_HEAD,
    fld(Op::TV, "description"),
    fld(Op::BD, "patternLength"),
    fld(Op::RC, "alignment"),
    fld(Op::RC, "numDashes"),
    repeat("numDashes"),
    fld(Op::BD, "dashLength"),
    fld(Op::BS, "shapeCode"),
    fld(Op::RD, "xOffset"),
    fld(Op::RD, "yOffset"),
    fld(Op::BD, "dashScale"),
    fld(Op::BD, "dashRotation"),
    fld(Op::BS, "shapeFlag"),
    endrep(),
    custom(ltypeTexts),
    dropped(Op::H, "xrefBlock"),
    repeat("numDashes"),
    fld(Op::H, "dashShapeFiles"),
    endrep(),
};

// Registered applications: their name tells whose extended data is whose.
const Step kAppid[] = {TABLE_ENTRY_HEAD};

// VPORT table entry: view height, aspect ratio, centre, target, direction and twist.
const Step kVport[] = {
    TABLE_ENTRY_HEAD,           fld(Op::BD, "viewHeight"),  fld(Op::BD, "aspectRatio"),
    fld(Op::RD2, "viewCenter"), fld(Op::BD3, "viewTarget"), fld(Op::BD3, "viewDirection"),
    fld(Op::BD, "twist"),       dropped(Op::BD, "lensLength"),  dropped(Op::BD, "frontClip"),
    dropped(Op::BD, "backClip"),
};

// Flag bits select the optional values: 4 constant width, 8 elevation, 2 thickness, 1 extrusion,
// 16 bulges, 32 widths, and from 2010 1024 vertex ids. For example, flags 0x30 reads numBulges and
// numWidths and skips the rest. Widths come in pairs per point under one list.
const Step kLwpolyline[] = {
    fld(Op::BS, "flags"),
    ifc("flags", Cmp::BitSet, 4),
    fld(Op::BD, "constantWidth"),
    endif_(),
    ifc("flags", Cmp::BitSet, 8),
    fld(Op::BD, "elevation"),
    endif_(),
    ifc("flags", Cmp::BitSet, 2),
    fld(Op::BD, "thickness"),
    endif_(),
    ifc("flags", Cmp::BitSet, 1),
    fld(Op::BD3, "extrusion"),
    endif_(),
    fld(Op::BL, "numPoints"),
    ifc("flags", Cmp::BitSet, 16),
    fld(Op::BL, "numBulges"),
    endif_(),
    ifc("flags", Cmp::BitSet, 1024).ver(R24),
    fld(Op::BL, "numIds"),
    endif_(),
    ifc("flags", Cmp::BitSet, 32),
    fld(Op::BL, "numWidths"),
    endif_(),
    custom(lwPoints),
    repeat("numBulges"),
    fld(Op::BD, "bulges"),
    endrep(),
    repeat("numIds"),
    fld(Op::BL, nullptr),
    endrep(),
    repeat("numWidths"),
    fld(Op::BD, "widths"),
    fld(Op::BD, "widths"),
    endrep(),
};

// LAYOUT: the plot settings, then the layout's own name, tab order, limits, insertion base and
// extents, then its handles. The plot view name is stored as text only up to R2000.
const Step kLayout[] = {
    fld(Op::TV, "pageSetupName"),
    fld(Op::TV, "printerConfig"),
    fld(Op::BS, "plotLayoutFlags"),
    fld(Op::BD, "leftMargin"),
    fld(Op::BD, "bottomMargin"),
    fld(Op::BD, "rightMargin"),
    fld(Op::BD, "topMargin"),
    fld(Op::BD, "paperWidth"),
    fld(Op::BD, "paperHeight"),
    fld(Op::TV, "paperSize"),
    fld(Op::BD2, "plotOrigin"),
    fld(Op::BS, "paperUnits"),
    fld(Op::BS, "plotRotation"),
    fld(Op::BS, "plotType"),
    fld(Op::BD2, "windowMin"),
    fld(Op::BD2, "windowMax"),
    fld(Op::T, "plotViewName").ver(A, R15),
    fld(Op::BD, "realWorldUnits"),
    fld(Op::BD, "drawingUnits"),
    fld(Op::TV, "styleSheet"),
    fld(Op::BS, "scaleType"),
    fld(Op::BD, "scaleFactor"),
    fld(Op::BD2, "paperImageOrigin"),
    fld(Op::BS, nullptr).ver(R18),
    fld(Op::BS, nullptr).ver(R18),
    fld(Op::BS, nullptr).ver(R18),
    fld(Op::TV, "layoutName"),
    fld(Op::BL, "tabOrder"),
    fld(Op::BS, "layoutFlags"),
    dropped(Op::BD3, "ucsOrigin"),
    fld(Op::RD2, "limMin"),
    fld(Op::RD2, "limMax"),
    fld(Op::BD3, "insBase"),
    dropped(Op::BD3, "ucsXAxis"),
    dropped(Op::BD3, "ucsYAxis"),
    fld(Op::BD, "elevation"),
    dropped(Op::BS, "orthoViewType"),
    fld(Op::BD3, "extMin"),
    // (The viewport count that 2004 and later would store here is not in their files: the
    // data stream ends with the extents.)
    fld(Op::BD3, "extMax"),
    dropped(Op::H, "plotView").ver(R18),
    dropped(Op::H, "visualStyle").ver(R21),
    fld(Op::H, "blockRecord"),
    fld(Op::H, "lastActiveViewport"),
    dropped(Op::H, "baseUcs"),
    dropped(Op::H, "namedUcs"),
};

// HATCH: the pixel size is stored when any path has flag 4; the boundary handles
// follow for every path together.
void hatchTail(DecodeContext& c) {
  // If any path has flag 4, anyDerived becomes non-zero and the pixel size is read. The sum of all
  // paths' boundary counts is how many handles end the object.
  int64_t anyDerived = 0, total = 0;
  // For example, path flags {1, 4, 2} give anyDerived 4, and boundary counts {2, 0, 3} give 5
  // trailing handles.
  for (int64_t f : c.record->ints("pathFlags")) anyDerived |= f & 4;
  for (int64_t n : c.record->ints("pathBoundaryCount")) total += n;
  c.record->add("anyDerived", anyDerived);
  c.record->add("totalBoundaryHandles", total);
}

// Paths are flattened: each value is appended to its list in reading order, and the
// reader of the database model walks the lists with the counts.
const Step kHatch[] = {
    fld(Op::BL, "isGradient").ver(R18),
    fld(Op::BL, nullptr).ver(R18),
    fld(Op::BD, "gradientAngle").ver(R18),
    fld(Op::BD, "gradientShift").ver(R18),
    fld(Op::BL, "gradientSingleColor").ver(R18),
    fld(Op::BD, "gradientTint").ver(R18),
    fld(Op::BL, "numGradientColors").ver(R18),
    repeat("numGradientColors").ver(R18),
    fld(Op::BD, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BL, "gradientRgb"),
    fld(Op::RC, nullptr),
    endrep(),
    fld(Op::TV, "gradientName").ver(R18),
    fld(Op::BD, "elevation"),
    fld(Op::BD3, "extrusion"),
    fld(Op::TV, "patternName"),
    fld(Op::B, "solidFill"),
    dropped(Op::B, "associative"),
    fld(Op::BL, "numPaths"),
    repeat("numPaths"),
    fld(Op::BL, "pathFlags"),
    ifc("pathFlags", Cmp::BitClear, 2),
    fld(Op::BL, "pathSegCount"),
    repeat("pathSegCount"),
    fld(Op::RC, "segType"),
    ifc("segType", Cmp::Eq, 1),
    fld(Op::RD2, "lineStart"),
    fld(Op::RD2, "lineEnd"),
    endif_(),
    ifc("segType", Cmp::Eq, 2),
    fld(Op::RD2, "arcCenter"),
    fld(Op::BD, "arcRadius"),
    fld(Op::BD, "arcStart"),
    fld(Op::BD, "arcEnd"),
    fld(Op::B, "arcCcw"),
    endif_(),
    ifc("segType", Cmp::Eq, 3),
    fld(Op::RD2, "ellCenter"),
    fld(Op::RD2, "ellMajor"),
    fld(Op::BD, "ellRatio"),
    fld(Op::BD, "ellStart"),
    fld(Op::BD, "ellEnd"),
    fld(Op::B, "ellCcw"),
    endif_(),
    ifc("segType", Cmp::Eq, 4),
    fld(Op::BL, "splDegree"),
    fld(Op::B, "splRational"),
    fld(Op::B, "splPeriodic"),
    fld(Op::BL, "splKnotCount"),
    fld(Op::BL, "splCtrlCount"),
    repeat("splKnotCount"),
    fld(Op::BD, "splKnots"),
    endrep(),
    repeat("splCtrlCount"),
    fld(Op::RD2, "splCtrl"),
    ifc("splRational", Cmp::NonZero),
    fld(Op::BD, "splWeights"),
    endif_(),
    endrep(),
    fld(Op::BL, "splFitCount").ver(R24),
    repeat("splFitCount").ver(R24),
    dropped(Op::RD2, "splFit"),
    endrep(),
    fld(Op::RD2, nullptr).ver(R24),
    fld(Op::RD2, nullptr).ver(R24),
    endif_(),
    endrep(),
    endif_(),
    ifc("pathFlags", Cmp::BitSet, 2),
    fld(Op::B, "polyBulges"),
    fld(Op::B, "polyClosed"),
    fld(Op::BL, "polyCount"),
    repeat("polyCount"),
    fld(Op::RD2, "polyPoints"),
    ifc("polyBulges", Cmp::NonZero),
    fld(Op::BD, "polyBulge"),
    endif_(),
    endrep(),
    endif_(),
    fld(Op::BL, "pathBoundaryCount"),
    endrep(),
    fld(Op::BS, "style"),
    fld(Op::BS, "patternType"),
    ifc("solidFill", Cmp::Eq, 0),
    fld(Op::BD, "patternAngle"),
    fld(Op::BD, "patternScale"),
    fld(Op::B, "patternDouble"),
    fld(Op::BS, "numDefLines"),
    repeat("numDefLines"),
    fld(Op::BD, "defAngle"),
    fld(Op::BD2, "defBase"),
    fld(Op::BD2, "defOffset"),
    fld(Op::BS, "defDashCount"),
    repeat("defDashCount"),
    fld(Op::BD, "defDashes"),
    endrep(),
    endrep(),
    endif_(),
    custom(hatchTail),
    ifc("anyDerived", Cmp::NonZero),
    dropped(Op::BD, "pixelSize"),
    endif_(),
    fld(Op::BL, "numSeeds"),
    repeat("numSeeds"),
    fld(Op::RD2, nullptr),
    endrep(),
    repeat("totalBoundaryHandles"),
    fld(Op::H, nullptr),
    endrep(),
};

// IMAGE and WIPEOUT share one layout.
const Step kImage[] = {
    dropped(Op::BL, "classVersion"),
    fld(Op::BD3, "origin"),
    fld(Op::BD3, "uVector"),
    fld(Op::BD3, "vVector"),
    fld(Op::RD2, "size"),
    fld(Op::BS, "displayFlags"),
    fld(Op::B, "clipping"),
    fld(Op::RC, "brightness"),
    fld(Op::RC, "contrast"),
    fld(Op::RC, "fade"),
    fld(Op::B, "clipInside").ver(R24),
    fld(Op::BS, "clipType"),
    ifc("clipType", Cmp::Eq, 1),
    fld(Op::RD2, "clipVertices"),
    fld(Op::RD2, "clipVertices"),
    endif_(),
    ifc("clipType", Cmp::Ne, 1),
    fld(Op::BL, "numClipVertices"),
    repeat("numClipVertices"),
    fld(Op::RD2, "clipVertices"),
    endrep(),
    endif_(),
    fld(Op::H, "imageDef"),
    fld(Op::H, nullptr),
};
// IMAGEDEF keeps the image size in pixels and the file path.
const Step kImageDef[] = {
    dropped(Op::BL, "classVersion"), fld(Op::RD2, "size"),           fld(Op::TV, "path"),
    dropped(Op::B, "loaded"),        dropped(Op::RC, "resolutionUnits"), dropped(Op::RD2, "pixelSize")};

// MULTILEADER (2007 and later; earlier files keep them in a form of their own, read as
// an unknown class): its annotation context first (leader roots, each with
// leader lines; then the text or block content), then the style values. Handles come
// in reading order from the handle stream.
const Step kMLeader[] = {
    fld(Op::BS, nullptr).ver(R24),  // version
    fld(Op::BL, "numRoots"),
    repeat("numRoots"),
    fld(Op::B, nullptr),
    fld(Op::B, "rootHasDogleg"),
    fld(Op::BD3, "rootConnection"),
    fld(Op::BD3, "rootDirection"),
    fld(Op::BL, "rootBreakCount"),
    repeat("rootBreakCount"),
    fld(Op::BD3, nullptr),
    fld(Op::BD3, nullptr),
    endrep(),
    fld(Op::BL, nullptr),
    fld(Op::BD, "rootLandingDistance"),
    fld(Op::BL, "rootLineCount"),
    repeat("rootLineCount"),
    fld(Op::BL, "linePointCount"),
    repeat("linePointCount"),
    fld(Op::BD3, "linePoints"),
    endrep(),
    fld(Op::BL, "lineBreakInfoCount"),
    repeat("lineBreakInfoCount"),
    fld(Op::BL, nullptr),
    fld(Op::BL, "lineBreakPairs"),
    repeat("lineBreakPairs"),
    fld(Op::BD3, nullptr),
    fld(Op::BD3, nullptr),
    endrep(),
    endrep(),
    fld(Op::BL, nullptr),
    fld(Op::BS, nullptr).ver(R24),
    fld(Op::CMC, nullptr).ver(R24),
    fld(Op::H, nullptr).ver(R24),
    fld(Op::BL, nullptr).ver(R24),
    fld(Op::BD, nullptr).ver(R24),
    fld(Op::H, nullptr).ver(R24),
    fld(Op::BL, nullptr).ver(R24),
    endrep(),
    fld(Op::BS, nullptr).ver(R24),
    endrep(),
    fld(Op::BD, "ctxScale"),
    fld(Op::BD3, nullptr),
    fld(Op::BD, "ctxTextHeight"),
    fld(Op::BD, "ctxArrowSize"),
    fld(Op::BD, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::B, "hasText"),
    ifc("hasText", Cmp::NonZero),
    fld(Op::TV, "text"),
    fld(Op::BD3, nullptr),
    fld(Op::H, "ctxTextStyle"),
    fld(Op::BD3, "textLocation"),
    fld(Op::BD3, "textDirection"),
    fld(Op::BD, "textRotation"),
    fld(Op::BD, "textWidth"),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::CMC, "ctxTextColor"),
    fld(Op::BS, "textAttachment"),
    fld(Op::BS, nullptr),
    fld(Op::CMC, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BL, nullptr),
    fld(Op::B, nullptr),
    fld(Op::B, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::B, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::B, nullptr),
    fld(Op::BL, "columnCount"),
    repeat("columnCount"),
    fld(Op::BD, nullptr),
    endrep(),
    fld(Op::B, nullptr),
    fld(Op::B, nullptr),
    endif_(),
    ifc("hasText", Cmp::Eq, 0),
    fld(Op::B, "hasBlock"),
    ifc("hasBlock", Cmp::NonZero),
    fld(Op::H, "ctxBlock"),
    fld(Op::BD3, nullptr),
    fld(Op::BD3, "blockLocation"),
    fld(Op::BD3, "blockScale"),
    fld(Op::BD, "blockRotation"),
    fld(Op::CMC, "ctxBlockColor"),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    endif_(),
    endif_(),
    fld(Op::BD3, nullptr),
    fld(Op::BD3, nullptr),
    fld(Op::BD3, nullptr),
    fld(Op::B, nullptr),
    fld(Op::BS, nullptr).ver(R24),
    fld(Op::BS, nullptr).ver(R24),
    // The entity's own values.
    dropped(Op::H, "leaderStyle"),
    dropped(Op::BL, "overrideFlags"),
    fld(Op::BS, "leaderType"),
    fld(Op::CMC, "leaderColor"),
    fld(Op::H, nullptr),
    fld(Op::BL, nullptr),
    fld(Op::B, nullptr),
    dropped(Op::B, "doglegEnabled"),
    fld(Op::BD, nullptr),
    fld(Op::H, nullptr),
    fld(Op::BD, "arrowSize"),
    fld(Op::BS, "contentType"),
    fld(Op::H, "styleTextStyle"),
    fld(Op::BS, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::CMC, "styleTextColor"),
    fld(Op::B, nullptr),
    fld(Op::H, "styleBlock"),
    fld(Op::CMC, "styleBlockColor"),
    fld(Op::BD3, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::B, nullptr),
    // (2007 files only: a list of arrow heads.)
    fld(Op::BL, "numArrowHeads").ver(R21, R21),
    repeat("numArrowHeads").ver(R21, R21),
    fld(Op::B, nullptr),
    fld(Op::H, nullptr),
    endrep(),
    fld(Op::BL, "numBlockLabels"),
    repeat("numBlockLabels"),
    fld(Op::H, nullptr),
    fld(Op::TV, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BD, nullptr),
    endrep(),
    fld(Op::B, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BS, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::BS, nullptr).ver(R24),
    fld(Op::BS, nullptr).ver(R24),
    fld(Op::BS, nullptr).ver(R24),
    fld(Op::B, nullptr).ver(kR2013),
};

// TOLERANCE: the feature control frame's text, placed by its insertion point and
// direction; its look comes from the dimension style.
const Step kTolerance[] = {
    fld(Op::BS, nullptr).ver(A, R14),
    fld(Op::BD, nullptr).ver(A, R14),
    fld(Op::BD, nullptr).ver(A, R14),
    fld(Op::BD3, "insertion"),
    fld(Op::BD3, "xDirection"),
    fld(Op::BD3, "extrusion"),
    fld(Op::TV, "text"),
    fld(Op::H, "dimstyle"),
};

// MLINE: per vertex its point, direction and miter, then for each line of the style its
// segment parameters (the first is the line's distance along the miter) and its area
// fill parameters.
const Step kMline[] = {
    fld(Op::BD, "scale"),
    dropped(Op::RC, "justification"),
    fld(Op::BD3, "basePoint"),
    fld(Op::BD3, "extrusion"),
    fld(Op::BS, "openClosed"),
    fld(Op::RC, "linesInStyle"),
    fld(Op::BS, "numVertices"),
    repeat("numVertices"),
    fld(Op::BD3, "vertexPoints"),
    fld(Op::BD3, nullptr),
    fld(Op::BD3, "vertexMiters"),
    repeat("linesInStyle"),
    fld(Op::BS, "segCount"),
    repeat("segCount"),
    fld(Op::BD, "segParams"),
    endrep(),
    fld(Op::BS, "fillCount"),
    repeat("fillCount"),
    fld(Op::BD, nullptr),
    endrep(),
    endrep(),
    endrep(),
    fld(Op::H, "mlineStyle"),
};

// OLE2FRAME: only the frame, from the head of the OLE data: two bytes, then the four
// corners (WCS) from the upper left clockwise. Data too short for them gives none.
void ole2Corners(DecodeContext& c) {
  DwgBitReader& r = *c.data;
  // dataLength is the BL read just before this step in kOle2Frame.
  const int64_t size = c.record->i("dataLength");
  // Two leading bytes plus four corners of three 8-byte doubles: 2 + 96 = 98 bytes.
  constexpr int64_t kHead = 2 + 4 * 24;
  // Adds no corners when the stated length or the data left is under 98 bytes. A dataLength of 50
  // adds none.
  if (size < kHead || r.remainingBits() / 8 < static_cast<size_t>(kHead)) return;
  // The two leading bytes are read only to reach the corners.
  r.RC();
  r.RC();
  // Four corners are added under "corner", upper left first and clockwise.
  for (int k = 0; k < 4; ++k) c.record->add("corner", r.RD3());
}

// The OLE data's length comes before ole2Corners, which needs it.
const Step kOle2Frame[] = {dropped(Op::BS, "oleFlags"), dropped(Op::BS, "mode").ver(R15),
                           fld(Op::BL, "dataLength"), custom(ole2Corners)};

// MLINESTYLE: its flags, fill colour and lines (offset, colour, linetype: an index into
// the linetype table before 2018, a handle from 2018 on).
const Step kMlineStyle[] = {
    fld(Op::TV, "name"),
    fld(Op::TV, nullptr),
    fld(Op::BS, "styleFlags"),
    fld(Op::CMC, "fillColor"),
    fld(Op::BD, nullptr),
    fld(Op::BD, nullptr),
    fld(Op::RC, "numLines"),
    repeat("numLines"),
    dropped(Op::BD, "lineOffsets"),
    fld(Op::CMC, "lineColors"),
    fld(Op::BS, "lineLtIndex").ver(A, kR2013),
    fld(Op::H, "lineLtypes").ver(kR2018),
    endrep(),
};

// Pairs a kind with its type-specific steps.
struct LayoutEntry {
  Kind kind;
  std::span<const Step> steps;
};

// Several kinds share one layout: the vertex, table control, solid/trace, ray/xline and
// image/wipeout kinds. ENDBLK and SEQEND have empty layouts, so they count as known with no data.
// Kinds not listed are unknown to objectLayout and objectProgram.
const LayoutEntry kLayouts[] = {
    {Kind::Text, kText},
    {Kind::Attrib, kAttrib},
    {Kind::Attdef, kAttdef},
    {Kind::Block, kBlock},
    {Kind::Endblk, {}},
    {Kind::Seqend, {}},
    {Kind::Insert, kInsert},
    {Kind::Minsert, kMinsert},
    {Kind::Vertex2d, kVertex2d},
    {Kind::Vertex3d, kVertex3d},
    {Kind::VertexMesh, kVertex3d},
    {Kind::VertexPface, kVertex3d},
    {Kind::VertexPfaceFace, kVertexFace},
    {Kind::Polyline2d, kPolyline2d},
    {Kind::Polyline3d, kPolyline3d},
    {Kind::Arc, kArc},
    {Kind::Circle, kCircle},
    {Kind::Line, kLine},
    {Kind::DimOrdinate, kDimOrdinate},
    {Kind::DimLinear, kDimLinear},
    {Kind::DimAligned, kDimAligned},
    {Kind::DimAng3Pt, kDimAng3Pt},
    {Kind::DimAng2Ln, kDimAng2Ln},
    {Kind::DimRadius, kDimRadius},
    {Kind::DimDiameter, kDimDiameter},
    {Kind::Point, kPoint},
    {Kind::Face3d, kFace3d},
    {Kind::PolylinePface, kPolylinePface},
    {Kind::PolylineMesh, kPolylineMesh},
    {Kind::Solid, kSolid},
    {Kind::Trace, kSolid},
    {Kind::Shape, kShape},
    {Kind::Viewport, kViewport},
    {Kind::Ellipse, kEllipse},
    {Kind::Spline, kSpline},
    {Kind::Ray, kRay},
    {Kind::Xline, kRay},
    {Kind::Dictionary, kDictionary},
    {Kind::DictionaryWithDefault, kDictionaryWithDefault},
    {Kind::Mtext, kMtext},
    {Kind::Leader, kLeader},
    {Kind::BlockControl, kBlockControl},
    {Kind::BlockHeader, kBlockHeader},
    {Kind::LayerControl, kTableControl},
    {Kind::Layer, kLayer},
    {Kind::StyleControl, kTableControl},
    {Kind::Style, kStyle},
    {Kind::LtypeControl, kTableControl},
    {Kind::Ltype, kLtype},
    {Kind::DimstyleControl, kTableControl},
    {Kind::Dimstyle, kDimstyle},
    {Kind::VportControl, kTableControl},
    {Kind::Vport, kVport},
    {Kind::Appid, kAppid},
    {Kind::Lwpolyline, kLwpolyline},
    {Kind::Layout, kLayout},
    {Kind::Hatch, kHatch},
    {Kind::Image, kImage},
    {Kind::Wipeout, kImage},
    {Kind::ImageDef, kImageDef},
    {Kind::MLeader, kMLeader},
    {Kind::Table, kTable},
    {Kind::Mline, kMline},
    {Kind::Tolerance, kTolerance},
    {Kind::MlineStyle, kMlineStyle},
    {Kind::Ole2Frame, kOle2Frame},
};

// Pairs a kind with the name kindName returns.
struct KindName {
  Kind kind;
  const char* name;
};
// Several kinds share a name, such as INSERT, VERTEX, POLYLINE and DIMENSION. A kind not listed
// gets "UNKNOWN".
const KindName kNames[] = {
    {Kind::Text, "TEXT"},
    {Kind::Attrib, "ATTRIB"},
    {Kind::Attdef, "ATTDEF"},
    {Kind::Block, "BLOCK"},
    {Kind::Endblk, "ENDBLK"},
    {Kind::Seqend, "SEQEND"},
    {Kind::Insert, "INSERT"},
    {Kind::Minsert, "INSERT"},
    {Kind::Vertex2d, "VERTEX"},
    {Kind::Vertex3d, "VERTEX"},
    {Kind::VertexMesh, "VERTEX"},
    {Kind::VertexPface, "VERTEX"},
    {Kind::VertexPfaceFace, "VERTEX"},
    {Kind::Polyline2d, "POLYLINE"},
    {Kind::Polyline3d, "POLYLINE"},
    {Kind::Arc, "ARC"},
    {Kind::Circle, "CIRCLE"},
    {Kind::Line, "LINE"},
    {Kind::DimOrdinate, "DIMENSION"},
    {Kind::DimLinear, "DIMENSION"},
    {Kind::DimAligned, "DIMENSION"},
    {Kind::DimAng3Pt, "DIMENSION"},
    {Kind::DimAng2Ln, "DIMENSION"},
    {Kind::DimRadius, "DIMENSION"},
    {Kind::DimDiameter, "DIMENSION"},
    {Kind::Point, "POINT"},
    {Kind::Face3d, "3DFACE"},
    {Kind::PolylinePface, "POLYLINE"},
    {Kind::PolylineMesh, "POLYLINE"},
    {Kind::Solid, "SOLID"},
    {Kind::Trace, "TRACE"},
    {Kind::Shape, "SHAPE"},
    {Kind::Viewport, "VIEWPORT"},
    {Kind::Ellipse, "ELLIPSE"},
    {Kind::Spline, "SPLINE"},
    {Kind::Region, "REGION"},
    {Kind::Solid3d, "3DSOLID"},
    {Kind::Body, "BODY"},
    {Kind::Ray, "RAY"},
    {Kind::Xline, "XLINE"},
    {Kind::Dictionary, "DICTIONARY"},
    {Kind::Mtext, "MTEXT"},
    {Kind::Leader, "LEADER"},
    {Kind::Tolerance, "TOLERANCE"},
    {Kind::Mline, "MLINE"},
    {Kind::BlockHeader, "BLOCK_RECORD"},
    {Kind::Layer, "LAYER"},
    {Kind::Style, "STYLE"},
    {Kind::Ltype, "LTYPE"},
    {Kind::Dimstyle, "DIMSTYLE"},
    {Kind::Vport, "VPORT"},
    {Kind::Appid, "APPID"},
    {Kind::Lwpolyline, "LWPOLYLINE"},
    {Kind::Hatch, "HATCH"},
    {Kind::Layout, "LAYOUT"},
    {Kind::Image, "IMAGE"},
    {Kind::Wipeout, "WIPEOUT"},
    {Kind::Ole2Frame, "OLE2FRAME"},
    {Kind::ProxyEntity, "ACAD_PROXY_ENTITY"},
    {Kind::MLeader, "MULTILEADER"},
    {Kind::Table, "ACAD_TABLE"},
    {Kind::DictionaryWithDefault, "ACDBDICTIONARYWDFLT"},
    {Kind::Xrecord, "XRECORD"},
};

}  // namespace

namespace {

// The entry of a kind in the list of layouts (the first for that kind); -1 for none. Asked
// for every object of a file: a table from the kind's number, built once.
int layoutEntry(Kind kind) {
  // Every kind's number, up to 1007 and the proxy kinds at 0x1F2 and 0x1F3, is below 1100, so one
  // array covers them all.
  constexpr int kSpan = 1100;  // every kind's number is below this
  // Built on first use; a function-local static is initialised once, even when several threads
  // call at the same time.
  static const std::array<int16_t, kSpan> table = [] {
    std::array<int16_t, kSpan> t;
    t.fill(-1);
    // Walks the list backwards, so where a kind appears twice the earliest entry's index is the
    // one left in the table.
    for (size_t k = std::size(kLayouts); k-- > 0;) {
      const int n = static_cast<int>(kLayouts[k].kind);
      // Entry indexes fit in int16_t because kLayouts has far fewer than 32768 entries.
      if (n >= 0 && n < kSpan) t[static_cast<size_t>(n)] = static_cast<int16_t>(k);
    }
    return t;
  }();
  const int n = static_cast<int>(kind);
  // Kind::Unknown (-1) and anything outside the table give -1.
  return n >= 0 && n < kSpan ? table[static_cast<size_t>(n)] : -1;
}

}  // namespace

std::span<const Step> objectLayout(Kind kind, bool* known) {
  const int e = layoutEntry(kind);
  // known is false only for kinds with no entry. A kind with an empty layout, such as ENDBLK,
  // reports known with an empty span.
  if (known) *known = e >= 0;
  return e >= 0 ? kLayouts[e].steps : std::span<const Step>();
}

const FieldProgram* objectProgram(Kind kind, DwgVersion version) {
  const int e = layoutEntry(kind);
  // A kind with no layout gets no program.
  if (e < 0) return nullptr;
  // Each layout is made ready for a version the first time an object of its kind in a
  // file of that version asks (files use a few dozen of the kinds); made once, it stays.
  static std::atomic<const FieldProgram*> made[kVersionCount][std::size(kLayouts)];
  static std::mutex making;
  std::atomic<const FieldProgram*>& slot = made[versionIndex(version)][static_cast<size_t>(e)];
  // Fast path: a program already made is returned with no locking; acquire pairs with the release
  // store below.
  if (const FieldProgram* p = slot.load(std::memory_order_acquire)) return p;
  const std::lock_guard<std::mutex> lock(making);
  // Checks again under the lock, so two threads asking at once make only one program.
  if (const FieldProgram* p = slot.load(std::memory_order_relaxed)) return p;
  // A deque never moves its elements on emplace_back, so the pointers handed out stay valid for
  // the life of the program.
  static std::deque<FieldProgram> kept;
  // Built from the layout's steps for this version.
  const FieldProgram& p = kept.emplace_back(kLayouts[e].steps, static_cast<int>(version));
  // Published only after it is fully built, so a reader that loads the pointer sees a finished
  // program.
  slot.store(&p, std::memory_order_release);
  return &p;
}

bool isEntityKind(Kind kind) {
  // Fixed type numbers 1 to 47 are entities, except 42 (DICTIONARY) and the numbers 9 and 43.
  // REGION, 3DSOLID, BODY, MTEXT, LEADER, TOLERANCE and MLINE are among them.
  const int k = static_cast<int>(kind);
  // Apart from that range, only the kinds named here count as entities, OLE2FRAME and the class
  // kinds included. Unknown and every control and table entry kind are not.
  return (k >= 1 && k <= 47 && k != 42 && k != 43 && k != 9) || kind == Kind::Ole2Frame ||
         kind == Kind::Lwpolyline || kind == Kind::Hatch || kind == Kind::ProxyEntity ||
         kind == Kind::Image || kind == Kind::Wipeout || kind == Kind::MLeader ||
         kind == Kind::Table;
}

Kind kindOfClass(std::string_view dxfName) {
  struct C {
    const char* name;
    Kind kind;
  };
  // Class names are matched exactly and case-sensitively. Two names map to the
  // dictionary-with-default kind, and a name not listed gives Kind::Unknown.
  static const C kClasses[] = {
      {"LWPOLYLINE", Kind::Lwpolyline},
      {"HATCH", Kind::Hatch},
      {"LAYOUT", Kind::Layout},
      {"XRECORD", Kind::Xrecord},
      {"ACDBDICTIONARYWDFLT", Kind::DictionaryWithDefault},
      {"DICTIONARYWDFLT", Kind::DictionaryWithDefault},
      {"IMAGE", Kind::Image},
      {"IMAGEDEF", Kind::ImageDef},
      {"WIPEOUT", Kind::Wipeout},
      {"PLOTSETTINGS", Kind::PlotSettings},
      {"DICTIONARYVAR", Kind::DictionaryVar},
      {"OLE2FRAME", Kind::Ole2Frame},
      {"ACDBPLACEHOLDER", Kind::Placeholder},
      {"GROUP", Kind::Group},
      {"MLINESTYLE", Kind::MlineStyle},
      {"MULTILEADER", Kind::MLeader},
      {"ACAD_TABLE", Kind::Table},
  };
  // A linear scan; the first matching name wins.
  for (const auto& c : kClasses)
    if (dxfName == c.name) return c.kind;
  return Kind::Unknown;
}

const char* kindName(Kind kind) {
  // A linear scan: the first entry for the kind gives its name.
  for (const auto& n : kNames)
    if (n.kind == kind) return n.name;
  // Returned for any kind kNames does not list, Unknown included.
  return "UNKNOWN";
}

}  // namespace dwg
