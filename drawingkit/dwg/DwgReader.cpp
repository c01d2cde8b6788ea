// Maps the objects of a DWG file into the drawing database: header variables, the
// linetype, text style, layer and viewport tables, block records with their entities,
// and layouts. Objects that cannot be decoded are skipped and counted.
#include "drawingkit/dwg/DwgReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/core/OdDrawingText.h"
#include "drawingkit/db/DbDescriptions.h"
#include "drawingkit/db/DbHandleMap.h"
#include "drawingkit/db/DbReaders.h"
#include "drawingkit/dwg/DwgFile.h"

using namespace dwg;

bool isDwgData(const char* data, size_t size) {
  return dwgVersionOf(reinterpret_cast<const uint8_t*>(data), size).has_value();
}

namespace {

// Memory for the decoded objects of one reading: bump allocation from one arena, let
// go as a whole when the reading ends. The arena starts with a block that the process
// keeps from one reading to the next, grown to what the last reading needed (up to a
// limit): fresh memory costs a page fault per page on its first touch, which for a
// drawing of a few megabytes weighs as much as decoding it.
class ReadingArena {
 public:
  ReadingArena() : m_lock(kept().mutex, std::try_to_lock) {
    if (m_lock.owns_lock() && kept().size > 0)
      m_arena.emplace(kept().block.get(), kept().size, &m_overflow);
    else
      m_arena.emplace(size_t(64) << 10, &m_overflow);
  }
  ~ReadingArena() {
    m_arena.reset();
    if (!m_lock.owns_lock() || m_overflow.bytes == 0) return;
    // Too small this time: the next reading starts with the memory this one used.
    const size_t grain = size_t(64) << 10;
    const size_t wanted =
        std::min(kMaxKept, (kept().size + m_overflow.bytes + grain - 1) / grain * grain);
    if (wanted <= kept().size) return;
    kept().block.reset();
    kept().size = 0;
    kept().block.reset(new (std::nothrow) std::byte[wanted]);
    if (kept().block) kept().size = wanted;
  }
  ReadingArena(const ReadingArena&) = delete;
  ReadingArena& operator=(const ReadingArena&) = delete;

  std::pmr::memory_resource* memory() { return &*m_arena; }

 private:
  static constexpr size_t kMaxKept = size_t(16) << 20;
  struct Kept {
    std::mutex mutex;
    std::unique_ptr<std::byte[]> block;
    size_t size = 0;
  };
  static Kept& kept() {
    static Kept* k = new Kept;  // never destroyed: readings may run at exit
    return *k;
  }
  // The heap behind the arena, counting what the arena took beyond its first block.
  struct Overflow : std::pmr::memory_resource {
    size_t bytes = 0;
    void* do_allocate(size_t n, size_t align) override {
      void* p = std::pmr::new_delete_resource()->allocate(n, align);
      bytes += n;
      return p;
    }
    void do_deallocate(void* p, size_t n, size_t align) override {
      std::pmr::new_delete_resource()->deallocate(p, n, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override {
      return this == &o;
    }
  };

  std::unique_lock<std::mutex> m_lock;
  Overflow m_overflow;
  std::optional<std::pmr::monotonic_buffer_resource> m_arena;
};

// The next value of kind T in a list, past values of other kinds; null at its end.
template <class T>
const T* nextOf(DwgRecord::Values& values) {
  while (!values.done())
    if (const T* p = std::get_if<T>(&values.next())) return p;
  return nullptr;
}

template <class T>
OdSmartPtr<T> make() {
  return OdRxObjectImpl<T>::createObject();
}

OdGePoint3d p3(const Point3& p) { return {p.x, p.y, p.z}; }
OdGeVector3d v3(const Point3& p) { return {p.x, p.y, p.z}; }
OdGePoint2d p2(const Point2& p) { return {p.x, p.y}; }

OdCmColor colorOf(const DwgColor& c) {
  if (c.hasRgb) return OdCmColor::byRgb(static_cast<int32_t>(c.rgb));
  int idx = c.index;
  if (idx < 0) idx = -idx;
  if (idx > 256) idx = 256;
  return OdCmColor::byIndex(static_cast<int16_t>(idx));
}

// Lineweights by the index that layers store (the same order entities use).
int16_t lineweightOfIndex(int64_t i) {
  static const int16_t kWeights[] = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                     53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};
  if (i >= 0 && i < 24) return kWeights[i];
  if (i == 29) return kLnWtByLayer;
  if (i == 30) return kLnWtByBlock;
  return kLnWtByLwDefault;
}

// Sets a described field from its DWG field; a field the record lacks keeps the model's
// default.
template <class T>
void applyDwgField(const DwgRecord& r, const DbFieldOf<T>& f, FieldName name, T& target) {
  if (!f.dwgName) return;
  const DwgValue* v = r.last(name);
  if (!v) return;
  switch (f.type) {
    case DbFieldType::Real:
    case DbFieldType::Angle:
      if (const auto* d = std::get_if<double>(v))
        f.setReal(target, 0, *d);
      else if (const auto* i = std::get_if<int64_t>(v))
        f.setReal(target, 0, static_cast<double>(*i));
      break;
    case DbFieldType::Int16:
    case DbFieldType::Int32:
      if (const auto* i = std::get_if<int64_t>(v))
        f.setInt(target, *i);
      else if (const auto* d = std::get_if<double>(v))
        f.setInt(target, static_cast<int64_t>(*d));
      break;
    case DbFieldType::Point2:
    case DbFieldType::Point3: {
      Point3 p;
      if (const auto* p3v = std::get_if<Point3>(v))
        p = *p3v;
      else if (const auto* p2v = std::get_if<Point2>(v))
        p = Point3{p2v->x, p2v->y, 0};
      else
        break;
      f.setReal(target, 0, p.x);
      f.setReal(target, 1, p.y);
      if (f.type == DbFieldType::Point3) f.setReal(target, 2, p.z);
      break;
    }
  }
}

template <class T>
void applyDwgField(const DwgRecord& r, const DbFieldOf<T>& f, T& target) {
  applyDwgField(r, f, FieldName::withSlot(f.dwgName), target);
}

// Sets every described field of an entity. The fields' DWG names, with the numbers that
// finding them takes, are worked out once for all readings.
void applyDwgFields(const DwgRecord& r, const DbEntityDescription& d, DbEntity& e) {
  struct Names {
    const DbEntityDescription* description = nullptr;
    std::vector<FieldName> names;
  };
  // By the entity type, which each description has its own.
  static const std::array<Names, 256> kNames = [] {
    std::array<Names, 256> out;
    for (const DbEntityDescription& each : dbEntityDescriptions()) {
      Names& n = out[static_cast<size_t>(each.type)];
      n.description = &each;
      for (const DbField& f : each.fields) n.names.push_back(FieldName::withSlot(f.dwgName));
    }
    return out;
  }();
  const Names& n = kNames[static_cast<size_t>(d.type)];
  if (n.description != &d) {
    for (const DbField& f : d.fields) applyDwgField(r, f, e);
    return;
  }
  for (size_t k = 0; k < d.fields.size(); ++k) applyDwgField(r, d.fields[k], n.names[k], e);
}

class Mapper {
 public:
  Mapper(OdDbDatabase& db, const DwgFile& file, std::pmr::memory_resource* memory,
         DwgObjectSearch search)
      : m_db(db),
        m_file(file),
        m_search(search),
        m_text{false, static_cast<OdCodePageId>(file.codePage())},
        m_memory(memory) {
    if (file.codePage() <= 0) m_text.codePage = CP_ANSI_1252;
  }

  void run() {
    decodeAll();
    readHeader();
    readLinetypes();
    readTextStyles();
    linkDashStyles();
    readLayers();
    readViewportTable();
    readBlocks();
    readDimStyles();
    // Records the file lacks are made with handles above every handle of the file, so
    // that the entities keep theirs.
    const uint64_t top =
        std::max(m_index.empty() ? 0 : m_index.back().handle + 1, m_db.header().handseed);
    if (top < (uint64_t(1) << 62)) m_db.takeHandle(top);
    m_defaults = m_db.ensureDefaultRecords();
    readEntities();
    readLayouts();
    m_db.readStats().repaired(DbRepair::kDanglingLink, m_danglingLinks);
  }

 private:
  // An object of m_objects with its handle and kind: the index by handle, and the lists
  // of records, read without touching the objects.
  struct Indexed {
    uint64_t handle;
    uint32_t place;  // in m_objects
    Kind kind;
  };
  struct Listed {
    uint64_t handle;
    const DwgObject* object;
    Kind kind;
  };

  std::string str(const DwgRecord& r, FieldName name) const {
    const DwgValue* v = r.last(name);
    const std::string_view* raw = v ? std::get_if<std::string_view>(v) : nullptr;
    return raw ? decoded(*raw) : std::string();
  }

  void skip(const char* what) { ++m_db.readStats().skippedByType[what]; }
  // Counts a link that names nothing or an object of the wrong kind (the caller falls
  // back to the default).
  void danglingLink() { ++m_danglingLinks; }

  // The DXF name of an object type: the class's for class types.
  std::string className(int type) const {
    if (type == static_cast<int>(Kind::ProxyEntity)) return "ACAD_PROXY_ENTITY";
    if (type == static_cast<int>(Kind::ProxyObject)) return "ACAD_PROXY_OBJECT";
    const size_t idx = type >= 500 ? static_cast<size_t>(type - 500) : m_file.classes().size();
    if (idx < m_file.classes().size() && !m_file.classes()[idx].dxfName.empty())
      return m_file.classes()[idx].dxfName;
    return "type " + std::to_string(type);
  }

