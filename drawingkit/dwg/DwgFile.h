#pragma once
// The structure of a DWG file: for R13, R14 and R2000 the file header with its section
// locators, for 2004 and later the paged container; then the header variables, classes
// and object map; and the decoding of one object by its handle.

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "drawingkit/dwg/DwgBitReader.h"
#include "drawingkit/dwg/DwgContainer.h"
#include "drawingkit/dwg/DwgFields.h"
#include "drawingkit/dwg/DwgLayouts.h"

namespace dwg {

struct DwgClassDef {
  int number = 0;
  int proxyFlags = 0;
  std::string dxfName;  // (the application and C++ class names are read past)
  bool wasZombie = false;
  int itemClassId = 0;
  Kind kind = Kind::Unknown;  // the kind its DXF name stands for
};

struct DwgSectionLocator {
  int number = 0;
  uint32_t seeker = 0;
  uint32_t size = 0;
};

// One decoded object: the frame every object shares, the common entity data
// for entities, and the type-specific values.
struct DwgObject {
  explicit DwgObject(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : rec(memory) {}
  uint64_t handle = 0;
  int type = 0;
  Kind kind = Kind::Unknown;
  bool entity = false;
  uint64_t owner = 0;
  uint64_t xdictionary = 0;
  // Entities only.
  int entmode = 0;
  DwgColor color;
  double linetypeScale = 1.0;
  int linetypeFlags = 0;  // 0 ByLayer, 1 ByBlock, 2 Continuous, 3 by handle
  bool invisible = false;
  int lineweight = -1;  // -1 ByLayer, -2 ByBlock, -3 default, else 1/100 mm
  uint64_t layer = 0;
  uint64_t linetype = 0;
  bool noLinks = true;
  uint64_t previous = 0;
  uint64_t next = 0;
  // The graphics an entity carries (proxy graphics): `graphicsBytes` bytes from bit
  // `graphicsBit` of the object's data, which `graphicsData` points at (the file's or
  // the objects section's bytes: valid while the DwgFile is).
  const uint8_t* graphicsData = nullptr;
  size_t graphicsDataBytes = 0;
  uint64_t graphicsBit = 0;
  uint64_t graphicsBytes = 0;
  DwgRecord rec;
};

class DwgFile {
 public:
  // Parses the file structure; throws DwgError when it cannot be read. The header
  // variables' record takes its lists from `memory`.
  DwgFile(const uint8_t* data, size_t size,
          std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  DwgVersion version() const { return m_version; }
  int codePage() const { return m_codePage; }
  const DwgRecord& header() const { return m_header; }
  // MEASUREMENT from the template section (0 imperial, 1 metric); -1 when absent.
  int measurement() const { return m_measurement; }
  const std::vector<DwgClassDef>& classes() const { return m_classes; }
  const std::vector<DwgSectionLocator>& sections() const { return m_sections; }
  // Handles of the object map in file order, and their offsets in the objects' data (the
  // file for R13-R2000, the objects section for later versions).
  const std::pmr::vector<std::pair<uint64_t, uint32_t>>& objectMap() const { return m_map; }
  bool hasObject(uint64_t handle) const { return offsetOf(handle).has_value(); }
  // File offset of the object with that handle (the map's last entry for it).
  std::optional<uint32_t> offsetOf(uint64_t handle) const;
  // Problems met that did not stop the reading (CRC mismatches...), those of the objects'
  // pages read so far included.
  std::vector<std::string> warnings() const;
  // Why a page of the objects that the reading asked for could not be read (the objects
  // on it were given up as unreadable); empty when every page asked for was read.
  std::string unreadablePage() const { return m_paged.objects.firstError(); }

  // Decodes the object with that handle; nullopt when the map has no such
  // handle. Throws DwgError when the object's data cannot be decoded.
  std::optional<DwgObject> readObject(uint64_t handle) const;
  // Decodes the object at that file offset (an offset of the object map), its record's
  // lists taken from `memory`. Throws DwgError when it cannot be decoded.
  DwgObject readObjectAt(
      uint32_t offset, std::pmr::memory_resource* memory = std::pmr::get_default_resource()) const;
  // The same into a new object made by the caller (its record empty).
  void readObjectInto(uint32_t offset, DwgObject& object) const;
  // Kind of an object type number (fixed types and classes).
  Kind kindOfType(int type) const;
  // True for the types of entities (fixed types and classes of entities).
  bool isEntityType(int type) const;
  // The type number of the object with that handle, read without decoding the object;
  // nullopt when the map has no such handle. Throws DwgError when it cannot be read.
  std::optional<int> peekType(uint64_t handle) const;
  // The type number of the object at that file offset (an offset of the object map).
  int peekTypeAt(uint32_t offset) const;

  // Hints the processor to fetch the bytes at that file offset (objects about to be read).
  void prefetch(uint32_t offset) const {
    if (offset < m_size) __builtin_prefetch(m_data + offset);
  }
  // CRC mismatches found while reading objects (reported once as a warning).
  mutable size_t objectCrcMismatches = 0;

 private:
  struct Span {
    const uint8_t* p = nullptr;
    size_t n = 0;
  };
  void readFileHeader();
  void readHeaderVariables(Span s);
  void readClasses(Span s);
  void readObjectMap(Span s);
  void readTemplate(Span s);
  Span locatedSection(int number, const char* what) const;
  Span framedSection(Span s, const uint8_t* sentinel, const char* what);

  // Makes sure the objects' bytes [at, at + n) are in place (the objects section of a
  // paged file has its pages read when first asked for). Throws DwgError.
  void need(size_t at, size_t n) const { m_paged.objects.need(at, n); }

  const uint8_t* m_file;  // the whole file
  size_t m_fileSize;
  const uint8_t* m_data;  // the objects' data: the file, or the objects section
  size_t m_size;
  DwgSections m_paged;  // the sections of a paged file (2004 and later)
  DwgVersion m_version = DwgVersion::R2000;
  int m_codePage = 0;
  int m_measurement = -1;
  std::vector<DwgSectionLocator> m_sections;
  DwgRecord m_header;
  std::vector<DwgClassDef> m_classes;
  // The map and the index take their storage from the reading's memory (`memory`).
  std::pmr::vector<std::pair<uint64_t, uint32_t>> m_map;
  std::pmr::vector<std::pair<uint64_t, uint32_t>> m_index;  // sorted by handle, one entry each
  bool m_mapIsIndex = false;  // the map itself is in rising handle order: no index made
  std::vector<std::string> m_warnings;
};

// The string stream of 2007-and-later data (an object or a section) whose data stream
// ends at bit `endBit` of `data`: a reader over the texts, or an empty reader when the
// data holds none. `dataStart` is the first bit the strings may occupy. Throws
// DwgError when the stream's size points outside the data.
DwgBitReader stringStream(const uint8_t* data, size_t bytes, uint64_t endBit, size_t dataStart,
                          DwgVersion version);

// The view of an R13 or R14 paper-space viewport from one application's extended data
// (`r` limited to it): target, direction, twist, view height and centre, frozen layers,
// added to `rec` under the names the 2000 layout gives them. Data that is not the view
// adds nothing.
void readViewportView(DwgBitReader& r, DwgRecord& rec);

// The dimension style overrides in one application's extended data (`r` limited to it,
// `app` the application's handle): each variable's group code and value, added to `rec`
// as "dstyleCode" and "dstyleValue" with the application as "dstyleApp". Data without
// the overrides adds nothing.
void readDimensionOverrides(DwgBitReader& r, uint64_t app, DwgRecord& rec);

// Version of a DWG from its first six bytes, or nullopt when they are not a
// DWG version magic ("AC1012" ... "AC1032").
std::optional<DwgVersion> dwgVersionOf(const uint8_t* data, size_t size);

}  // namespace dwg
