#include "drawingkit/dwg/DwgFields.h"

#include <cstring>
#include <iterator>

namespace dwg {

bool DwgRecord::sameText(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void DwgRecord::tooManyFields() { throw DwgError("DWG record with too many fields"); }

namespace {
template <typename T>
const T* lastKind(const DwgRecord& r, FieldName name) {
  const DwgValue* v = r.last(name);
  return v ? std::get_if<T>(v) : nullptr;
}
template <typename T>
std::vector<T> allOf(const DwgRecord& r, FieldName name) {
  std::vector<T> out;
  DwgRecord::Values values = r.values(name);
  out.reserve(values.left());
  while (!values.done())
    if (const T* p = std::get_if<T>(&values.next())) out.push_back(*p);
  return out;
}
}  // namespace

// The accessors look the name up once and then convert the last value.
int64_t DwgRecord::i(FieldName name, int64_t fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<int64_t>(v)) return *p;
  if (const auto* q = std::get_if<double>(v)) return static_cast<int64_t>(*q);
  return fallback;
}
double DwgRecord::d(FieldName name, double fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<double>(v)) return *p;
  if (const auto* q = std::get_if<int64_t>(v)) return static_cast<double>(*q);
  return fallback;
}
Point2 DwgRecord::p2(FieldName name, Point2 fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<Point2>(v)) return *p;
  if (const auto* q = std::get_if<Point3>(v)) return Point2{q->x, q->y};
  return fallback;
}
Point3 DwgRecord::p3(FieldName name, Point3 fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<Point3>(v)) return *p;
  if (const auto* q = std::get_if<Point2>(v)) return Point3{q->x, q->y, 0};
  return fallback;
}
std::string DwgRecord::s(FieldName name) const {
  const auto* p = lastKind<std::string>(*this, name);
  return p ? *p : std::string();
}
uint64_t DwgRecord::h(FieldName name) const {
  const auto* p = lastKind<HandleValue>(*this, name);
  return p ? p->handle : 0;
}
DwgColor DwgRecord::color(FieldName name) const {
  const auto* p = lastKind<DwgColor>(*this, name);
  return p ? *p : DwgColor{};
}
std::vector<uint64_t> DwgRecord::handles(FieldName name) const {
  std::vector<uint64_t> out;
  DwgRecord::Values values = this->values(name);
  out.reserve(values.left());
  while (!values.done())
    if (const auto* p = std::get_if<HandleValue>(&values.next())) out.push_back(p->handle);
  return out;
}
std::vector<double> DwgRecord::doubles(FieldName name) const { return allOf<double>(*this, name); }
std::vector<Point2> DwgRecord::points2(FieldName name) const { return allOf<Point2>(*this, name); }
std::vector<Point3> DwgRecord::points3(FieldName name) const { return allOf<Point3>(*this, name); }
std::vector<int64_t> DwgRecord::ints(FieldName name) const { return allOf<int64_t>(*this, name); }

