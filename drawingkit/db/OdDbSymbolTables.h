#pragma once
// Symbol tables and their records: blocks, layers, linetypes, text styles, viewports
// and dimension styles. Record names are UTF-8 and are looked up without regard to
// letter case, as CAD programs do.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawingkit/db/DbEntities.h"
#include "drawingkit/db/OdDbObject.h"

// Case-insensitive (ASCII letters) key of a name, for lookups.
std::string odDbNameKey(std::string_view name);

class OdDbSymbolTableRecord : public OdDbObject {
  ODRX_DECLARE_MEMBERS(OdDbSymbolTableRecord);

 public:
  const std::string& name() const { return m_name; }
  OdString getName() const { return OdString::fromUtf8(m_name); }
  void setName(std::string name) { m_name = std::move(name); }

  int16_t flags = 0;  // the table's standard flags (16 xref dependent, 32 resolved...)

 private:
  std::string m_name;
};

class OdDbSymbolTable : public OdDbObject {
  ODRX_DECLARE_MEMBERS(OdDbSymbolTable);

 public:
  // The record of that name (any letter case), or the null id.
  OdDbObjectId getAt(std::string_view name) const;
  bool has(std::string_view name) const { return !getAt(name).isNull(); }
  // Adds a record that is already in the database; a record whose name the table
  // already holds replaces nothing and is not listed (the first one wins).
  bool add(OdDbObjectId recordId);
  // Records in the order they were added.
  const std::vector<OdDbObjectId>& recordIds() const { return m_records; }

 private:
  friend class OdDbDatabase;  // adds records with the key it looked them up by
  std::vector<OdDbObjectId> m_records;
  std::unordered_map<std::string, OdDbObjectId> m_byName;
};

class OdDbLinetypeTableRecord;
class OdDbTextStyleTableRecord;

class OdDbBlockTableRecord : public OdDbSymbolTableRecord {
  ODRX_DECLARE_MEMBERS(OdDbBlockTableRecord);

 public:
  // The layout that owns this record (model or paper space), or the null id.
  OdDbObjectId blockLayoutId() const { return m_layoutId; }
  void setLayoutId(OdDbObjectId id) { m_layoutId = id; }

  bool isLayout() const;  // "*Model_Space" or "*Paper_Space..."
  bool isAnonymous() const {
    return (blockFlags & 1) != 0 || (!name().empty() && name()[0] == '*');
  }
  bool isFromExternalReference() const { return (blockFlags & 4) != 0; }

  OdGePoint3d origin;      // base point
  int16_t blockFlags = 0;  // 1 anonymous, 2 has attribute definitions, 4 xref...
  std::string xrefPath;
  std::string description;
  int16_t insertUnits = 0;
  // The layout link as the file gives it, as a handle of the database (340), resolved
  // after reading; 0 for none.
  uint64_t layoutHandle = 0;
  // Entities in drawing order.
  std::vector<std::unique_ptr<DbEntity>> entities;

 private:
  OdDbObjectId m_layoutId;
};

class OdDbLayerTableRecord : public OdDbSymbolTableRecord {
  ODRX_DECLARE_MEMBERS(OdDbLayerTableRecord);

 public:
  OdCmColor color = OdCmColor::byIndex(7);      // never ByLayer or ByBlock
  OdDbLinetypeTableRecord* linetype = nullptr;  // "Continuous" when the file names none
  int16_t lineweight = kLnWtByLwDefault;
  bool isOff = false;       // negative colour number in the file
  bool isFrozen = false;    // flag 1
  bool isLocked = false;    // flag 4
  bool isPlottable = true;  // group 290
  uint8_t transparency = 0;
};

class OdDbLinetypeTableRecord : public OdDbSymbolTableRecord {
  ODRX_DECLARE_MEMBERS(OdDbLinetypeTableRecord);

 public:
  struct Dash {
    double length = 0.0;  // positive dash, negative gap, 0 dot
    // Embedded shape or text (complex linetypes): type bits 2 text, 4 shape,
    // 1 rotation is absolute.
    int16_t complexType = 0;
    int16_t shapeNumber = 0;
    OdDbTextStyleTableRecord* style = nullptr;
    double scale = 1.0;
    double rotation = 0.0;  // radians
    OdGePoint2d offset;
    std::string text;
  };

  bool isByLayer() const;
  bool isByBlock() const;
  // True when the linetype draws solid lines (no dashes).
  bool isContinuous() const { return dashes.empty() || patternLength <= 0.0; }

  std::string description;
  double patternLength = 0.0;
  std::vector<Dash> dashes;
};

class OdDbTextStyleTableRecord : public OdDbSymbolTableRecord {
  ODRX_DECLARE_MEMBERS(OdDbTextStyleTableRecord);

 public:
  bool isShapeFile() const { return (flags & 1) != 0; }
  bool isVertical() const { return (flags & 4) != 0; }

  std::string fontFile;  // "txt", "simplex.shx", "arial.ttf"...
  std::string bigFontFile;
  std::string fontFamily;   // TrueType face name when the file records one
  double textHeight = 0.0;  // fixed height, 0 when not fixed
  double widthFactor = 1.0;
  double obliqueAngle = 0.0;  // radians
  int16_t generation = 0;     // 2 backward, 4 upside down
  double lastHeight = 2.5;
};

class OdDbViewportTableRecord : public OdDbSymbolTableRecord {
  ODRX_DECLARE_MEMBERS(OdDbViewportTableRecord);

 public:
  OdGePoint2d lowerLeft, upperRight{1.0, 1.0};  // fractions of the screen
  OdGePoint2d center;                           // view centre (DCS)
  double height = 1.0;                          // view height
  double aspectRatio = 1.0;                     // width / height
  OdGeVector3d viewDirection = OdGeVector3d::kZAxis();
  OdGePoint3d target;
  double twistAngle = 0.0;  // radians
};

class OdDbDimStyleTableRecord : public OdDbSymbolTableRecord {
  ODRX_DECLARE_MEMBERS(OdDbDimStyleTableRecord);

 public:
  double dimscale = 1.0;
  double dimasz = 0.18;  // arrow size
  double dimexo = 0.0625;
  double dimexe = 0.18;
  double dimtxt = 0.18;  // text height
  double dimgap = 0.09;
  double dimcen = 0.09;
  double dimlfac = 1.0;
  double dimtsz = 0.0;
  int16_t dimtad = 0;
  int16_t dimdec = 4;
  int16_t dimarcsym = 0;              // arc length symbol: 0 before the text, 1 above it, 2 none
  bool dimtih = true, dimtoh = true;  // text inside / outside the extension lines horizontal
  OdCmColor dimclrd = OdCmColor::byIndex(OdCmColor::kByBlock);
  OdCmColor dimclre = OdCmColor::byIndex(OdCmColor::kByBlock);
  OdCmColor dimclrt = OdCmColor::byIndex(OdCmColor::kByBlock);
  std::string dimblk;  // arrow block name, "" for the closed filled arrow
  OdDbTextStyleTableRecord* textStyle = nullptr;
};
