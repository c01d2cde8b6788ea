#include "drawingkit/dwg/DwgFile.h"

#include <algorithm>
#include <cstring>

#include "drawingkit/dwg/DwgCrc.h"

namespace dwg {

namespace {

const uint8_t kHeaderEndSentinel[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                        0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
const uint8_t kVariablesSentinel[16] = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                        0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
const uint8_t kClassesSentinel[16] = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                      0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::optional<DwgVersion> dwgVersionOf(const uint8_t* data, size_t size) {
  if (size < 6 || std::memcmp(data, "AC10", 4) != 0) return std::nullopt;
  const int n = (data[4] - '0') * 10 + (data[5] - '0');
  switch (1000 + n) {
    case 1012: return DwgVersion::R13;
    case 1014: return DwgVersion::R14;
    case 1015: return DwgVersion::R2000;
    case 1018: return DwgVersion::R2004;
    case 1021: return DwgVersion::R2007;
    case 1024: return DwgVersion::R2010;
    case 1027: return DwgVersion::R2013;
    case 1032: return DwgVersion::R2018;
    default: return std::nullopt;
  }
}

DwgFile::DwgFile(const uint8_t* data, size_t size, std::pmr::memory_resource* memory)
    : data_(data), size_(size), header_(memory) {
  const auto v = dwgVersionOf(data, size);
  if (!v) throw DwgError("not a DWG file");
  version_ = *v;
  if (static_cast<int>(version_) > kR2000)
    throw DwgError("DWG files newer than AutoCAD 2000 are not supported yet");
  readFileHeader();
  readHeaderVariables();
  readClasses();
  readObjectMap();
  readTemplate();
}

// The optional template section: a description (RS length and bytes) and MEASUREMENT.
// A section that does not fit is passed over: the variable keeps its default.
void DwgFile::readTemplate() {
  for (const auto& s : sections_) {
    if (s.number != 4 || s.seeker > size_ || s.size > size_ - s.seeker || s.size < 4) continue;
    const uint8_t* p = data_ + s.seeker;
    const size_t descLen = le16(p);
    if (descLen + 4 > s.size) continue;
    measurement_ = le16(p + 2 + descLen) ? 1 : 0;
  }
}

void DwgFile::readFileHeader() {
  if (size_ < 0x19) throw DwgError("DWG file header is truncated");
  codePage_ = le16(data_ + 0x13);
  const uint32_t count = le32(data_ + 0x15);
  // Each locator is 9 bytes; then a CRC and the end sentinel.
  if (count > 16 || 0x19 + size_t(count) * 9 + 2 + 16 > size_)
    throw DwgError("DWG section locators do not fit in the file");
  const uint8_t* p = data_ + 0x19;
  for (uint32_t k = 0; k < count; ++k, p += 9) {
    DwgSectionLocator s;
    s.number = p[0];
    s.seeker = le32(p + 1);
    s.size = le32(p + 5);
    sections_.push_back(s);
  }
  const size_t crcAt = 0x19 + size_t(count) * 9;
  uint16_t crc = dwgCrc16(0, data_, crcAt);
  switch (count) {
    case 3: crc ^= 0xA598; break;
    case 4: crc ^= 0x8101; break;
    case 5: crc ^= 0x3CC4; break;
    case 6: crc ^= 0x8461; break;
    default: break;
  }
  if (crc != le16(data_ + crcAt)) warnings_.push_back("DWG file header CRC mismatch");
  if (std::memcmp(data_ + crcAt + 2, kHeaderEndSentinel, 16) != 0)
    warnings_.push_back("DWG file header sentinel missing");
}

// Finds a sentinel-framed section: sentinel, RL size, data, RS CRC. Returns its
// data and size, checked against the file.
const uint8_t* DwgFile::sectionData(int number, const uint8_t* sentinel, uint32_t* size,
                                    uint16_t crcSeed, const char* what) {
  const DwgSectionLocator* loc = nullptr;
  for (const auto& s : sections_)
    if (s.number == number) loc = &s;
  if (!loc) throw DwgError(std::string("DWG file has no ") + what + " section");
  const size_t at = loc->seeker;
  if (at > size_ || size_ - at < 16 + 4 + 2) throw DwgError(std::string("DWG ") + what + " section outside the file");
  if (std::memcmp(data_ + at, sentinel, 16) != 0)
    warnings_.push_back(std::string("DWG ") + what + " section sentinel missing");
  const uint32_t n = le32(data_ + at + 16);
  if (n > size_ - at - 16 - 4 - 2) throw DwgError(std::string("DWG ") + what + " section larger than the file");
  const uint16_t crc = dwgCrc16(crcSeed, data_ + at + 16, size_t(n) + 4);
  if (crc != le16(data_ + at + 16 + 4 + n)) warnings_.push_back(std::string("DWG ") + what + " section CRC mismatch");
  *size = n;
  return data_ + at + 16 + 4;
}

void DwgFile::readHeaderVariables() {
  uint32_t n = 0;
  const uint8_t* p = sectionData(0, kVariablesSentinel, &n, 0xC0C1, "header variables");
  DwgBitReader r(p, n, version_);
  DecodeContext ctx{&r, &r, 0, &header_};
  runSteps(ctx, headerLayout());
}

void DwgFile::readClasses() {
  uint32_t n = 0;
  const uint8_t* p = sectionData(1, kClassesSentinel, &n, 0xC0C1, "classes");
  DwgBitReader r(p, n, version_);
  // A class record takes at least 10 bits; what is left after the last one is padding.
  classes_.reserve(std::min<size_t>(r.remainingBits() / 24, 1024));
  while (r.remainingBits() >= 24) {
    DwgClassDef c;
    c.number = static_cast<uint16_t>(r.BS());
    c.proxyFlags = static_cast<uint16_t>(r.BS());
    r.skipT();  // application name and C++ class name: not used
    r.skipT();
    c.dxfName = r.TV();
    c.wasZombie = r.B();
    c.itemClassId = static_cast<uint16_t>(r.BS());
    c.kind = kindOfClass(c.dxfName);
    classes_.push_back(std::move(c));
  }
}

void DwgFile::readObjectMap() {
  const DwgSectionLocator* loc = nullptr;
  for (const auto& s : sections_)
    if (s.number == 2) loc = &s;
  if (!loc) throw DwgError("DWG file has no object map");
  if (loc->seeker > size_ || loc->size > size_ - loc->seeker) throw DwgError("DWG object map outside the file");
  const size_t end = size_t(loc->seeker) + loc->size;
  size_t at = loc->seeker;
  bool crcBad = false;
  for (;;) {
    // Each section starts again from handle 0 and offset 0.
    uint64_t handle = 0;
    int64_t offset = 0;
    if (end - at < 2) throw DwgError("DWG object map is truncated");
    const size_t sectionSize = (size_t(data_[at]) << 8) | data_[at + 1];
    if (sectionSize == 2) break;
    if (sectionSize < 2 || sectionSize > end - at || end - at - sectionSize < 2)
      throw DwgError("DWG object map section larger than the map");
    DwgBitReader r(data_ + at + 2, sectionSize - 2, version_);
    while (r.remainingBits() > 0) {
      handle += r.MCu();
      offset += r.MC();
      if (offset < 0 || static_cast<uint64_t>(offset) >= size_) throw DwgError("DWG object map points outside the file");
      map_.emplace_back(handle, static_cast<uint32_t>(offset));
    }
    const uint16_t stored = static_cast<uint16_t>((data_[at + sectionSize] << 8) | data_[at + sectionSize + 1]);
    if (dwgCrc16(0xC0C1, data_ + at, sectionSize) != stored) crcBad = true;
    at += sectionSize + 2;
  }
  if (crcBad) warnings_.push_back("DWG object map CRC mismatch");
  // The index: one offset per handle, the later map entry winning; the map keeps the
  // first place of each handle.
  // Maps written in rising handle order (the usual case) are their own index.
  if (std::adjacent_find(map_.begin(), map_.end(),
                         [](const auto& a, const auto& b) { return a.first >= b.first; }) == map_.end()) {
    index_ = map_;
    return;
  }
  index_ = map_;
  std::stable_sort(index_.begin(), index_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t out = 0;
  for (size_t k = 0; k < index_.size(); ++k) {
    if (out > 0 && index_[out - 1].first == index_[k].first) index_[out - 1] = index_[k];
    else index_[out++] = index_[k];
  }
  index_.resize(out);
  std::vector<std::pair<uint64_t, uint32_t>> unique;
  unique.reserve(index_.size());
  std::vector<bool> taken(index_.size(), false);
  for (const auto& e : map_) {
    const auto it = std::lower_bound(index_.begin(), index_.end(), e.first,
                                     [](const auto& a, uint64_t h) { return a.first < h; });
    const size_t pos = static_cast<size_t>(it - index_.begin());
    if (taken[pos]) continue;
    taken[pos] = true;
    unique.emplace_back(e.first, it->second);
  }
  map_ = std::move(unique);
}

std::optional<uint32_t> DwgFile::offsetOf(uint64_t handle) const {
  const auto it = std::lower_bound(index_.begin(), index_.end(), handle,
                                   [](const auto& a, uint64_t h) { return a.first < h; });
  if (it == index_.end() || it->first != handle) return std::nullopt;
  return it->second;
}

Kind DwgFile::kindOfType(int type) const {
  if (type >= 500) {
    const size_t idx = static_cast<size_t>(type - 500);
    if (idx < classes_.size()) return classes_[idx].kind;
    return Kind::Unknown;
  }
  return static_cast<Kind>(type);
}

bool DwgFile::isEntityType(int type) const {
  if (type >= 500) {
    const size_t idx = static_cast<size_t>(type - 500);
    return idx < classes_.size() && classes_[idx].itemClassId == 0x1F2;
  }
  return isEntityKind(static_cast<Kind>(type));
}

std::optional<int> DwgFile::peekType(uint64_t handle) const {
  const auto at = offsetOf(handle);
  if (!at) return std::nullopt;
  return peekTypeAt(*at);
}

int DwgFile::peekTypeAt(uint32_t offset) const {
  if (offset >= size_) throw DwgError("DWG object outside the file");
  DwgBitReader r(data_ + offset, size_ - offset, version_);
  r.MS();
  return r.OT();
}

std::optional<DwgObject> DwgFile::readObject(uint64_t handle) const {
  const auto found = offsetOf(handle);
  if (!found) return std::nullopt;
  return readObjectAt(*found);
}

DwgObject DwgFile::readObjectAt(uint32_t offset, std::pmr::memory_resource* memory) const {
  DwgObject o(memory);
  readObjectInto(offset, o);
  return o;
}

void DwgFile::readObjectInto(uint32_t offset, DwgObject& o) const {
  if (offset >= size_) throw DwgError("DWG object outside the file");
  const size_t at = offset;
  DwgBitReader head(data_ + at, size_ - at, version_);
  const uint32_t objSize = head.MS();
  const size_t msBytes = head.position() / 8;
  if (objSize > size_ - at - msBytes) throw DwgError("DWG object larger than the file");
  const uint8_t* obj = data_ + at + msBytes;

  DwgBitReader r(obj, objSize, version_);
  o.type = r.OT();
  o.kind = kindOfType(o.type);
  o.entity = isEntityType(o.type);
  uint32_t bitSize = 0;
  if (r.atLeast(DwgVersion::R2000)) bitSize = static_cast<uint32_t>(r.RL());
  const HandleRef own = r.H();
  o.handle = own.value;
  // Extended data: skipped, the database does not keep it.
  for (;;) {
    const size_t n = static_cast<uint16_t>(r.BS());
    if (n == 0) break;
    r.H();
    if (n > r.remainingBits() / 8) throw DwgError("DWG extended data larger than its object");
    r.seek(r.position() + n * 8);
  }
  size_t numReactors = 0;
  int plotStyleFlags = 0;
  if (o.entity) {
    if (r.B()) {
      const uint32_t g = static_cast<uint32_t>(r.RL());
      if (g > r.remainingBits() / 8) throw DwgError("DWG entity graphics larger than the object");
      r.seek(r.position() + size_t(g) * 8);
    }
    if (r.before(DwgVersion::R2000)) bitSize = static_cast<uint32_t>(r.RL());
    o.entmode = static_cast<int>(r.BB());
    numReactors = static_cast<uint32_t>(r.BL());
    bool byLayerLt = false;
    if (r.before(DwgVersion::R2000)) byLayerLt = r.B();
    o.noLinks = r.B();
    o.color = r.ENC();
    o.linetypeScale = r.BD();
    if (r.atLeast(DwgVersion::R2000)) {
      o.linetypeFlags = static_cast<int>(r.BB());
      plotStyleFlags = static_cast<int>(r.BB());
    } else {
      o.linetypeFlags = byLayerLt ? 0 : 3;
    }
    o.invisible = r.BS() & 1;
    if (r.atLeast(DwgVersion::R2000)) {
      const int lw = r.RC();
      static const int kWeights[] = {0,  5,  9,  13, 15, 18, 20, 25, 30,  35,  40,
                                     50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158,
                                     200, 211};
      if (lw < 24) o.lineweight = kWeights[lw];
      else if (lw == 29) o.lineweight = -1;
      else if (lw == 30) o.lineweight = -2;
      else o.lineweight = -3;
    }
  } else {
    if (r.before(DwgVersion::R2000)) bitSize = static_cast<uint32_t>(r.RL());
    numReactors = static_cast<uint32_t>(r.BL());
  }
  if (bitSize > size_t(objSize) * 8 || bitSize < r.position())
    throw DwgError("DWG object data size does not fit its object");

  // The handle stream follows the data; the data stream ends where it starts.
  DwgBitReader hr(obj, objSize, version_);
  hr.seek(bitSize);
  r.limit(bitSize);
  if (numReactors > hr.remainingBits() / 8) throw DwgError("DWG object with more reactors than data");

  if (!o.entity || o.entmode == 0) o.owner = hr.H().absolute(o.handle);
  for (size_t k = 0; k < numReactors; ++k) hr.H();  // reactors: not used by the database
  o.xdictionary = hr.H().absolute(o.handle);
  if (o.entity) {
    if (r.before(DwgVersion::R2000)) {
      o.layer = hr.H().absolute(o.handle);
      if (o.linetypeFlags == 3) o.linetype = hr.H().absolute(o.handle);
    }
    if (!o.noLinks) {
      o.previous = hr.H().absolute(o.handle);
      o.next = hr.H().absolute(o.handle);
    }
    if (r.atLeast(DwgVersion::R2000)) {
      o.layer = hr.H().absolute(o.handle);
      if (o.linetypeFlags == 3) o.linetype = hr.H().absolute(o.handle);
      if (plotStyleFlags == 3) hr.H();  // plot style: not used by the database
    }
  }

  bool known = false;
  const auto layout = objectLayout(o.kind, &known);
  // The CRC is checked for the objects whose content is decoded: the others (data of
  // applications, proxies) are passed over whole.
  if (known && size_ - at - msBytes - objSize >= 2) {
    const uint16_t stored = le16(obj + objSize);
    if (dwgCrc16(0xC0C1, data_ + at, msBytes + objSize) != stored) ++objectCrcMismatches;
  }
  DecodeContext ctx{&r, &hr, o.handle, &o.rec};
  runSteps(ctx, layout);
}

}  // namespace dwg
