// The tables of plain entity kinds and header variables that both readers run.
#include "drawingkit/db/DbDescriptions.h"

#include <cstring>

namespace {

// Each point field claims three DXF codes ten apart, so start takes 10, 20 and 30 and end takes
// 11, 21 and 31.
const DbField kLine[] = {
    dbPoint3<&DbLine::start>(10, "start"),
    dbPoint3<&DbLine::end>(11, "end"),
};
const DbField kCircle[] = {
    dbPoint3<&DbCircle::center>(10, "center"),
    dbReal<&DbCircle::radius>(40, "radius"),
};
// Both angles are Angle fields, which the enum defines as degrees in DXF and radians in the model
// and in DWG.
const DbField kArc[] = {
    dbPoint3<&DbArc::center>(10, "center"),
    dbReal<&DbArc::radius>(40, "radius"),
    dbAngle<&DbArc::startAngle>(50, "startAngle"),
    dbAngle<&DbArc::endAngle>(51, "endAngle"),
};
const DbField kPoint[] = {
    dbPoint3<&DbPoint::position>(10, "point"),
    dbAngle<&DbPoint::xAxisAngle>(50, "xAxisAngle"),
};
// Shared by the XLINE and RAY entries, which differ only in the type that makeTyped passes on.
const DbField kXLine[] = {
    dbPoint3<&DbXLine::basePoint>(10, "point"),
    dbPoint3<&DbXLine::direction>(11, "vector"),
};
// majorAxis at 11 takes 11, 21 and 31, so it stays clear of the centre's 10, 20 and 30 and of the
// reals at 40 to 42.
const DbField kEllipse[] = {
    dbPoint3<&DbEllipse::center>(10, "center"),
    dbPoint3<&DbEllipse::majorAxis>(11, "majorAxis"),
    dbReal<&DbEllipse::radiusRatio>(40, "axisRatio"),
    dbReal<&DbEllipse::startParam>(41, "startParam"),
    dbReal<&DbEllipse::endParam>(42, "endParam"),
};

// Text, attribute definitions and attributes; the insertion and alignment points, the
// vertical alignment, the strings and the style are read by hand-written steps.
const DbField kText[] = {
    dbReal<&DbText::height>(40, "height"),          dbReal<&DbText::widthFactor>(41, "widthFactor"),
    dbAngle<&DbText::rotation>(50, "rotation"),     dbAngle<&DbText::oblique>(51, "oblique"),
    dbInt16<&DbText::generation>(71, "generation"), dbInt16<&DbText::hAlign>(72, "halign"),
};
// Multiline text; the text, its direction and the style are read by hand-written steps.
const DbField kMText[] = {
    dbPoint3<&DbMText::location>(10, "insertion"),
    dbReal<&DbMText::height>(40, "height"),
    dbReal<&DbMText::width>(41, "rectWidth"),
    dbInt16<&DbMText::attachment>(71, "attachment"),
    dbInt16<&DbMText::drawingDirection>(72, "drawingDirection"),
    dbInt16<&DbMText::lineSpacingStyle>(73, "lineSpacingStyle"),
    dbReal<&DbMText::lineSpacingFactor>(44, "lineSpacingFactor"),
};

// Block references; the block, the scale (its own codes in DXF, flags in DWG) and the
// column and row counts are read by hand-written steps.
const DbField kInsert[] = {
    dbPoint3<&DbInsert::position>(10, "insertion"),
    dbAngle<&DbInsert::rotation>(50, "rotation"),
    dbReal<&DbInsert::columnSpacing>(44, "columnSpacing"),
    dbReal<&DbInsert::rowSpacing>(45, "rowSpacing"),
};
// Viewports; the status, the number, the frozen layers and R12's view in extended data
// are read by hand-written steps.
const DbField kViewport[] = {
    dbPoint3<&DbViewport::center>(10, "center"),
    dbReal<&DbViewport::width>(40, "width"),
    dbReal<&DbViewport::height>(41, "height"),
    dbPoint2<&DbViewport::viewCenter>(12, "viewCenter"),
    dbReal<&DbViewport::viewHeight>(45, "viewHeight"),
    dbPoint3<&DbViewport::viewTarget>(17, "viewTarget"),
    dbPoint3<&DbViewport::viewDirection>(16, "viewDirection"),
    dbAngle<&DbViewport::twistAngle>(51, "twist"),
    dbInt32<&DbViewport::flags>(90, "statusFlags"),
};

// Drops its argument because the constructor fixes the type; the unused parameter gives it the
// same signature as `DbEntityDescription::make`.
template <class E>
std::unique_ptr<DbEntity> makeEntity(DbEntityType) {
  return std::make_unique<E>();
}
// Passes the type through, so one class serves several kinds: DbXLine for XLINE and RAY, DbText
// for TEXT, ATTDEF and ATTRIB.
template <class E>
std::unique_ptr<DbEntity> makeTyped(DbEntityType type) {
  return std::make_unique<E>(type);
}

// Builds the code-to-field index that byDxfCode reads. For kArc, codes 10, 20 and 30 map to 0, 40
// maps to 1, 50 to 2 and 51 to 3, and every other slot stays -1. When two fields claim the same
// code, the later field's index wins. Indices are stored as int8_t, so a table can index at most
// 128 fields.
std::array<int8_t, 256> codesOf(std::span<const DbField> fields) {
  std::array<int8_t, 256> out;
  // -1 marks a code with no field; byDxfCode returns null for it.
  out.fill(-1);
  for (size_t i = 0; i < fields.size(); ++i) {
    const DbField& f = fields[i];
    // Real, Angle, Int16 and Int32 fields each fill a single code.
    const int components = f.type == DbFieldType::Point3   ? 3
                           : f.type == DbFieldType::Point2 ? 2
                                                           : 1;
    for (int k = 0; k < components; ++k) {
      // Example: kViewport's viewCenter is a Point2 at 12, so it fills 12 and 22. byDxfCode later
      // recovers the component as (22 - 12) / 10 = 1, which is y.
      const int code = f.dxfCode + 10 * k;
      // Codes outside 0 to 255 get no slot and so cannot be found by code.
      if (code >= 0 && code < 256) out[static_cast<size_t>(code)] = static_cast<int8_t>(i);
    }
  }
  return out;
}

// Every codesOf call runs once, when the table is initialised. Lookups walk this array in order
// and stop at the first match. `plain` is true for the geometry kinds, which are read by their
// fields alone.
const DbEntityDescription kEntities[] = {
    {"LINE", DbEntityType::Line, true, makeEntity<DbLine>, kLine, codesOf(kLine)},
    {"CIRCLE", DbEntityType::Circle, true, makeEntity<DbCircle>, kCircle, codesOf(kCircle)},
    {"ARC", DbEntityType::Arc, true, makeEntity<DbArc>, kArc, codesOf(kArc)},
    {"POINT", DbEntityType::Point, true, makeEntity<DbPoint>, kPoint, codesOf(kPoint)},
    {"XLINE", DbEntityType::XLine, true, makeTyped<DbXLine>, kXLine, codesOf(kXLine)},
    {"RAY", DbEntityType::Ray, true, makeTyped<DbXLine>, kXLine, codesOf(kXLine)},
    {"ELLIPSE", DbEntityType::Ellipse, true, makeEntity<DbEllipse>, kEllipse, codesOf(kEllipse)},
    {"TEXT", DbEntityType::Text, false, makeTyped<DbText>, kText, codesOf(kText)},
    {"ATTDEF", DbEntityType::AttDef, false, makeTyped<DbText>, kText, codesOf(kText)},
    {"ATTRIB", DbEntityType::Attrib, false, makeTyped<DbText>, kText, codesOf(kText)},
    {"MTEXT", DbEntityType::MText, false, makeEntity<DbMText>, kMText, codesOf(kMText)},
    {"INSERT", DbEntityType::Insert, false, makeEntity<DbInsert>, kInsert, codesOf(kInsert)},
    {"VIEWPORT", DbEntityType::Viewport, false, makeEntity<DbViewport>, kViewport,
     codesOf(kViewport)},
};

// Each header variable's value begins at its own code, so every point starts at 10. Entries with a
// null DWG name are filled in DWG by hand-written steps, as their trailing comments say.
const DbHeaderDescription kHeader[] = {
    {"$EXTMIN", dbPoint3<&DbHeaderVars::extmin>(10, "EXTMIN")},
    {"$EXTMAX", dbPoint3<&DbHeaderVars::extmax>(10, "EXTMAX")},
    {"$PEXTMIN", dbPoint3<&DbHeaderVars::pextmin>(10, "PEXTMIN")},
    {"$PEXTMAX", dbPoint3<&DbHeaderVars::pextmax>(10, "PEXTMAX")},
    {"$INSBASE", dbPoint3<&DbHeaderVars::insbase>(10, "INSBASE")},
    {"$LIMMIN", dbPoint2<&DbHeaderVars::limmin>(10, "LIMMIN")},
    {"$LIMMAX", dbPoint2<&DbHeaderVars::limmax>(10, "LIMMAX")},
    {"$PLIMMIN", dbPoint2<&DbHeaderVars::plimmin>(10, "PLIMMIN")},
    {"$PLIMMAX", dbPoint2<&DbHeaderVars::plimmax>(10, "PLIMMAX")},
    {"$TILEMODE", dbInt16<&DbHeaderVars::tilemode>(70, "TILEMODE")},
    {"$LTSCALE", dbReal<&DbHeaderVars::ltscale>(40, "LTSCALE")},
    {"$PSLTSCALE", dbInt16<&DbHeaderVars::psltscale>(70, "PSLTSCALE")},
    {"$CELTSCALE", dbReal<&DbHeaderVars::celtscale>(40, "CELTSCALE")},
    {"$LWDISPLAY", dbInt16<&DbHeaderVars::lwdisplay>(290, nullptr)},     // DWG: a bit of FLAGS
    {"$MEASUREMENT", dbInt16<&DbHeaderVars::measurement>(70, nullptr)},  // DWG: outside the header
    {"$INSUNITS", dbInt16<&DbHeaderVars::insunits>(70, "INSUNITS")},
    {"$DIMSCALE", dbReal<&DbHeaderVars::dimscale>(40, "DIMSCALE")},
    {"$PDMODE", dbInt16<&DbHeaderVars::pdmode>(70, "PDMODE")},
    {"$PDSIZE", dbReal<&DbHeaderVars::pdsize>(40, "PDSIZE")},
    {"$FILLMODE", dbInt16<&DbHeaderVars::fillmode>(70, "FILLMODE")},
    {"$MIRRTEXT", dbInt16<&DbHeaderVars::mirrtext>(70, "MIRRTEXT")},
    {"$TEXTSIZE", dbReal<&DbHeaderVars::textsize>(40, "TEXTSIZE")},
    {"$ANGBASE", dbAngle<&DbHeaderVars::angbase>(50, "ANGBASE")},
    {"$ANGDIR", dbInt16<&DbHeaderVars::angdir>(70, "ANGDIR")},
};

}  // namespace

// Linear search with exact, case-sensitive comparison. Any name not in the table, such as
// "LWPOLYLINE", returns null, and the caller must then use hand-written steps.
const DbEntityDescription* dbDescribedEntity(std::string_view dxfName) {
  for (const auto& d : kEntities)
    if (dxfName == d.dxfName) return &d;
  return nullptr;
}

// Types without an entry, for example Polyline or Hatch, give null. Ray finds the RAY entry, which
// shares the XLINE fields.
const DbEntityDescription* dbDescribedEntity(DbEntityType type) {
  for (const auto& d : kEntities)
    if (d.type == type) return &d;
  return nullptr;
}

// The span covers the whole static array and stays valid for the life of the program.
std::span<const DbEntityDescription> dbEntityDescriptions() { return kEntities; }

std::span<const DbHeaderDescription> dbHeaderDescriptions() { return kHeader; }

// The name must include the leading "$", as in "$LTSCALE"; without it the lookup returns null.
const DbHeaderDescription* dbDescribedHeaderVariable(std::string_view dxfName) {
  for (const auto& d : kHeader)
    if (dxfName == d.dxfName) return &d;
  return nullptr;
}