  // The objects the drawing uses, decoded into m_objects in the order of the object map,
  // and indexed by handle.
  //
  // From 2004 on they are found the way a CAD program opens a drawing: from the header
  // variables to the table control objects and their records, from the block records to
  // the entities they own, from polylines and inserts to their vertices and attributes,
  // from entities to the objects they name, and from the layout dictionary and the block
  // records to the layouts. Objects nothing leads to (application data, mostly) are never
  // looked at, so the pages of the objects section that hold only them are never read.
  // When the references do not hold together, every object of the map is looked at, as
  // for earlier versions, whose entities are chained by links instead of listed.
  void decodeAll() {
    const auto& map = m_file.objectMap();
    // One object per place in the file: map entries that repeat an offset would only
    // decode the same bytes again (and could make the work grow with their square).
    // Found with one open-addressed table of offsets (plus one, zero marking a free slot;
    // the last offset, which has no such key, is kept aside) filled in map order: the
    // first place of each offset is read, the later ones skipped. The table has four
    // slots per entry, so that a key mostly finds its slot at the first try.
    if (map.size() > 0xFFFFFFFFu) throw DwgError("DWG object map too large");
    size_t slots = 16;
    unsigned shift = 60;  // slot of a key: the top bits of its product with the golden ratio
    while (slots < map.size() * 4) {
      slots *= 2;
      --shift;
    }
    // The bookkeeping of this pass, like the objects, comes from the reading's arena.
    std::pmr::vector<uint32_t> seen(slots, 0, m_memory);
    std::pmr::vector<bool> repeated(map.size(), false, m_memory);
    bool anyRepeated = false;
    bool lastOffsetSeen = false;
    for (size_t k = 0; k < map.size(); ++k) {
      bool again = false;
      if (map[k].second == 0xFFFFFFFFu) {
        again = lastOffsetSeen;
        lastOffsetSeen = true;
      } else {
        const uint32_t key = map[k].second + 1;
        size_t at = static_cast<size_t>((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift);
        while (seen[at] != 0 && seen[at] != key) at = (at + 1) & (slots - 1);
        again = seen[at] == key;
        seen[at] = key;
      }
      if (again) {
        repeated[k] = true;
        anyRepeated = true;
      }
    }
    if (m_search == DwgObjectSearch::ByReferences && m_file.version() >= DwgVersion::R2004 &&
        !anyRepeated) {
      Found found(map.size(), m_memory);
      if (discover(found)) {
        // Decoded as a whole, then checked: every entity belongs where it was listed and
        // names layers and linetypes that were found. Otherwise the whole map is read.
        const DbReadStats stats = m_db.readStats();
        const size_t crcMismatches = m_file.objectCrcMismatches;
        decodeWanted(found.wanted, &found);
        if (referencesHold(found)) {
          for (const auto& [type, kind] : found.unused) countUnused(type, kind);
          if (const size_t unused = map.size() - found.reachedCount)
            m_db.readStats().skippedByType["DWG object the drawing does not use"] += unused;
          return;
        }
        m_db.readStats() = stats;
        m_file.objectCrcMismatches = crcMismatches;
        m_objects.clear();
        m_recordObjects.clear();
        m_index.clear();
      }
    }
    // First the types: objects whose content the model does not use are counted by their
    // type alone (dictionaries and application data, proxies, unknown classes); the others
    // are decoded after, into storage sized once for all of them.
    std::pmr::vector<uint32_t> wanted(m_memory);
    for (size_t k = 0; k < map.size(); ++k) {
      // The objects lie scattered through the file: ask for a later one's first bytes now.
      if (k + 8 < map.size()) m_file.prefetch(map[k + 8].second);
      if (repeated[k]) {
        skip("unreadable DWG object");
        continue;
      }
      try {
        const int type = m_file.peekTypeAt(map[k].second);
        const Kind kind = m_file.kindOfType(type);
        if (isWanted(type, kind))
          wanted.push_back(static_cast<uint32_t>(k));
        else
          countUnused(type, kind);
      } catch (const DwgError&) {
        skip("unreadable DWG object");
      }
    }
    decodeWanted(wanted, nullptr);
  }

  // Whether an object of that type is decoded: the kinds whose content the model uses,
  // and entities of unknown classes and proxies, whose frame is read for the graphics
  // that stand for them.
  bool isWanted(int type, Kind kind) {
    if ((kind == Kind::Unknown || kind == Kind::ProxyEntity) && m_file.isEntityType(type))
      return true;
    return isDecoded(kind) && kind != Kind::Dictionary && kind != Kind::DictionaryWithDefault &&
           kind != Kind::Block && kind != Kind::Endblk && kind != Kind::Seqend &&
           kind != Kind::Appid;
  }

  // What following the references found: the map places of the objects to decode, the
  // objects looked at but not decoded, and per map place whether it was reached, which
  // block or entity listed it, and the objects already decoded on the way.
  struct Found {
    Found(size_t places, std::pmr::memory_resource* memory)
        : wanted(memory),
          unused(memory),
          reached(places, 0, memory),
          listedBy(places, 0, memory),
          early(memory),
          earlyOf(places, 0, memory),
          placeOfObject(memory),
          placeByHandle(memory) {}
    std::pmr::vector<uint32_t> wanted;  // in map order
    std::pmr::vector<std::pair<int, Kind>> unused;
    std::pmr::vector<uint8_t> reached;    // 1 looked at, 2 to be decoded
    std::pmr::vector<uint64_t> listedBy;  // the block or entity whose list named it; 0 none
    size_t reachedCount = 0;
    std::pmr::vector<DwgObject> early;  // decoded while following, taken by decodeWanted
    std::pmr::vector<uint32_t> earlyOf;  // per map place: its index in `early` plus one
    std::pmr::vector<uint32_t> placeOfObject;  // per object of m_objects: its map place
    // Per handle: its map place plus one (0 none), for maps whose handles are dense
    // enough; otherwise empty, and the map is searched.
    std::pmr::vector<uint32_t> placeByHandle;
  };

  // The map place of a handle in a map in rising handle order; -1 when it has none.
  int64_t placeOf(const Found& f, uint64_t handle) const {
    if (!f.placeByHandle.empty())
      return handle < f.placeByHandle.size() ? int64_t(f.placeByHandle[handle]) - 1 : -1;
    const auto& map = m_file.objectMap();
    auto it = std::lower_bound(map.begin(), map.end(), handle,
                               [](const auto& e, uint64_t h) { return e.first < h; });
    return it == map.end() || it->first != handle ? -1 : it - map.begin();
  }

  // Follows the references from the header variables (see decodeAll). False when they
  // do not hold together: a map out of handle order, a missing table or layout
  // dictionary, a reference to a handle the map lacks, an object listed by two owners,
  // an object that cannot be read. Each map place is looked at once, so the work is
  // bounded by the map and the lists of the objects decoded on the way.
  bool discover(Found& f) {
    const auto& map = m_file.objectMap();
    for (size_t k = 1; k < map.size(); ++k)
      if (map[k - 1].first >= map[k].first) return false;
    const DwgRecord& h = m_file.header();
    // Records the file lacks are given handles from the highest one of the objects read
    // on (see run): that is HANDSEED only when it lies above every handle of the map.
    if (map.empty() || h.h("HANDSEED") <= map.back().first) return false;
    if (map.back().first < map.size() * 4 + 4096) {
      f.placeByHandle.assign(static_cast<size_t>(map.back().first) + 1, 0);
      for (size_t k = 0; k < map.size(); ++k)
        f.placeByHandle[static_cast<size_t>(map[k].first)] = static_cast<uint32_t>(k + 1);
    }
    struct Ref {
      uint64_t handle;
      uint64_t listedBy;
    };
    std::pmr::vector<Ref> work(m_memory);
    for (FieldName control : {FieldName("BLOCK_CONTROL"), FieldName("LAYER_CONTROL"),
                              FieldName("STYLE_CONTROL"), FieldName("LTYPE_CONTROL"),
                              FieldName("DIMSTYLE_CONTROL"), FieldName("VPORT_CONTROL")}) {
      const uint64_t c = h.h(control);
      if (!c) return false;
      work.push_back({c, 0});
    }
    // The linetypes BYLAYER and BYBLOCK are records that no table list holds.
    for (FieldName record : {FieldName("LTYPE_BYLAYER"), FieldName("LTYPE_BYBLOCK"),
                             FieldName("LTYPE_CONTINUOUS"), FieldName("BLOCK_RECORD_MODEL_SPACE"),
                             FieldName("BLOCK_RECORD_PAPER_SPACE")})
      if (const uint64_t r = h.h(record)) work.push_back({r, 0});
    // The layouts, by the dictionary that lists them. The dictionary itself is not kept
    // (nor checked against its CRC, as the scan of the whole map does not decode it).
    try {
      const int64_t at = placeOf(f, h.h("DICTIONARY_LAYOUTS"));
      if (at < 0) return false;
      const size_t crcMismatches = m_file.objectCrcMismatches;
      DwgObject dict(m_memory);
      m_file.readObjectInto(map[static_cast<size_t>(at)].second, dict);
      m_file.objectCrcMismatches = crcMismatches;
      if (dict.kind != Kind::Dictionary && dict.kind != Kind::DictionaryWithDefault) return false;
      for (DwgRecord::Values items = dict.rec.values("items");
           const HandleValue* v = nextOf<HandleValue>(items);)
        if (v->handle) work.push_back({v->handle, 0});
    } catch (const DwgError&) {
      return false;
    }
    while (!work.empty()) {
      const Ref ref = work.back();
      work.pop_back();
      const int64_t found = placeOf(f, ref.handle);
      if (found < 0) return false;
      const auto k = static_cast<size_t>(found);
      if (f.reached[k]) {
        if (ref.listedBy != f.listedBy[k]) return false;
        continue;
      }
      f.reached[k] = 1;
      f.listedBy[k] = ref.listedBy;
      ++f.reachedCount;
      int type = 0;
      try {
        type = m_file.peekTypeAt(map[k].second);
      } catch (const DwgError&) {
        return false;
      }
      const Kind kind = m_file.kindOfType(type);
      if (!isWanted(type, kind)) {
        f.unused.emplace_back(type, kind);
        continue;
      }
      f.reached[k] = 2;
      // The objects that list or name others are decoded now (and kept for later).
      FieldName lists[2] = {FieldName::fromId(0), FieldName::fromId(0)};
      bool listsOwned = false;  // the listed objects belong to this one
      switch (kind) {
        case Kind::BlockControl:
        case Kind::LayerControl:
        case Kind::StyleControl:
        case Kind::LtypeControl:
        case Kind::DimstyleControl:
        case Kind::VportControl: lists[0] = "entries"; break;
        case Kind::BlockHeader:
          lists[0] = "entities";
          lists[1] = "layout";
          listsOwned = true;
          break;
        case Kind::Polyline2d:
        case Kind::Polyline3d:
        case Kind::PolylinePface:
        case Kind::PolylineMesh:
          lists[0] = "vertices";
          listsOwned = true;
          break;
        case Kind::Insert:
        case Kind::Minsert:
          lists[0] = "attribs";
          listsOwned = true;
          break;
        case Kind::Image:
        case Kind::Wipeout: lists[0] = "imageDef"; break;
        case Kind::Mline: lists[0] = "mlineStyle"; break;
        default: continue;
      }
      DwgObject& o = f.early.emplace_back(m_memory);
      f.earlyOf[k] = static_cast<uint32_t>(f.early.size());
      try {
        m_file.readObjectInto(map[k].second, o);
      } catch (const DwgError&) {
        return false;
      }
      if (o.handle != ref.handle) return false;
      for (int l = 0; l < 2; ++l) {
        if (lists[l].id() == 0) continue;
        // The layout of a block record is its own object, not one of its entities.
        const uint64_t by = listsOwned && l == 0 ? o.handle : 0;
        for (DwgRecord::Values v = o.rec.values(lists[l]);
             const HandleValue* each = nextOf<HandleValue>(v);)
          if (each->handle) work.push_back({each->handle, by});
      }
      if (kind == Kind::BlockControl)
        for (FieldName space : {FieldName("modelSpace"), FieldName("paperSpace")})
          if (const uint64_t s = o.rec.h(space)) work.push_back({s, 0});
    }
    for (size_t k = 0; k < map.size(); ++k)
      if (f.reached[k] == 2) f.wanted.push_back(static_cast<uint32_t>(k));
    return true;
  }

  // Whether what discover found holds together now that it is decoded: each entity
  // belongs to the block or entity that listed it, and the records (layers, linetypes,
  // blocks, styles) that entities name were found: a record missing from its table's
  // list would otherwise be lost.
  bool referencesHold(const Found& f) const {
    uint64_t known = 0;  // the last handle found good (entities mostly share a layer)
    const auto found = [&](uint64_t handle) {
      if (!handle || handle == known) return true;
      const int64_t k = placeOf(f, handle);
      if (k >= 0 && !f.reached[static_cast<size_t>(k)]) return false;
      known = handle;
      return true;
    };
    const auto allFound = [&](const DwgRecord& r, std::initializer_list<FieldName> names) {
      for (FieldName name : names)
        for (DwgRecord::Values v = r.values(name); const HandleValue* h = nextOf<HandleValue>(v);)
          if (!found(h->handle)) return false;
      return true;
    };
    for (size_t i = 0; i < m_objects.size(); ++i) {
      const DwgObject& o = m_objects[i];
      if (!o.entity) continue;
      const uint64_t listedBy = f.listedBy[f.placeOfObject[i]];
      bool holds = true;
      switch (o.kind) {
        case Kind::Vertex2d:
        case Kind::Vertex3d:
        case Kind::VertexMesh:
        case Kind::VertexPface:
        case Kind::VertexPfaceFace: holds = o.owner == listedBy; break;
        case Kind::Attrib: holds = o.owner == listedBy && allFound(o.rec, {"style"}); break;
        case Kind::Text:
        case Kind::Attdef:
        case Kind::Mtext:
        case Kind::Shape: holds = ownerOf(o) == listedBy && allFound(o.rec, {"style"}); break;
        case Kind::Insert:
        case Kind::Minsert:
        case Kind::Table: holds = ownerOf(o) == listedBy && allFound(o.rec, {"block"}); break;
        case Kind::DimOrdinate:
        case Kind::DimLinear:
        case Kind::DimAligned:
        case Kind::DimAng3Pt:
        case Kind::DimAng2Ln:
        case Kind::DimRadius:
        case Kind::DimDiameter:
        case Kind::Leader:
        case Kind::Tolerance:
          holds = ownerOf(o) == listedBy && allFound(o.rec, {"block", "dimstyle"});
          break;
        case Kind::Viewport:
          holds = ownerOf(o) == listedBy && allFound(o.rec, {"frozenLayers"});
          break;
        case Kind::MLeader:
          holds = ownerOf(o) == listedBy &&
                  allFound(o.rec, {"ctxBlock", "ctxTextStyle", "styleBlock", "styleTextStyle"});
          break;
        default: holds = ownerOf(o) == listedBy; break;
      }
      if (!holds || !found(o.layer) || (o.linetypeFlags == 3 && !found(o.linetype)))
        return false;
    }
    return true;
  }

  // Decodes the objects at those map places (in map order) into m_objects and indexes
  // them; those already decoded while following references are taken from `found`.
  void decodeWanted(const std::pmr::vector<uint32_t>& wanted, Found* found) {
    const auto& map = m_file.objectMap();
    m_objects.reserve(wanted.size());
    if (found) found->placeOfObject.reserve(wanted.size());
    std::pmr::vector<Indexed> index(m_memory);
    index.reserve(wanted.size());
    for (size_t w = 0; w < wanted.size(); ++w) {
      if (w + 4 < wanted.size()) m_file.prefetch(map[wanted[w + 4]].second);
      const uint64_t handle = map[wanted[w]].first;
      if (const uint32_t early = found ? found->earlyOf[wanted[w]] : 0) {
        DwgObject& o = m_objects.emplace_back(std::move(found->early[early - 1]));
        found->placeOfObject.push_back(wanted[w]);
        index.push_back({handle, static_cast<uint32_t>(m_objects.size() - 1), o.kind});
        listRecord(o);
        continue;
      }
      // Decoded in place, in the storage reserved above; dropped again when unreadable.
      DwgObject& o = m_objects.emplace_back(m_memory);
      try {
        m_file.readObjectInto(map[wanted[w]].second, o);
      } catch (const DwgError&) {
        const int type = o.type;
        const Kind kind = o.kind;
        m_objects.pop_back();
        // An unknown entity whose frame cannot be read is still counted as unknown.
        if ((kind == Kind::Unknown || kind == Kind::ProxyEntity) && m_file.isEntityType(type))
          countUnused(type, kind);
        else
          skip("unreadable DWG object");
        continue;
      }
      if (o.handle != handle) {
        m_objects.pop_back();
        skip("unreadable DWG object");
        continue;
      }
      if (found) found->placeOfObject.push_back(wanted[w]);
      index.push_back({handle, static_cast<uint32_t>(m_objects.size() - 1), o.kind});
      listRecord(o);
    }
    // The handle index: sorted by handle; of objects sharing a handle the first one read
    // stands.
    const auto byHandle = [](const Indexed& a, const Indexed& b) { return a.handle < b.handle; };
    if (!std::is_sorted(index.begin(), index.end(), byHandle))
      std::stable_sort(index.begin(), index.end(), byHandle);
    m_index.clear();
    m_index.reserve(index.size());
    for (size_t k = 0; k < index.size(); ++k) {
      if (k > 0 && index[k - 1].handle == index[k].handle) {
        m_db.readStats().repaired(DbRepair::kDuplicateHandle);
        continue;
      }
      m_index.push_back(index[k]);
    }
  }

  // Table records and layouts go on the list of records too.
  void listRecord(const DwgObject& o) {
    switch (o.kind) {
      case Kind::Ltype:
      case Kind::Style:
      case Kind::Layer:
      case Kind::Vport:
      case Kind::BlockHeader:
      case Kind::Dimstyle:
      case Kind::Layout: m_recordObjects.push_back({o.handle, &o, o.kind}); break;
      default: break;
    }
  }

  // Whether objects of a kind are decoded at all, worked out once per kind.
  bool isDecoded(Kind kind) {
    const size_t at = static_cast<size_t>(static_cast<int>(kind) + 1);
    if (at >= m_decodedKinds.size()) {
      bool known = false;
      objectLayout(kind, &known);
      return known;
    }
    if (m_decodedKinds[at] == 0) {
      bool known = false;
      objectLayout(kind, &known);
      m_decodedKinds[at] = known ? 1 : 2;
    }
    return m_decodedKinds[at] == 1;
  }

  void countUnused(int type, Kind kind) {
    const bool entity = m_file.isEntityType(type);
    if (kind == Kind::Unknown || kind == Kind::ProxyEntity || kind == Kind::ProxyObject) {
      if (entity) {
        ++m_db.readStats().unknownEntities;
        skip(className(type).c_str());
      } else {
        ++m_db.readStats().unknownObjects;
      }
    } else if (entity && kind != Kind::Block && kind != Kind::Endblk && kind != Kind::Seqend) {
      skip(kindName(kind));  // an entity the model does not hold (REGION, 3DSOLID...)
    }
  }

  // The index's entry for a handle; null when no object has it.
  const Indexed* indexed(uint64_t handle) const {
    auto it = std::lower_bound(m_index.begin(), m_index.end(), handle,
                               [](const Indexed& e, uint64_t h) { return e.handle < h; });
    return it == m_index.end() || it->handle != handle ? nullptr : &*it;
  }
  const DwgObject* object(uint64_t handle) const {
    const Indexed* e = indexed(handle);
    return e ? &m_objects[e->place] : nullptr;
  }

  // Records of a table in the order of its control object, else in file order.
  std::pmr::vector<const DwgObject*> records(FieldName controlVar, Kind kind) const {
    // Every candidate in that order, the first of each handle kept; worked out from the
    // index and the list of records, which hold the handles and kinds, without reading
    // the objects themselves.
    std::pmr::vector<const DwgObject*> out(m_memory);
    DbHandleMap<char> taken(m_memory);
    const auto take = [&](uint64_t h, const DwgObject* o) {
      if (taken.emplace(h, 0)) out.push_back(o);
    };
    const auto add = [&](uint64_t h) {
      if (const Indexed* e = indexed(h); e && e->kind == kind) take(h, &m_objects[e->place]);
    };
    if (const DwgObject* ctl = object(m_file.header().h(controlVar))) {
      for (DwgRecord::Values entries = ctl->rec.values("entries");
           const HandleValue* h = nextOf<HandleValue>(entries);)
        add(h->handle);
      add(ctl->rec.h("modelSpace"));
      add(ctl->rec.h("paperSpace"));
    }
    for (const Listed& r : m_recordObjects)
      if (r.kind == kind) take(r.handle, r.object);
    return out;
  }

  void readHeader() {
    const DwgRecord& h = m_file.header();
    DbHeaderVars& v = m_db.header();
    const int ver = static_cast<int>(m_file.version());
    v.acadver = "AC" + std::to_string(ver);
    v.dwgCodePage =
        m_file.codePage() == 30 ? "ANSI_1252" : "ANSI_" + std::to_string(m_file.codePage());
    for (const DbHeaderDescription& d : dbHeaderDescriptions()) applyDwgField(h, d.field, v);
    if (h.has("FLAGS")) v.lwdisplay = (h.i("FLAGS") & 0x200) ? 0 : 1;
    v.handseed = h.h("HANDSEED");
    if (m_file.measurement() >= 0) v.measurement = static_cast<int16_t>(m_file.measurement());
  }

  // Names of the table records the header variables point at, once the tables are read.
  void headerNames() {
    const DwgRecord& h = m_file.header();
    DbHeaderVars& v = m_db.header();
    if (const DwgObject* o = object(h.h("TEXTSTYLE")); o && o->kind == Kind::Style)
      v.textstyle = str(o->rec, "name");
    if (const DwgObject* o = object(h.h("CLAYER")); o && o->kind == Kind::Layer)
      v.clayer = str(o->rec, "name");
  }

  void readLinetypes() {
    for (const DwgObject* o : records("LTYPE_CONTROL", Kind::Ltype)) {
      auto lt = make<OdDbLinetypeTableRecord>();
      lt->setName(str(o->rec, "name"));
      lt->description = str(o->rec, "description");
      lt->patternLength = o->rec.d("patternLength");
      // The dash lists walked side by side: the k-th value of each is the k-th dash's.
      const DwgRecord& r = o->rec;
      DwgRecord::Values lengths = r.values("dashLength"), scales = r.values("dashScale"),
                        rotations = r.values("dashRotation"), xs = r.values("xOffset"),
                        ys = r.values("yOffset"), shapes = r.values("shapeCode"),
                        flags = r.values("shapeFlag");
      lt->dashes.reserve(lengths.left());
      while (const double* length = nextOf<double>(lengths)) {
        OdDbLinetypeTableRecord::Dash d;
        d.length = *length;
        if (const double* v = nextOf<double>(scales)) d.scale = *v;
        if (const double* v = nextOf<double>(rotations)) d.rotation = *v;
        const double* x = nextOf<double>(xs);
        const double* y = nextOf<double>(ys);
        if (x && y) d.offset = {*x, *y};
        if (const int64_t* v = nextOf<int64_t>(shapes)) d.shapeNumber = static_cast<int16_t>(*v);
        if (const int64_t* v = nextOf<int64_t>(flags)) d.complexType = static_cast<int16_t>(*v);
        lt->dashes.push_back(d);
      }
      const OdDbObjectId id = m_db.addRecord(lt, o->handle);
      m_linetypes[o->handle] = m_db.objectAs<OdDbLinetypeTableRecord>(id);
      if (m_linetypes[o->handle] == lt.get()) dashTexts(o->rec, *lt);
    }
  }

  // The texts of a complex linetype's text dashes, and the shape files (text styles) its
  // dashes name, linked once the text styles are read.
  void dashTexts(const DwgRecord& r, OdDbLinetypeTableRecord& lt) {
    DwgRecord::Values at = r.values("dashTextIndex"), texts = r.values("dashText");
    while (!at.done() && !texts.done()) {
      const auto* k = std::get_if<int64_t>(&at.next());
      const auto* text = std::get_if<std::string_view>(&texts.next());
      if (k && text && *k >= 0 && static_cast<size_t>(*k) < lt.dashes.size())
        lt.dashes[static_cast<size_t>(*k)].text = decoded(*text);
    }
    DwgRecord::Values files = r.values("dashShapeFiles");
    for (size_t k = 0; !files.done() && k < lt.dashes.size(); ++k)
      if (const auto* h = std::get_if<HandleValue>(&files.next()); h && h->handle)
        m_dashStyles.emplace_back(&lt.dashes[k], h->handle);
  }

  void linkDashStyles() {
    for (const auto& [dash, h] : m_dashStyles) {
      if (auto it = m_styles.find(h); it != m_styles.end())
        dash->style = it->second;
      else
        danglingLink();
    }
  }

  // A text of the file as the model keeps it (UTF-8). 2007 and later store texts in
  // UTF-16, read as UTF-8 already.
  std::string decoded(std::string_view raw) const {
    if (m_file.version() >= DwgVersion::R2007) return odDecodeUnicodeEscapes(raw);
    return m_text.decode(raw);
  }

  void readTextStyles() {
    for (const DwgObject* o : records("STYLE_CONTROL", Kind::Style)) {
      auto st = make<OdDbTextStyleTableRecord>();
      std::string name = str(o->rec, "name");
      st->flags =
          static_cast<int16_t>((o->rec.i("shapeFile") ? 1 : 0) | (o->rec.i("vertical") ? 4 : 0));
      if (name.empty() && !(st->flags & 1)) continue;
      // (named as the DXF reader names them)
      if (name.empty()) name = "*shape " + std::to_string(o->handle);
      st->setName(std::move(name));
      st->fontFile = str(o->rec, "fontName");
      st->bigFontFile = str(o->rec, "bigFontName");
      st->textHeight = o->rec.d("fixedHeight");
      st->widthFactor = o->rec.d("widthFactor", 1.0);
      st->obliqueAngle = o->rec.d("oblique");
      st->generation = static_cast<int16_t>(o->rec.i("generation"));
      st->lastHeight = o->rec.d("lastHeight", 2.5);
      const OdDbObjectId id = m_db.addRecord(st, o->handle);
      m_styles[o->handle] = m_db.objectAs<OdDbTextStyleTableRecord>(id);
    }
  }

  // Dimension styles: the values dimensions and leaders drawn without a block use. The
  // arrow block is a name up to R14 and a block record from 2000 on.
  void readDimStyles() {
    for (const DwgObject* o : records("DIMSTYLE_CONTROL", Kind::Dimstyle)) {
      const DwgRecord& r = o->rec;
      auto s = make<OdDbDimStyleTableRecord>();
      std::string name = str(r, "name");
      if (name.empty()) continue;
      s->setName(std::move(name));
      s->flags = static_cast<int16_t>(r.i("flag64") ? 64 : 0);
      // A value that is not a finite number keeps the default.
      auto num = [&r](FieldName f, double fallback) {
        const double v = r.d(f, fallback);
        return std::isfinite(v) ? v : fallback;
      };
      s->dimscale = num("dimscale", 1.0);
      s->dimasz = num("dimasz", 0.18);
      s->dimexo = num("dimexo", 0.0625);
      s->dimexe = num("dimexe", 0.18);
      s->dimtxt = num("dimtxt", 0.18);
      s->dimgap = num("dimgap", 0.09);
      s->dimcen = num("dimcen", 0.09);
      s->dimlfac = num("dimlfac", 1.0);
      s->dimtsz = num("dimtsz", 0.0);
      s->dimtad = static_cast<int16_t>(r.i("dimtad"));
      s->dimdec = static_cast<int16_t>(r.i("dimdec", 4));
      s->dimclrd = colorOf(r.color("dimclrd"));
      s->dimclre = colorOf(r.color("dimclre"));
      s->dimclrt = colorOf(r.color("dimclrt"));
      if (r.has("dimblkHandle")) {
        if (auto b = m_blocks.find(r.h("dimblkHandle")); b != m_blocks.end())
          s->dimblk = b->second->name();
      } else {
        s->dimblk = str(r, "dimblk");
      }
      if (const uint64_t h = r.h("dimtxsty")) {
        if (auto it = m_styles.find(h); it != m_styles.end())
          s->textStyle = it->second;
        else
          danglingLink();  // the standard text style stands in
      }
      const OdDbObjectId id = m_db.addRecord(s, o->handle);
      if (auto* rec = m_db.objectAs<OdDbDimStyleTableRecord>(id)) m_dimStyles[o->handle] = rec;
    }
  }

  // The dimension style an entity names, or the standard one.
  OdDbDimStyleTableRecord* dimStyle(uint64_t h) {
    auto it = m_dimStyles.find(h);
    if (it != m_dimStyles.end()) return it->second;
    if (h) danglingLink();
    return m_db.findDimStyle("Standard");
  }

  void readLayers() {
    for (const DwgObject* o : records("LAYER_CONTROL", Kind::Layer)) {
      auto la = make<OdDbLayerTableRecord>();
      la->setName(str(o->rec, "name"));
      const DwgColor c = o->rec.color("color");
      la->color = colorOf(c);
      if (!c.hasRgb && (la->color.index == 0 || la->color.index == 256))
        la->color = OdCmColor::byIndex(7);
      la->isOff = c.index < 0 || o->rec.i("off") != 0;
      la->isFrozen = o->rec.i("frozen") != 0;
      la->isLocked = o->rec.i("locked") != 0;
      la->isPlottable = o->rec.i("plot", 1) != 0;
      la->lineweight = lineweightOfIndex(o->rec.i("lineweightIndex", 31));
      la->flags = static_cast<int16_t>((la->isFrozen ? 1 : 0) | (o->rec.i("frozenInNew") ? 2 : 0) |
                                       (la->isLocked ? 4 : 0));
      const uint64_t ltHandle = o->rec.h("linetype");
      auto lt = m_linetypes.find(ltHandle);
      la->linetype = lt != m_linetypes.end() ? lt->second : nullptr;  // Continuous, by the defaults
      if (!la->linetype && ltHandle) danglingLink();
      const OdDbObjectId id = m_db.addRecord(la, o->handle);
      m_layers[o->handle] = m_db.objectAs<OdDbLayerTableRecord>(id);
    }
    headerNames();
  }

  void readViewportTable() {
    for (const DwgObject* o : records("VPORT_CONTROL", Kind::Vport)) {
      auto vp = make<OdDbViewportTableRecord>();
      vp->setName(str(o->rec, "name"));
      vp->height = o->rec.d("viewHeight", 1.0);
      vp->aspectRatio = o->rec.d("aspectRatio", 1.0);
      vp->center = p2(o->rec.p2("viewCenter"));
      vp->target = p3(o->rec.p3("viewTarget"));
      vp->viewDirection = v3(o->rec.p3("viewDirection", Point3{0, 0, 1}));
      vp->twistAngle = o->rec.d("twist");
      m_db.addRecord(vp, o->handle);
    }
  }

  void readBlocks() {
    const uint64_t ms = m_file.header().h("BLOCK_RECORD_MODEL_SPACE");
    const uint64_t ps = m_file.header().h("BLOCK_RECORD_PAPER_SPACE");
    // Anonymous blocks are stored by their prefix alone ("*D", "*U", "*Paper_Space");
    // their number is their place in the block table's list.
    DbHandleMap<size_t> place(m_memory);
    if (const DwgObject* ctl = object(m_file.header().h("BLOCK_CONTROL"))) {
      DwgRecord::Values entries = ctl->rec.values("entries");
      for (size_t k = 0; const HandleValue* h = nextOf<HandleValue>(entries); ++k)
        place.emplace(h->handle, k);
    }
    for (const DwgObject* o : records("BLOCK_CONTROL", Kind::BlockHeader)) {
      auto b = make<OdDbBlockTableRecord>();
      std::string name = str(o->rec, "name");
      // Older files store the spaces in capitals; the model keeps the usual spelling.
      constexpr std::string_view kPaper = "*PAPER_SPACE";
      if (name.size() >= kPaper.size() &&
          std::equal(kPaper.begin(), kPaper.end(), name.begin(), [](char k, char c) {
            return k == ((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
          }))
        name.replace(0, kPaper.size(), "*Paper_Space");
      if (o->handle == ms) {
        name = "*Model_Space";
      } else if (o->handle == ps) {
        name = "*Paper_Space";
      } else if (name.size() > 1 && name[0] == '*' &&
                 std::all_of(name.begin() + 1, name.end(), [](char c) {
                   return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
                 })) {
        auto it = place.find(o->handle);
        name += std::to_string(it != place.end() ? it->second : place.size() + o->handle);
      }
      b->setName(std::move(name));
      b->origin = p3(o->rec.p3("basePoint"));
      b->blockFlags =
          static_cast<int16_t>((o->rec.i("anonymous") ? 1 : 0) | (o->rec.i("hasAttdefs") ? 2 : 0) |
                               (o->rec.i("isXref") ? 4 : 0) | (o->rec.i("isOverlaid") ? 8 : 0));
      b->xrefPath = str(o->rec, "xrefPath");
      b->description = str(o->rec, "description");
      const OdDbObjectId id = m_db.addRecord(b, o->handle);
      auto* rec = m_db.objectAs<OdDbBlockTableRecord>(id);
      if (!rec || rec->handle() != o->handle) continue;  // duplicate name: the first one stays
      m_blocks[o->handle] = rec;
      m_layoutLinks.emplace_back(rec, o->rec.h("layout"));
    }
  }

  // Owner of an entity: its owner handle, or the space its entity mode names.
  uint64_t ownerOf(const DwgObject& o) const {
    if (o.entmode == 1) return m_file.header().h("BLOCK_RECORD_PAPER_SPACE");
    if (o.entmode == 2) return m_file.header().h("BLOCK_RECORD_MODEL_SPACE");
    return o.owner;
  }

  void common(const DwgObject& o, DbEntity& e) {
    e.handle = m_db.takeHandle(o.handle);
    e.visible = !o.invisible;
    e.color = colorOf(o.color);
    e.lineweight = static_cast<int16_t>(o.lineweight);
    e.linetypeScale = o.linetypeScale;
    auto la = m_layers.find(o.layer);
    e.layer = la != m_layers.end() ? la->second : m_defaults.layer0;
    if (la == m_layers.end() && o.layer) danglingLink();
    switch (o.linetypeFlags) {
      case 1: e.linetype = m_defaults.byBlock; break;
      case 2: e.linetype = m_defaults.continuous; break;
      case 3: {
        auto lt = m_linetypes.find(o.linetype);
        e.linetype = lt != m_linetypes.end() ? lt->second : m_defaults.byLayer;
        if (lt == m_linetypes.end()) danglingLink();
        break;
      }
      default: e.linetype = m_defaults.byLayer; break;
    }
    e.thickness = o.rec.d("thickness");
    if (const DwgValue* v = o.rec.last("extrusion")) {
      if (const auto* p = std::get_if<Point3>(v))
        e.extrusion = v3(*p);
      else if (const auto* q = std::get_if<Point2>(v))
        e.extrusion = {q->x, q->y, 0};
      else
        e.extrusion = {0, 0, 0};
    }
  }

  OdDbTextStyleTableRecord* style(uint64_t h) {
    auto it = m_styles.find(h);
    if (it != m_styles.end()) return it->second;
    if (h) danglingLink();
    return m_defaults.standardStyle;
  }

  std::unique_ptr<DbText> text(const DwgObject& o, DbEntityType t) {
    auto e = std::make_unique<DbText>(t);
    common(o, *e);
    const double elev = o.rec.d("elevation");
    const Point2 ins = o.rec.p2("insertion");
    e->position = {ins.x, ins.y, elev};
    static const DbEntityDescription& d = *dbDescribedEntity(DbEntityType::Text);
    applyDwgFields(o.rec, d, *e);
    e->vAlign = static_cast<int16_t>(o.rec.i("valign"));
    if (o.rec.has("alignment") && (e->hAlign || e->vAlign)) {
      const Point2 al = o.rec.p2("alignment");
      e->alignPoint = {al.x, al.y, elev};
      e->hasAlignPoint = true;
    }
    e->text = str(o.rec, "text");
    e->style = style(o.rec.h("style"));
    e->tag = str(o.rec, "tag");
    e->prompt = str(o.rec, "prompt");
    e->attributeFlags = static_cast<int16_t>(o.rec.i("attFlags"));
    return e;
  }

  std::unique_ptr<DbPolyline> polyline(const DwgObject& o) {
    auto e = std::make_unique<DbPolyline>();
    common(o, *e);
    static const std::pmr::vector<const DwgObject*> kNoChildren;
    const auto found = m_children.find(o.handle);
    const auto& kids = found != m_children.end() ? found->second : kNoChildren;
    switch (o.kind) {
      case Kind::Polyline2d:
        e->kind = DbPolyline::Kind::Simple2d;
        e->flags = static_cast<int16_t>(o.rec.i("flags"));
        e->curveType = static_cast<int16_t>(o.rec.i("curveType"));
        e->defaultStartWidth = o.rec.d("startWidth");
        e->defaultEndWidth = o.rec.d("endWidth");
        e->elevation = o.rec.d("elevation");
        break;
      case Kind::Polyline3d: {
        e->kind = DbPolyline::Kind::Poly3d;
        const int64_t sf = o.rec.i("splineFlags"), cf = o.rec.i("closedFlags");
        e->flags = static_cast<int16_t>(8 | ((cf & 1) ? 1 : 0) | ((sf & 3) ? 4 : 0));
        e->curveType = static_cast<int16_t>((sf & 1) ? 5 : (sf & 2) ? 6 : 0);
        break;
      }
      case Kind::PolylinePface:
        e->kind = DbPolyline::Kind::PolyfaceMesh;
        e->flags = 64;
        break;
      default:
        e->kind = DbPolyline::Kind::PolygonMesh;
        e->flags = static_cast<int16_t>(o.rec.i("flags"));
        e->curveType = static_cast<int16_t>(o.rec.i("curveType"));
        e->meshM = static_cast<int>(o.rec.i("mCount"));
        e->meshN = static_cast<int>(o.rec.i("nCount"));
        e->closedN = (e->flags & 32) != 0;
        break;
    }
    e->closed = (e->flags & 1) != 0;
    for (const DwgObject* v : kids) {
      if (v->kind == Kind::VertexPfaceFace) {
        DwgRecord::Values idx = v->rec.values("index");
        std::array<int32_t, 4> f{};
        for (size_t k = 0; k < 4; ++k) {
          const int64_t* i = nextOf<int64_t>(idx);
          if (!i) break;
          f[k] = static_cast<int32_t>(*i);
        }
        e->faces.push_back(f);
        continue;
      }
      if (v->kind != Kind::Vertex2d && v->kind != Kind::Vertex3d && v->kind != Kind::VertexMesh &&
          v->kind != Kind::VertexPface)
        continue;
      DbPolylineVertex pv;
      pv.point = p3(v->rec.p3("point"));
      pv.flags = static_cast<int16_t>(v->rec.i("flags"));
      pv.bulge = v->rec.d("bulge");
      pv.startWidth = v->rec.d("startWidth");
      pv.endWidth = v->rec.d("endWidth");
      e->vertices.push_back(pv);
    }
    return e;
  }

  // The flattened paths of a HATCH back into loops and edges: every list is read in
  // order with its own cursor, and every count is checked against what the lists hold.
  std::unique_ptr<DbEntity> hatch(const DwgObject& o) {
    const DwgRecord& r = o.rec;
    auto e = std::make_unique<DbHatch>();
    common(o, *e);
    e->patternName = str(r, "patternName");
    e->solidFill = r.i("solidFill") != 0;
    e->elevation = r.d("elevation");
    e->style = static_cast<int16_t>(r.i("style"));
    e->patternType = static_cast<int16_t>(r.i("patternType", 1));
    e->patternAngle = r.d("patternAngle");
    e->patternScale = r.d("patternScale", 1.0);
    e->patternDouble = r.i("patternDouble") != 0;
    e->isGradient = r.i("isGradient") != 0;
    e->gradientName = str(r, "gradientName");
    e->gradientAngle = r.d("gradientAngle");
    e->gradientShift = r.d("gradientShift");
    e->gradientOneColor = r.i("gradientSingleColor") != 0;
    e->gradientTint = r.d("gradientTint");
    for (DwgRecord::Values rgb = r.values("gradientRgb"); !rgb.done();)
      if (const auto* v = std::get_if<int64_t>(&rgb.next()))
        e->gradientColors.push_back(OdCmColor::byRgb(static_cast<int32_t>(*v)));

    // One cursor per list, looked up on its first use only; values are read in place,
    // never copied out as lists.
    struct List {
      FieldName name;
      DwgRecord::Values values{};
      bool opened = false;
    };
    const auto open = [&r](List& l) -> DwgRecord::Values& {
      if (!l.opened) {
        l.values = r.values(l.name);
        l.opened = true;
      }
      return l.values;
    };
    // Room for `count` items made of the values left in a list: never more than the
    // list still holds, whatever the count says.
    const auto reserve = [&](auto& items, int64_t count, List& l) {
      const size_t left = open(l).left();
      if (count > 0) items.reserve(std::min(static_cast<size_t>(count), left));
    };
    const auto take = [&](List& l, auto kind) {
      using T = decltype(kind);
      DwgRecord::Values& c = open(l);
      if (c.done()) throw DwgError("DWG hatch path shorter than its counts");
      const T* v = std::get_if<T>(&c.next());
      if (!v) throw DwgError("DWG hatch value of the wrong kind");
      return *v;
    };
    const int64_t ints = 0;
    const double dbls = 0;
    const Point2 pts;
    const auto p2d = [](const Point2& p) { return OdGePoint2d{p.x, p.y}; };
    List pathFlags{"pathFlags"}, polyBulges{"polyBulges"}, polyClosed{"polyClosed"},
        polyCount{"polyCount"}, polyPoints{"polyPoints"}, polyBulge{"polyBulge"},
        pathSegCount{"pathSegCount"}, segType{"segType"}, lineStart{"lineStart"},
        lineEnd{"lineEnd"}, arcCenter{"arcCenter"}, arcRadius{"arcRadius"}, arcStart{"arcStart"},
        arcEnd{"arcEnd"}, arcCcw{"arcCcw"}, ellCenter{"ellCenter"}, ellMajor{"ellMajor"},
        ellRatio{"ellRatio"}, ellStart{"ellStart"}, ellEnd{"ellEnd"}, ellCcw{"ellCcw"},
        splDegree{"splDegree"}, splRational{"splRational"}, splPeriodic{"splPeriodic"},
        splKnotCount{"splKnotCount"}, splCtrlCount{"splCtrlCount"}, splKnots{"splKnots"},
        splCtrl{"splCtrl"}, splWeights{"splWeights"}, defAngle{"defAngle"}, defBase{"defBase"},
        defOffset{"defOffset"}, defDashCount{"defDashCount"}, defDashes{"defDashes"};

    const int64_t numPaths = r.i("numPaths");
    if (numPaths < 0 || static_cast<size_t>(numPaths) > open(pathFlags).left())
      throw DwgError("DWG hatch with missing paths");
    e->loops.reserve(static_cast<size_t>(numPaths));
    // Loops, edges and pattern lines are filled where they stay (a hatch that cannot
    // be read is dropped whole).
    for (int64_t p = 0; p < numPaths; ++p) {
      DbHatchLoop& loop = e->loops.emplace_back();
      loop.flags = static_cast<int32_t>(take(pathFlags, ints));
      if (loop.flags & 2) {
        const bool bulges = take(polyBulges, ints) != 0;
        loop.closed = take(polyClosed, ints) != 0;
        const int64_t n = take(polyCount, ints);
        reserve(loop.vertices, n, polyPoints);
        for (int64_t k = 0; k < n; ++k) {
          DbPolylineVertex v;
          const Point2 q = take(polyPoints, pts);
          v.point = {q.x, q.y, e->elevation};
          if (bulges) v.bulge = take(polyBulge, dbls);
          loop.vertices.push_back(v);
        }
      } else {
        const int64_t n = take(pathSegCount, ints);
        reserve(loop.edges, n, segType);
        for (int64_t k = 0; k < n; ++k) {
          DbHatchEdge& edge = loop.edges.emplace_back();
          switch (take(segType, ints)) {
            case 1:
              edge.kind = DbHatchEdge::Kind::Line;
              edge.start = p2d(take(lineStart, pts));
              edge.end = p2d(take(lineEnd, pts));
              break;
            case 2:
              edge.kind = DbHatchEdge::Kind::CircularArc;
              edge.center = p2d(take(arcCenter, pts));
              edge.radius = take(arcRadius, dbls);
              edge.startAngle = take(arcStart, dbls);
              edge.endAngle = take(arcEnd, dbls);
              edge.ccw = take(arcCcw, ints) != 0;
              break;
            case 3:
              edge.kind = DbHatchEdge::Kind::EllipticArc;
              edge.center = p2d(take(ellCenter, pts));
              edge.majorAxis = p2d(take(ellMajor, pts));
              edge.ratio = take(ellRatio, dbls);
              edge.startAngle = take(ellStart, dbls);
              edge.endAngle = take(ellEnd, dbls);
              edge.ccw = take(ellCcw, ints) != 0;
              break;
            case 4: {
              edge.kind = DbHatchEdge::Kind::Spline;
              edge.degree = static_cast<int>(take(splDegree, ints));
              edge.rational = take(splRational, ints) != 0;
              edge.periodic = take(splPeriodic, ints) != 0;
              const int64_t nk = take(splKnotCount, ints), nc = take(splCtrlCount, ints);
              reserve(edge.knots, nk, splKnots);
              reserve(edge.controlPoints, nc, splCtrl);
              for (int64_t j = 0; j < nk; ++j) edge.knots.push_back(take(splKnots, dbls));
              for (int64_t j = 0; j < nc; ++j) {
                edge.controlPoints.push_back(p2d(take(splCtrl, pts)));
                if (edge.rational) edge.weights.push_back(take(splWeights, dbls));
              }
              break;
            }
            default: throw DwgError("DWG hatch edge of an unknown kind");
          }
        }
      }
    }
    if (!e->solidFill) {
      const int64_t lines = r.i("numDefLines");
      reserve(e->patternLines, lines, defAngle);
      for (int64_t k = 0; k < lines; ++k) {
        DbPatternLine& pl = e->patternLines.emplace_back();
        pl.angle = take(defAngle, dbls);
        pl.base = p2d(take(defBase, pts));
        pl.offset = p2d(take(defOffset, pts));
        const int64_t n = take(defDashCount, ints);
        reserve(pl.dashes, n, defDashes);
        for (int64_t j = 0; j < n; ++j) pl.dashes.push_back(take(defDashes, dbls));
      }
    }
    return e;
  }

  // A MULTILEADER: its leader roots and lines back from the flattened lists (each walked
  // in order, every count checked against what the list holds), then its content. The
  // annotation context's values come first, the entity's style values after them where
  // the context has none (as the DXF reader takes them).
  std::unique_ptr<DbEntity> mleader(const DwgObject& o) {
    const DwgRecord& r = o.rec;
    auto e = std::make_unique<DbMLeader>();
    common(o, *e);
    DwgRecord::Values connection = r.values("rootConnection"),
                      direction = r.values("rootDirection");
    DwgRecord::Values landing = r.values("rootLandingDistance"), dogleg = r.values("rootHasDogleg");
    DwgRecord::Values lineCounts = r.values("rootLineCount"),
                      pointCounts = r.values("linePointCount");
    DwgRecord::Values points = r.values("linePoints");
    auto next = [](DwgRecord::Values& v, auto kind) {
      using T = decltype(kind);
      if (v.done()) throw DwgError("DWG multileader shorter than its counts");
      const T* p = std::get_if<T>(&v.next());
      if (!p) throw DwgError("DWG multileader value of the wrong kind");
      return *p;
    };
    const int64_t roots = r.i("numRoots");
    if (roots < 0 || static_cast<size_t>(roots) > connection.left())
      throw DwgError("DWG multileader with missing roots");
    e->leaders.reserve(static_cast<size_t>(roots));
    for (int64_t k = 0; k < roots; ++k) {
      DbMLeader::Leader l;
      l.hasDogleg = next(dogleg, int64_t{}) != 0;
      l.landingPoint = p3(next(connection, Point3{}));
      l.doglegDirection = v3(next(direction, Point3{}));
      l.doglegLength = next(landing, double{});
      const int64_t lines = next(lineCounts, int64_t{});
      if (lines < 0 || static_cast<size_t>(lines) > pointCounts.left())
        throw DwgError("DWG multileader with missing lines");
      l.lines.reserve(static_cast<size_t>(lines));
      for (int64_t j = 0; j < lines; ++j) {
        DbMLeader::Line line;
        const int64_t n = next(pointCounts, int64_t{});
        if (n < 0 || static_cast<size_t>(n) > points.left())
          throw DwgError("DWG multileader with missing points");
        line.points.reserve(static_cast<size_t>(n));
        for (int64_t q = 0; q < n; ++q) line.points.push_back(p3(next(points, Point3{})));
        l.lines.push_back(std::move(line));
      }
      e->leaders.push_back(std::move(l));
    }
    e->leaderLineType = static_cast<int16_t>(r.i("leaderType", 1));
    e->lineColor = colorOf(r.color("leaderColor"));
    e->scale = r.d("ctxScale", 1.0);
    e->arrowSize = r.d("ctxArrowSize");
    if (e->arrowSize == 0.0) e->arrowSize = r.d("arrowSize");
    e->contentType = static_cast<int16_t>(r.i("contentType"));
    e->textHeight = r.d("ctxTextHeight");
    if (r.i("hasText")) {
      e->text = str(r, "text");
      e->textLocation = p3(r.p3("textLocation"));
      e->textDirection = v3(r.p3("textDirection", Point3{1, 0, 0}));
      e->textRotation = r.d("textRotation");
      e->textWidth = r.d("textWidth");
      e->textAttachment = static_cast<int16_t>(r.i("textAttachment", 1));
    }
    e->textStyle = style(r.has("styleTextStyle") ? r.h("styleTextStyle") : r.h("ctxTextStyle"));
    e->textColor =
        colorOf(r.has("styleTextColor") ? r.color("styleTextColor") : r.color("ctxTextColor"));
    if (r.i("hasBlock")) {
      e->blockPosition = p3(r.p3("blockLocation"));
      const Point3 s = r.p3("blockScale", Point3{1, 1, 1});
      e->blockScale = {s.x, s.y, s.z};
      e->blockRotation = r.d("blockRotation");
    }
    const uint64_t block = r.i("hasBlock") && r.h("ctxBlock") ? r.h("ctxBlock") : r.h("styleBlock");
    if (auto b = m_blocks.find(block); b != m_blocks.end()) e->block = b->second;
    e->blockColor =
        colorOf(r.has("styleBlockColor") ? r.color("styleBlockColor") : r.color("ctxBlockColor"));
    return e;
  }

  // An MLINE: its vertices with their miters and each line's distance along the miter
  // (every count checked against what the lists hold), and its style's lines.
  std::unique_ptr<DbEntity> mline(const DwgObject& o) {
    const DwgRecord& r = o.rec;
    auto e = std::make_unique<DbMLine>();
    common(o, *e);
    e->flags = static_cast<int16_t>(r.i("openClosed"));
    DwgRecord::Values points = r.values("vertexPoints"), miters = r.values("vertexMiters");
    DwgRecord::Values segCounts = r.values("segCount"), segParams = r.values("segParams");
    auto next = [](DwgRecord::Values& v, auto kind) {
      using T = decltype(kind);
      if (v.done()) throw DwgError("DWG multiline shorter than its counts");
      const T* p = std::get_if<T>(&v.next());
      if (!p) throw DwgError("DWG multiline value of the wrong kind");
      return *p;
    };
    const int64_t n = r.i("numVertices"), lines = r.i("linesInStyle");
    if (n < 0 || static_cast<size_t>(n) > points.left() || lines < 0)
      throw DwgError("DWG multiline with missing vertices");
    e->vertices.reserve(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) {
      DbMLine::Vertex v;
      v.point = p3(next(points, Point3{}));
      v.miter = v3(next(miters, Point3{}));
      v.offsets.reserve(static_cast<size_t>(std::min<int64_t>(lines, 1024)));
      for (int64_t j = 0; j < lines; ++j) {
        const int64_t count = next(segCounts, int64_t{});
        if (count < 0 || static_cast<size_t>(count) > segParams.left())
          throw DwgError("DWG multiline with missing parameters");
        double offset = 0;
        for (int64_t q = 0; q < count; ++q) {
          const double value = next(segParams, double{});
          if (q == 0) offset = value;
        }
        v.offsets.push_back(offset);
      }
      e->vertices.push_back(std::move(v));
    }
    if (const DwgObject* st = object(r.h("mlineStyle")); st && st->kind == Kind::MlineStyle) {
      const DwgRecord& sr = st->rec;
      // The style's flags as DXF has them: fill (2 here, 1 there); line caps (16, 256) alike.
      const int64_t f = sr.i("styleFlags");
      e->styleFlags = static_cast<int16_t>(((f & 2) ? 1 : 0) | (f & 16) | (f & 256));
      e->fillColor = colorOf(sr.color("fillColor"));
      DwgRecord::Values colors = sr.values("lineColors");
      const auto indexes = sr.ints("lineLtIndex");
      const auto handles = sr.handles("lineLtypes");
      // The linetype table's list, looked at only when a line names its linetype by
      // index.
      std::pmr::vector<uint64_t> ltypes(m_memory);
      if (handles.size() < indexes.size())
        if (const DwgObject* ctl = object(m_file.header().h("LTYPE_CONTROL")))
          for (DwgRecord::Values v = ctl->rec.values("entries");
               const HandleValue* h = nextOf<HandleValue>(v);)
            ltypes.push_back(h->handle);
      for (size_t j = 0; !colors.done(); ++j) {
        DbMLine::Element el;
        if (const auto* c = std::get_if<DwgColor>(&colors.next())) el.color = colorOf(*c);
        uint64_t lt = 0;
        if (j < handles.size())
          lt = handles[j];
        else if (j < indexes.size() && indexes[j] >= 0 &&
                 static_cast<size_t>(indexes[j]) < ltypes.size())
          lt = ltypes[static_cast<size_t>(indexes[j])];
        if (auto it = m_linetypes.find(lt); it != m_linetypes.end() && !it->second->isByLayer())
          el.linetype = it->second;
        e->elements.push_back(el);
      }
    }
    return e;
  }

  // The description of a plain entity kind, by the DWG kind.
  static const DbEntityDescription* described(Kind kind) {
    switch (kind) {
      case Kind::Line: return dbDescribedEntity(DbEntityType::Line);
      case Kind::Circle: return dbDescribedEntity(DbEntityType::Circle);
      case Kind::Arc: return dbDescribedEntity(DbEntityType::Arc);
      case Kind::Point: return dbDescribedEntity(DbEntityType::Point);
      case Kind::Ray: return dbDescribedEntity(DbEntityType::Ray);
      case Kind::Xline: return dbDescribedEntity(DbEntityType::XLine);
      case Kind::Ellipse: return dbDescribedEntity(DbEntityType::Ellipse);
      default: return nullptr;
    }
  }

  std::unique_ptr<DbEntity> entity(const DwgObject& o) {
    const DwgRecord& r = o.rec;
    if (const DbEntityDescription* d = described(o.kind)) {
      std::unique_ptr<DbEntity> e = d->make(d->type);
      common(o, *e);
      applyDwgFields(r, *d, *e);
      return e;
    }
    switch (o.kind) {
      case Kind::Spline: {
        auto e = std::make_unique<DbSpline>();
        common(o, *e);
        e->degree = static_cast<int>(r.i("degree", 3));
        e->flags = static_cast<int16_t>((r.i("closed") ? 1 : 0) | (r.i("periodic") ? 2 : 0) |
                                        (r.i("rational") ? 4 : 0));
        e->knots = r.doubles("knots");
        DwgRecord::Values control = r.values("controlPoints");
        e->controlPoints.reserve(control.left());
        while (const Point3* q = nextOf<Point3>(control)) e->controlPoints.push_back(p3(*q));
        e->weights = r.doubles("weights");
        DwgRecord::Values fit = r.values("fitPoints");
        e->fitPoints.reserve(fit.left());
        while (const Point3* q = nextOf<Point3>(fit)) e->fitPoints.push_back(p3(*q));
        e->startTangent = v3(r.p3("startTangent"));
        e->endTangent = v3(r.p3("endTangent"));
        e->knotTolerance = r.d("knotTolerance", 1e-10);
        e->controlTolerance = r.d("controlTolerance", 1e-10);
        e->fitTolerance = r.d("fitTolerance", 1e-10);
        return e;
      }
      case Kind::Solid:
      case Kind::Trace:
      case Kind::Face3d: {
        auto e = std::make_unique<DbSolid>(o.kind == Kind::Solid   ? DbEntityType::Solid
                                           : o.kind == Kind::Trace ? DbEntityType::Trace
                                                                   : DbEntityType::Face3d);
        common(o, *e);
        const double elev = r.d("elevation");
        if (o.kind == Kind::Face3d) {
          DwgRecord::Values c = r.values("corner");
          for (size_t k = 0; k < 4; ++k) {
            const Point3* q = nextOf<Point3>(c);
            if (!q) break;
            e->corners[k] = p3(*q);
          }
          e->invisibleEdges = static_cast<int16_t>(r.i("invisibleEdges"));
        } else {
          DwgRecord::Values c = r.values("corner");
          for (size_t k = 0; k < 4; ++k) {
            const Point2* q = nextOf<Point2>(c);
            if (!q) break;
            e->corners[k] = {q->x, q->y, elev};
          }
        }
        return e;
      }
      case Kind::Text: return text(o, DbEntityType::Text);
      case Kind::Attdef: return text(o, DbEntityType::AttDef);
      case Kind::Mtext: {
        auto e = std::make_unique<DbMText>();
        common(o, *e);
        static const DbEntityDescription& d = *dbDescribedEntity(DbEntityType::MText);
        applyDwgFields(r, d, *e);
        e->xDirection = v3(r.p3("xAxis", Point3{1, 0, 0}));
        e->text = str(r, "text");
        e->style = style(r.h("style"));
        return e;
      }
      case Kind::Insert:
      case Kind::Minsert:
      case Kind::Table: {
        // A table without its block still shows the graphics it carries, if any.
        if (o.kind == Kind::Table && o.graphicsBytes && !m_blocks.find(r.h("block")))
          return proxy(o);
        auto e = std::make_unique<DbInsert>();
        common(o, *e);
        auto b = m_blocks.find(r.h("block"));
        if (b == m_blocks.end()) {
          skip("INSERT of a missing block");
          return nullptr;
        }
        e->block = b->second;
        static const DbEntityDescription& d = *dbDescribedEntity(DbEntityType::Insert);
        applyDwgFields(r, d, *e);
        if (r.has("scale")) {
          const Point3 s = r.p3("scale");
          e->scale = {s.x, s.y, s.z};
        } else {
          e->scale = {r.d("sx", 1.0), r.d("sy", 1.0), r.d("sz", 1.0)};
        }
        if (o.kind == Kind::Minsert) {
          e->columns = static_cast<int>(r.i("columns", 1));
          e->rows = static_cast<int>(r.i("rows", 1));
        }
        if (const auto kids = m_children.find(o.handle); kids != m_children.end())
          for (const DwgObject* a : kids->second)
            if (a->kind == Kind::Attrib) e->attributes.push_back(text(*a, DbEntityType::Attrib));
        return e;
      }
      case Kind::DimOrdinate:
      case Kind::DimLinear:
      case Kind::DimAligned:
      case Kind::DimAng3Pt:
      case Kind::DimAng2Ln:
      case Kind::DimRadius:
      case Kind::DimDiameter: {
        auto e = std::make_unique<DbDimension>();
        common(o, *e);
        static const std::pair<Kind, int16_t> kTypes[] = {
            {Kind::DimLinear, 0},   {Kind::DimAligned, 1}, {Kind::DimAng2Ln, 2},
            {Kind::DimDiameter, 3}, {Kind::DimRadius, 4},  {Kind::DimAng3Pt, 5},
            {Kind::DimOrdinate, 6}};
        for (const auto& [k, t] : kTypes)
          if (k == o.kind) e->dimType = t;
        const int64_t f1 = r.i("dimFlags");
        if (!(f1 & 1)) e->dimType |= 128;
        if (f1 & 2) e->dimType |= 32;
        if (o.kind == Kind::DimOrdinate && (r.i("dimFlags2") & 1)) e->dimType |= 64;
        auto b = m_blocks.find(r.h("block"));
        e->block = b != m_blocks.end() ? b->second : nullptr;
        e->dimStyle = dimStyle(r.h("dimstyle"));
        e->definitionPoint = p3(r.p3("p10"));
        const Point2 mid = r.p2("textMidpoint");
        const double elev = r.d("elevation");
        e->textMidPoint = {mid.x, mid.y, elev};
        const Point2 ins = r.p2("clonePoint");
        e->insertionPoint = {ins.x, ins.y, elev};
        e->defPoint2 = p3(r.p3("p13"));
        e->defPoint3 = p3(r.p3("p14"));
        e->defPoint4 = p3(r.p3("p15"));
        const Point2 p16 = r.p2("p16");
        e->defPoint5 = {p16.x, p16.y, elev};
        e->textOverride = str(r, "userText");
        e->measurement = r.d("measurement");
        e->rotation = r.d("dimRotation");
        e->textRotation = r.d("textRotation");
        e->obliqueAngle = r.d("extRotation");
        e->attachment = static_cast<int16_t>(r.i("attachment", 5));
        dimensionOverrides(r, *e);
        return e;
      }
      case Kind::Leader: {
        auto e = std::make_unique<DbLeader>();
        common(o, *e);
        e->hasArrowhead = r.i("arrowheadOn") != 0;
        e->splinePath = r.i("pathType") == 1;
        e->hasHookline = r.i("hookLineOnXDir") != 0;
        e->annotationType = static_cast<int16_t>(r.i("annotationType", 3));
        e->textHeight = r.d("boxHeight");
        e->textWidth = r.d("boxWidth");
        for (DwgRecord::Values v = r.values("points"); const Point3* q = nextOf<Point3>(v);)
          e->vertices.push_back(p3(*q));
        e->horizontalDirection = v3(r.p3("xDirection", Point3{1, 0, 0}));
        e->dimStyle = dimStyle(r.h("dimstyle"));
        return e;
      }
      case Kind::Lwpolyline: {
        auto e = std::make_unique<DbPolyline>();
        common(o, *e);
        e->kind = DbPolyline::Kind::Lightweight;
        const int64_t flags = r.i("flags");
        e->closed = (flags & 512) != 0;
        e->flags = static_cast<int16_t>((e->closed ? 1 : 0) | ((flags & 256) ? 128 : 0));
        e->constantWidth = r.d("constantWidth");
        e->elevation = r.d("elevation");
        DwgRecord::Values points = r.values("points"), bulges = r.values("bulges"),
                          widths = r.values("widths");
        e->vertices.reserve(points.left());
        while (const Point2* q = nextOf<Point2>(points)) {
          DbPolylineVertex v;
          v.point = {q->x, q->y, e->elevation};
          if (const double* b = nextOf<double>(bulges)) v.bulge = *b;
          const double* start = nextOf<double>(widths);
          const double* end = nextOf<double>(widths);
          if (start && end) {
            v.startWidth = *start;
            v.endWidth = *end;
          }
          e->vertices.push_back(v);
        }
        return e;
      }
      case Kind::Polyline2d:
      case Kind::Polyline3d:
      case Kind::PolylinePface:
      case Kind::PolylineMesh: return polyline(o);
      case Kind::Hatch: return hatch(o);
      case Kind::Image:
      case Kind::Wipeout: {
        auto e = std::make_unique<DbImage>(o.kind == Kind::Image ? DbEntityType::Image
                                                                 : DbEntityType::Wipeout);
        common(o, *e);
        e->origin = p3(r.p3("origin"));
        e->uVector = v3(r.p3("uVector"));
        e->vVector = v3(r.p3("vVector"));
        e->sizePixels = p2(r.p2("size"));
        e->displayFlags = static_cast<int16_t>(r.i("displayFlags"));
        e->clipping = r.i("clipping") != 0;
        e->brightness = static_cast<int16_t>(r.i("brightness", 50));
        e->contrast = static_cast<int16_t>(r.i("contrast", 50));
        e->fade = static_cast<int16_t>(r.i("fade"));
        e->clipType = static_cast<int16_t>(r.i("clipType", 1));
        e->clipInverted = r.has("clipInside") && r.i("clipInside") == 0;
        for (DwgRecord::Values v = r.values("clipVertices"); const Point2* q = nextOf<Point2>(v);)
          e->clipVertices.push_back(p2(*q));
        if (const DwgObject* def = object(r.h("imageDef")); def && def->kind == Kind::ImageDef)
          e->imagePath = str(def->rec, "path");
        return e;
      }
      case Kind::MLeader: return mleader(o);
      case Kind::Mline: return mline(o);
      case Kind::Tolerance: {
        auto e = std::make_unique<DbTolerance>();
        common(o, *e);
        e->position = p3(r.p3("insertion"));
        e->xDirection = v3(r.p3("xDirection", Point3{1, 0, 0}));
        e->text = str(r, "text");
        e->dimStyle = dimStyle(r.h("dimstyle"));
        return e;
      }
      case Kind::Viewport: {
        auto e = std::make_unique<DbViewport>();
        common(o, *e);
        static const DbEntityDescription& d = *dbDescribedEntity(DbEntityType::Viewport);
        applyDwgFields(r, d, *e);
        e->clipBoundaryHandle = r.h("clipBoundary");
        for (DwgRecord::Values frozen = r.values("frozenLayers");
             const HandleValue* h = nextOf<HandleValue>(frozen);) {
          auto la = m_layers.find(h->handle);
          if (la != m_layers.end()) e->frozenLayers.push_back(la->second);
        }
        return e;
      }
      case Kind::Shape: return shape(o);
      case Kind::Ole2Frame: return oleFrame(o);
      case Kind::Unknown:
      case Kind::ProxyEntity: return proxy(o);
      default: skip(kindName(o.kind)); return nullptr;
    }
  }

  // The dimension style overrides of a dimension's extended data, where that data is the
  // application "ACAD"'s (as the DXF reader takes them).
  void dimensionOverrides(const DwgRecord& r, DbDimension& e) {
    DwgRecord::Values apps = r.values("dstyleApp"), codes = r.values("dstyleCode"),
                      values = r.values("dstyleValue");
    uint64_t lastApp = 0;
    bool lastIsAcad = false;
    while (!apps.done() && !codes.done() && !values.done()) {
      const auto* app = std::get_if<HandleValue>(&apps.next());
      const auto* code = std::get_if<int64_t>(&codes.next());
      const auto* value = std::get_if<double>(&values.next());
      if (!app || !code || !value) continue;
      if (app->handle != lastApp || lastApp == 0) {
        lastApp = app->handle;
        lastIsAcad = isAcadApp(app->handle);
      }
      if (lastIsAcad) e.styleOverrides.emplace_back(static_cast<int16_t>(*code), *value);
    }
  }

  // An OLE2FRAME: its frame only, kept as a closed 3D polyline through its four corners
  // (the DXF reader makes the same from its two); without corners it is skipped.
  std::unique_ptr<DbEntity> oleFrame(const DwgObject& o) {
    const auto corners = o.rec.points3("corner");
    if (corners.size() != 4) {
      skip(kindName(o.kind));
      return nullptr;
    }
    auto e = std::make_unique<DbPolyline>();
    common(o, *e);
    e->kind = DbPolyline::Kind::Poly3d;
    e->flags = 8 | 1;
    e->closed = true;
    for (const Point3& c : corners) e->vertices.push_back(DbPolylineVertex{p3(c)});
    return e;
  }

  // Whether the application record with that handle is "ACAD"'s. Application records
  // are decoded here, when extended data asks for one, not with the other objects.
  bool isAcadApp(uint64_t handle) {
    if (const auto* known = m_acadApps.find(handle)) return known->second;
    bool acad = false;
    try {
      const std::optional<DwgObject> o = m_file.readObject(handle);
      acad = o && o->kind == Kind::Appid && odDbNameKey(str(o->rec, "name")) == "ACAD";
    } catch (const DwgError&) {
      // An application record that cannot be read names no application.
    }
    m_acadApps.emplace(handle, acad);
    return acad;
  }

  // A SHAPE: its shape by number in the shape file its text style names (the DXF names
  // the shape instead, and the renderer finds it among the shape files).
  std::unique_ptr<DbEntity> shape(const DwgObject& o) {
    const DwgRecord& r = o.rec;
    auto e = std::make_unique<DbShape>();
    common(o, *e);
    e->position = p3(r.p3("insertion"));
    e->size = r.d("scale", 1.0);
    e->rotation = r.d("rotation");
    e->widthFactor = r.d("widthFactor", 1.0);
    e->oblique = r.d("oblique");
    e->shapeNumber = static_cast<int16_t>(r.i("shapeNumber"));
    const uint64_t file = r.h("style");
    if (auto it = m_styles.find(file); it != m_styles.end())
      e->shapeFile = it->second;
    else if (file)
      danglingLink();  // no shape file: the shape is not drawn
    return e;
  }

  // An entity of an unknown class or a proxy: kept with the graphics that stand for it
  // (as the DXF reader keeps them); one without graphics is skipped.
  std::unique_ptr<DbEntity> proxy(const DwgObject& o) {
    if (o.kind == Kind::Unknown) ++m_db.readStats().unknownEntities;
    if (o.graphicsBytes == 0 || !o.graphicsData) {
      skip(className(o.type).c_str());
      return nullptr;
    }
    auto e = std::make_unique<DbProxy>();
    common(o, *e);
    e->className = className(o.type);
    DwgBitReader r(o.graphicsData, o.graphicsDataBytes, m_file.version());
    r.seek(static_cast<size_t>(o.graphicsBit));
    e->graphics.resize(static_cast<size_t>(o.graphicsBytes));
    r.bytes(e->graphics.data(), e->graphics.size());
    return e;
  }

  void readEntities() {
    // Vertices, attributes and sequence ends belong to their polyline or insert.
    std::pmr::vector<const DwgObject*> topLevel(m_memory);
    topLevel.reserve(m_objects.size());
    for (const auto& o : m_objects) {
      if (!o.entity) continue;
      switch (o.kind) {
        case Kind::Vertex2d:
        case Kind::Vertex3d:
        case Kind::VertexMesh:
        case Kind::VertexPface:
        case Kind::VertexPfaceFace:
        case Kind::Attrib: m_children[o.owner].push_back(&o); break;
        case Kind::Seqend:
        case Kind::Block:
        case Kind::Endblk: break;
        default: topLevel.push_back(&o); break;
      }
    }
    // Each block's list sized once for the entities it may receive.
    std::pmr::vector<OdDbBlockTableRecord*> owners(topLevel.size(), nullptr, m_memory);
    for (size_t k = 0; k < topLevel.size(); ++k) {
      auto b = m_blocks.find(ownerOf(*topLevel[k]));
      if (b != m_blocks.end()) owners[k] = b->second;
    }
    DbHandleMap<std::pair<OdDbBlockTableRecord*, size_t>> counts(m_memory);
    for (OdDbBlockTableRecord* b : owners) {
      if (!b) continue;
      auto& [block, n] = counts[reinterpret_cast<uintptr_t>(b)];
      block = b;
      ++n;
    }
    counts.forEach([](uint64_t, const std::pair<OdDbBlockTableRecord*, size_t>& c) {
      c.first->entities.reserve(c.first->entities.size() + c.second);
    });
    size_t viewportIds = 0;
    for (size_t k = 0; k < topLevel.size(); ++k) {
      if (!owners[k]) {
        skip("entity without a block");
        continue;
      }
      std::unique_ptr<DbEntity> e = entity(*topLevel[k]);
      if (!e) continue;
      if (e->type == DbEntityType::Viewport)
        static_cast<DbViewport&>(*e).id = static_cast<int16_t>(++viewportIds);
      owners[k]->entities.push_back(std::move(e));
    }
  }

  void readLayouts() {
    std::pmr::vector<const DwgObject*> layouts(m_memory);
    for (const Listed& r : m_recordObjects)
      if (r.kind == Kind::Layout) layouts.push_back(r.object);
    std::sort(layouts.begin(), layouts.end(), [](const DwgObject* a, const DwgObject* b) {
      return a->rec.i("tabOrder") < b->rec.i("tabOrder");
    });
    for (const DwgObject* o : layouts) {
      const DwgRecord& r = o->rec;
      auto l = make<OdDbLayout>();
      l->blockRecordHandle = dbHandle(r.h("blockRecord"));
      l->plotSettingsName = str(r, "pageSetupName");
      l->plotConfigurationName = str(r, "printerConfig");
      l->canonicalMediaName = str(r, "paperSize");
      l->plotViewName = str(r, "plotViewName");
      l->currentStyleSheet = str(r, "styleSheet");
      l->leftMargin = r.d("leftMargin");
      l->bottomMargin = r.d("bottomMargin");
      l->rightMargin = r.d("rightMargin");
      l->topMargin = r.d("topMargin");
      l->paperWidth = r.d("paperWidth");
      l->paperHeight = r.d("paperHeight");
      l->plotOrigin = p2(r.p2("plotOrigin"));
      l->windowMin = p2(r.p2("windowMin"));
      l->windowMax = p2(r.p2("windowMax"));
      l->customScaleNumerator = r.d("realWorldUnits", 1.0);
      l->customScaleDenominator = r.d("drawingUnits", 1.0);
      l->plotLayoutFlags = static_cast<int16_t>(r.i("plotLayoutFlags"));
      l->plotPaperUnits = static_cast<int16_t>(r.i("paperUnits"));
      l->plotRotation = static_cast<int16_t>(r.i("plotRotation"));
      l->plotType = static_cast<int16_t>(r.i("plotType"));
      l->standardScaleType = static_cast<int16_t>(r.i("scaleType"));
      l->standardScaleFactor = r.d("scaleFactor", 1.0);
      l->paperImageOrigin = p2(r.p2("paperImageOrigin"));
      l->name = str(r, "layoutName");
      l->layoutFlags = static_cast<int16_t>(r.i("layoutFlags"));
      l->tabOrder = static_cast<int>(r.i("tabOrder"));
      l->limMin = p2(r.p2("limMin"));
      l->limMax = p2(r.p2("limMax"));
      l->insertionBase = p3(r.p3("insBase"));
      l->extMin = p3(r.p3("extMin"));
      l->extMax = p3(r.p3("extMax"));
      l->elevation = r.d("elevation");
      l->lastActiveViewportHandle = r.h("lastActiveViewport");
      if (l->name.empty()) {
        skip("LAYOUT without a name");
        continue;
      }
      m_db.addObject(l, o->handle);
      m_layoutObjects.emplace(o->handle, l->handle());
    }
    // Links as handles of the database; the finishing pass resolves them.
    for (auto& [rec, h] : m_layoutLinks) {
      auto it = m_layoutObjects.find(h);
      rec->layoutHandle = !h ? 0 : it != m_layoutObjects.end() ? it->second : kDbDanglingHandle;
    }
  }

  // A block record link as a handle of the database: 0 for none, kDbDanglingHandle when
  // it names no block record of the file.
  uint64_t dbHandle(uint64_t fileHandle) const {
    if (!fileHandle) return 0;
    auto b = m_blocks.find(fileHandle);
    return b != m_blocks.end() ? b->second->handle() : kDbDanglingHandle;
  }

  OdDbDatabase& m_db;
  const DwgFile& m_file;
  DwgObjectSearch m_search;
  OdDrawingTextDecoder m_text;
  // The lists of every decoded object's record: taken from one arena, let go at once.
  std::pmr::memory_resource* m_memory;  // the reading's arena: every decoded object's lists
  std::pmr::vector<DwgObject> m_objects{m_memory};  // reserved once before decoding: never moved
  std::pmr::vector<Indexed> m_index{m_memory};      // by handle, one entry each
  // The table records and layouts among m_objects, in file order.
  std::pmr::vector<Listed> m_recordObjects{m_memory};
  DbHandleMap<OdDbLinetypeTableRecord*> m_linetypes{m_memory};
  DbHandleMap<OdDbTextStyleTableRecord*> m_styles{m_memory};
  DbHandleMap<OdDbDimStyleTableRecord*> m_dimStyles{m_memory};
  DbHandleMap<OdDbLayerTableRecord*> m_layers{m_memory};
  DbHandleMap<OdDbBlockTableRecord*> m_blocks{m_memory};
  DbHandleMap<std::pmr::vector<const DwgObject*>> m_children{m_memory};
  std::pmr::vector<std::pair<OdDbBlockTableRecord*, uint64_t>> m_layoutLinks{
      m_memory};                                    // file's layout link
  DbHandleMap<uint64_t> m_layoutObjects{m_memory};  // file handle -> database handle
  // Dashes of complex linetypes with the handle of the text style they name.
  std::pmr::vector<std::pair<OdDbLinetypeTableRecord::Dash*, uint64_t>> m_dashStyles{m_memory};
  DbHandleMap<bool> m_acadApps{m_memory};  // application handle -> whether it is "ACAD"
  DbDefaultRecords m_defaults;
  size_t m_danglingLinks = 0;
  // By kind (plus one): 0 not looked at yet, 1 decoded, 2 not decoded.
  std::array<uint8_t, static_cast<size_t>(Kind::Table) + 2>
      m_decodedKinds{};  // added to the read statistics once at the end
};

}  // namespace

void parseDwgData(OdDbDatabase& db, const char* data, size_t size) {
  parseDwgData(db, data, size, DwgObjectSearch::ByReferences);
}

void parseDwgData(OdDbDatabase& db, const char* data, size_t size, DwgObjectSearch search) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const auto version = dwgVersionOf(bytes, size);
  if (!version) throw OdError(eNotADrawing);
  ReadingArena arena;  // outlives everything decoded from it
  std::unique_ptr<DwgFile> file;
  try {
    file = std::make_unique<DwgFile>(bytes, size, arena.memory());
  } catch (const DwgError& e) {
    throw OdError(eDwgSectionCorrupt, OdString::fromUtf8(e.what()));
  }
  // A page of the objects that could not be read is a corrupt section, as it is for a
  // section read whole.
  const auto pageFault = [&] {
    if (const std::string bad = file->unreadablePage(); !bad.empty())
      throw OdError(eDwgSectionCorrupt, OdString::fromUtf8(bad));
  };
  try {
    Mapper(db, *file, arena.memory(), search).run();
  } catch (const DwgError& e) {
    pageFault();
    throw OdError(eDwgObjectImproperlyRead, OdString::fromUtf8(e.what()));
  }
  pageFault();
  std::vector<std::string> warnings = file->warnings();
  if (file->objectCrcMismatches)
    warnings.push_back("DWG objects with a CRC mismatch: " +
                       std::to_string(file->objectCrcMismatches));
  if (ExHostAppServices* s = db.appServices()) {
    for (const auto& w : warnings) {
      s->start(OdString::fromUtf8(w));
      s->stop();
    }
  }
}

void readDwgData(OdDbDatabase& db, const char* data, size_t size) {
  parseDwgData(db, data, size);
  db.completeAfterReading(eDwgObjectImproperlyRead);
}

void registerDwgReader() {
  void (*parse)(OdDbDatabase&, const char*, size_t) = parseDwgData;
  odDbRegisterReader(DbReaderEntry{"DWG", isDwgData, parse, eDwgObjectImproperlyRead, true});
}