namespace {

bool inVersion(const DecodeContext& ctx, const Step& s) {
  const int v = ctx.version();
  return v >= s.vmin && v <= s.vmax;
}

// The step closing each block (If or Repeat) of a layout, worked out once per run of the
// layout rather than searched for on every pass through a repeated block. Steps that open
// no block, and blocks left unclosed, get the layout's size.
void findBlockEnds(std::span<const Step> steps, uint32_t* ends) {
  const uint32_t none = static_cast<uint32_t>(steps.size());
  uint32_t ifs[64], repeats[64];
  size_t nIfs = 0, nRepeats = 0;
  for (size_t k = 0; k < steps.size(); ++k) {
    ends[k] = none;
    switch (steps[k].op) {
      case Op::If:
        if (nIfs == std::size(ifs)) throw DwgError("DWG field layout nested too deeply");
        ifs[nIfs++] = static_cast<uint32_t>(k);
        break;
      case Op::Repeat:
        if (nRepeats == std::size(repeats)) throw DwgError("DWG field layout nested too deeply");
        repeats[nRepeats++] = static_cast<uint32_t>(k);
        break;
      case Op::EndIf:
        if (nIfs > 0) ends[ifs[--nIfs]] = static_cast<uint32_t>(k);
        break;
      case Op::EndRepeat:
        if (nRepeats > 0) ends[repeats[--nRepeats]] = static_cast<uint32_t>(k);
        break;
      default: break;
    }
  }
}

// The step closing the block opened at `open`, which must lie inside the enclosing block.
size_t blockEnd(const uint32_t* ends, size_t open, size_t end) {
  if (ends[open] >= end) throw DwgError("DWG field layout with an unclosed block");
  return ends[open];
}

FieldName refOf(const Step& s) { return FieldName::withSlot(s.ref, s.refSlot); }

bool holds(const DecodeContext& ctx, const Step& s) {
  const int64_t v = ctx.record->i(refOf(s));
  switch (s.cmp) {
    case Cmp::BitSet: return (v & s.arg) != 0;
    case Cmp::BitClear: return (v & s.arg) == 0;
    case Cmp::Eq: return v == s.arg;
    case Cmp::Ne: return v != s.arg;
    case Cmp::NonZero: return v != 0;
  }
  return false;
}

template <typename T>
void store(DecodeContext& ctx, const Step& s, T&& v) {
  if (s.name) ctx.record->add(FieldName::withSlot(s.name, s.nameSlot), std::forward<T>(v));
}

void readValue(DecodeContext& ctx, const Step& s) {
  DwgBitReader& r = *ctx.data;
  switch (s.op) {
    case Op::B: store(ctx, s, int64_t(r.B())); break;
    case Op::BB: store(ctx, s, int64_t(r.BB())); break;
    case Op::B3: store(ctx, s, int64_t(r.B3())); break;
    case Op::BS: store(ctx, s, int64_t(r.BS())); break;
    case Op::BL: store(ctx, s, int64_t(r.BL())); break;
    case Op::BLL: store(ctx, s, static_cast<int64_t>(r.BLL())); break;
    case Op::BD: store(ctx, s, r.BD()); break;
    case Op::RC: store(ctx, s, int64_t(r.RC())); break;
    case Op::RS: store(ctx, s, int64_t(r.RS())); break;
    case Op::RL: store(ctx, s, int64_t(r.RL())); break;
    case Op::RD: store(ctx, s, r.RD()); break;
    case Op::RD2: store(ctx, s, r.RD2()); break;
    case Op::RD3: store(ctx, s, r.RD3()); break;
    case Op::BD2: store(ctx, s, r.BD2()); break;
    case Op::BD3: store(ctx, s, r.BD3()); break;
    case Op::BT: store(ctx, s, r.BT()); break;
    case Op::BE: store(ctx, s, r.BE()); break;
    case Op::T: store(ctx, s, ctx.text().TV()); break;
    case Op::TV: store(ctx, s, ctx.text().TV()); break;
    case Op::CMC: store(ctx, s, r.CMC()); break;
    case Op::ENC: store(ctx, s, r.ENC()); break;
    case Op::DD: store(ctx, s, r.DD(ctx.record->d(refOf(s)))); break;
    case Op::DD2: store(ctx, s, r.DD2(ctx.record->p2(refOf(s)))); break;
    case Op::DD3: {
      const Point3 d = ctx.record->p3(refOf(s));
      Point3 p;
      p.x = r.DD(d.x);
      p.y = r.DD(d.y);
      p.z = r.DD(d.z);
      store(ctx, s, p);
      break;
    }
    case Op::HS:
    case Op::HD:
    case Op::H: {
      DwgBitReader& hr = s.op == Op::H       ? *ctx.handles
                         : s.op == Op::HD    ? r
                         : ctx.headerHandles ? *ctx.headerHandles
                                             : r;
      const HandleRef ref = hr.H();
      store(ctx, s, HandleValue{ref.absolute(ctx.ownHandle), ref.code});
      break;
    }
    default: break;
  }
}

void run(DecodeContext& ctx, std::span<const Step> steps, const uint32_t* ends, size_t begin,
         size_t end) {
  for (size_t k = begin; k < end; ++k) {
    const Step& s = steps[k];
    switch (s.op) {
      case Op::If: {
        const size_t close = blockEnd(ends, k, end);
        if (inVersion(ctx, s) && holds(ctx, s)) run(ctx, steps, ends, k + 1, close);
        k = close;
        break;
      }
      case Op::Repeat: {
        const size_t close = blockEnd(ends, k, end);
        if (inVersion(ctx, s)) {
          const int64_t count = ctx.record->i(refOf(s));
          const size_t avail = ctx.data->remainingBits() +
                               (ctx.handles != ctx.data ? ctx.handles->remainingBits() : 0);
          if (count < 0 || static_cast<uint64_t>(count) > avail + 1)
            throw DwgError("DWG object with a count larger than its data");
          for (int64_t n = 0; n < count; ++n) run(ctx, steps, ends, k + 1, close);
        }
        k = close;
        break;
      }
      case Op::EndIf:
      case Op::EndRepeat: break;
      case Op::SkipBytes: {
        if (!inVersion(ctx, s)) break;
        const int64_t n = ctx.record->i(refOf(s));
        if (n < 0 || static_cast<uint64_t>(n) > ctx.data->remainingBits() / 8)
          throw DwgError("DWG object skipping past its data");
        ctx.data->seek(ctx.data->position() + static_cast<size_t>(n) * 8);
        break;
      }
      case Op::Custom:
        if (inVersion(ctx, s)) s.custom(ctx);
        break;
      default:
        if (inVersion(ctx, s)) readValue(ctx, s);
        break;
    }
  }
}

}  // namespace

void runSteps(DecodeContext& ctx, std::span<const Step> steps) {
  uint32_t local[512];
  std::vector<uint32_t> large;
  uint32_t* ends = local;
  if (steps.size() > std::size(local)) {
    large.resize(steps.size());
    ends = large.data();
  }
  findBlockEnds(steps, ends);
  run(ctx, steps, ends, 0, steps.size());
}

}  // namespace dwg
