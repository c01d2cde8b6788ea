// Proxy entities: the graphics that a drawing keeps for an entity of an application it
// does not carry, a list of chunks (size, type, data) of simple primitives and property
// changes, drawn as the entities they describe.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drawingkit/dwg/DwgBitReader.h"
#include "drawingkit/render/Curves.h"
#include "drawingkit/render/Frontend.h"

namespace render {
namespace {

// The chunk walk stops after this many chunks even when the header gives a larger count.
constexpr size_t kMaxChunks = 1000000;
// Transform pushes past this depth repeat the current transform instead of nesting.
constexpr size_t kMaxTransformDepth = 64;

// Chunk types.
enum : uint32_t {
  // Chunks of this type or below set nothing and draw nothing.
  kExtents = 1,
  kCircle = 2,
  kCircle3Pt = 3,
  kArc = 4,
  kArc3Pt = 5,
  kPolyline = 6,
  kPolygon = 7,
  kMesh = 8,
  kShell = 9,
  kText = 10,
  kText2 = 11,
  kXLine = 12,
  kRay = 13,
  kColor = 14,
  // Carries an index into the layer table's records.
  kLayer = 16,
  // Carries an index into the linetype table's records, or one of two reserved values for ByLayer
  // and ByBlock.
  kLinetype = 18,
  kMarker = 19,
  // Any non-zero value makes later closed shapes fill instead of outline.
  kFillOn = 20,
  kTrueColor = 22,
  kLineweight = 23,
  kLtScale = 24,
  kThickness = 25,
  kPlotStyle = 26,
  // Clip pushes and pops are read past with no effect on drawing.
  kPushClip = 27,
  kPopClip = 28,
  kPushXform = 29,
  kPushXform2 = 30,
  kPopXform = 31,
  kPolylineNormal = 32,
  kLwPolyline = 33,
  kUnicodeText = 36,
  kUnicodeText2 = 38,
};

// Little-endian reads within one chunk; every read past its end fails the chunk.
class ChunkReader {
 public:
  // The reader only points at the bytes, which must outlive it.
  ChunkReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  // Once any read fails, this stays false and every later read returns zero.
  bool ok() const { return m_ok; }
  size_t left() const { return m_n - m_pos; }
  // Copied in host byte order; a short chunk yields zero.
  uint32_t rl() {
    uint32_t v = 0;
    if (take(4)) std::memcpy(&v, m_p + m_pos - 4, 4);
    return v;
  }
  int32_t sl() { return static_cast<int32_t>(rl()); }
  double rd() {
    double v = 0;
    if (take(8)) std::memcpy(&v, m_p + m_pos - 8, 8);
    // A non-finite value also fails the chunk and reads as zero, though its bytes are consumed.
    return std::isfinite(v) ? v : (m_ok = false, 0.0);
  }
  Vec3 p3() {
    const double x = rd(), y = rd(), z = rd();
    return {x, y, z};
  }
  uint8_t rc() { return take(1) ? m_p[m_pos - 1] : 0; }
  // A count of items of `each` bytes that must fit in what is left.
  uint32_t count(size_t each) {
    const uint32_t n = rl();
    // Dividing what is left avoids overflow in n times each; e.g. 100 bytes left and 24 per item
    // allow at most 4. A zero size sets no bound.
    if (!m_ok || (each && n > left() / each)) {
      m_ok = false;
      return 0;
    }
    return n;
  }
  // Zero-terminated text padded to four bytes: 8-bit, or 16-bit units when `wide`.
  std::string text(bool wide) {
    std::string out;
    const size_t start = m_pos;
    if (!wide) {
      while (m_pos < m_n && m_p[m_pos]) out.push_back(static_cast<char>(m_p[m_pos++]));
      // Text with no terminator before the chunk end fails the chunk.
      if (m_pos >= m_n) return m_ok = false, out;
      ++m_pos;
    } else {
      // A pair of zero bytes ends the wide text.
      while (m_pos + 1 < m_n && (m_p[m_pos] | m_p[m_pos + 1])) {
        uint32_t c = m_p[m_pos] | (m_p[m_pos + 1] << 8);
        m_pos += 2;
        // A high surrogate followed by a low one forms one code point, e.g. D83D then DE00 give
        // 0x1F600; an unpaired one is encoded alone.
        if (c >= 0xD800 && c < 0xDC00 && m_pos + 1 < m_n) {
          const uint32_t lo = m_p[m_pos] | (m_p[m_pos + 1] << 8);
          if (lo >= 0xDC00 && lo < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            m_pos += 2;
          }
        }
        appendUtf8(out, c);
      }
      if (m_pos + 1 >= m_n) return m_ok = false, out;
      m_pos += 2;
    }
    // Rounds the bytes used, terminator included, up to four; e.g. two characters and a terminator
    // use 3 bytes, padded to 4. Clamped to the chunk end, so padding never fails.
    m_pos = std::min(m_n, start + ((m_pos - start + 3) & ~size_t(3)));
    return out;
  }
  // Pointer to the first unread byte of the chunk.
  const uint8_t* here() const { return m_p + m_pos; }
  bool skip(size_t n) { return take(n); }

 private:
  // Encodes one code point as UTF-8 in one to four bytes by its size.
  static void appendUtf8(std::string& s, uint32_t c) {
    if (c < 0x80)
      s.push_back(static_cast<char>(c));
    else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (c >> 18)));
      s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  // Comparing against what is left avoids overflow in m_pos plus k; a failed take leaves the
  // position unchanged.
  bool take(size_t k) {
    if (!m_ok || k > m_n - m_pos) return m_ok = false;
    m_pos += k;
    return true;
  }
  const uint8_t* m_p;
  size_t m_n, m_pos = 0;
  bool m_ok = true;
};

// A zero or non-finite length returns the fallback instead of dividing by it.
Vec3 unit(Vec3 v, Vec3 fallback = {0, 0, 1}) {
  const double l = length(v);
  return l > 0 && std::isfinite(l) ? v * (1.0 / l) : fallback;
}

// The circle through three points: false when they lie on one line.
bool circleThrough(Vec3 a, Vec3 b, Vec3 c, Vec3& centre, double& radius, Vec3& normal) {
  // The centre comes from the closed form (n×ab·|ac|² + ac×n·|ab|²) / 2|n|², relative to a.
  const Vec3 ab = b - a, ac = c - a;
  const Vec3 n = cross(ab, ac);
  const double nn = dot(n, n);
  // Points whose angle has a sine at or below 1e-10 count as collinear, a test independent of
  // scale.
  if (!(nn > 1e-20 * dot(ab, ab) * dot(ac, ac)) || !(nn > 0)) return false;
  const Vec3 toCentre = (cross(n, ab) * dot(ac, ac) + cross(ac, n) * dot(ab, ab)) * (0.5 / nn);
  centre = a + toCentre;
  radius = length(toCentre);
  // The normal follows a to b to c by the right-hand rule, so an arc swept counter-clockwise about
  // it runs from a through b to c.
  normal = n * (1.0 / std::sqrt(nn));
  return std::isfinite(radius) && radius > 0;
}

}  // namespace

// The graphics start with two 32-bit values, total size and chunk count, then chunks of size, type
// and body. Property chunks change sub and re-resolve the style; drawing chunks use the current
// style, fill flag and top transform.
void Frontend::drawProxy(const DbProxy& e, const Context& outer, const Style& base) {
  const std::vector<uint8_t>& g = e.graphics;
  // Less than the eight header bytes holds no chunks.
  if (g.size() < 8) return;
  // The sub-entity whose properties the chunks change; it starts as the proxy itself.
  DbLine sub;
  sub.layer = e.layer;
  sub.linetype = e.linetype;
  sub.color = e.color;
  sub.lineweight = e.lineweight;
  sub.linetypeScale = e.linetypeScale;
  sub.visible = e.visible;
  Style s = base;
  bool shown = true, fill = false;
  // When resolve reports the sub-entity hidden, drawing chunks are skipped until a later property
  // chunk makes it shown again.
  auto restyle = [&] { shown = resolve(sub, outer, s); };
  // The bottom entry is the outer context and is never popped.
  std::vector<Context> stack{outer};
  const OdDbSymbolTable* layers = m_db.layerTable();
  const OdDbSymbolTable* linetypes = m_db.linetypeTable();

  std::vector<Vec2> pts;
  auto page = [&](Vec3 p) { return stack.back().toPage.apply(p); };
  auto strokeWorld = [&](const std::vector<Vec3>& w, bool closed) {
    pts.clear();
    for (const Vec3& p : w) pts.push_back(page(p));
    polyline(pts, closed, s);
  };
  auto fillWorld = [&](const std::vector<Vec3>& w) {
    pts.clear();
    for (const Vec3& p : w) pts.push_back(page(p));
    // Measuring strokes the closed outline instead of filling it.
    if (m_measuring) {
      m_sink.stroke(pts.data(), pts.size(), true, s.colour, s.width);
      return;
    }
    m_starts.assign(1, 0);
    fillRings(pts, m_starts, s.colour);
  };
  // An arc about `normal` from the direction `start`, `sweep` radians counter-clockwise.
  auto arcPoints = [&](Vec3 c, double r, Vec3 normal, Vec3 start, double sweep,
                       std::vector<Vec3>& out) {
    const Vec3 n = unit(normal);
    // The start direction projected into the plane; if it lies along the normal or is zero, the
    // OCS x-axis of the normal is used.
    Vec3 u = start - n * dot(start, n);
    u = unit(u, Mat3x4::ocsToWorld(n).apply({1, 0, 0}));
    const Vec3 v = cross(n, u);
    const Vec2 pc = page(c);
    const Vec2 pu = page(c + u * r) - pc, pv = page(c + v * r) - pc;
    m_pts2.clear();
    const double t1 = sweep >= 0 ? sweep : -sweep;
    // Sampled on a unit circle with the tolerance divided by the page length of the radius
    // vectors, so the chord error is measured in page units.
    appendEllipseArc(m_pts2, {0, 0}, {1, 0}, {0, 1}, 0, t1,
                     m_measuring ? 0 : m_opt.tolerance / std::max({length(pu), length(pv), 1e-9}));
    out.clear();
    for (const Vec2& q : m_pts2) {
      // A negative sweep mirrors the unit arc, so it runs clockwise from the start direction.
      const double y = sweep >= 0 ? q.y : -q.y;
      out.push_back(c + u * (r * q.x) + v * (r * y));
    }
  };
  std::vector<Vec3> w;

  ChunkReader head(g.data(), g.size());
  // The stored total size is not checked; each chunk is bounded by the buffer size.
  head.rl();  // the total size
  const uint32_t chunks = head.rl();
  size_t at = 8;
  for (size_t k = 0; k < std::min<size_t>(chunks, kMaxChunks) && at + 8 <= g.size(); ++k) {
    uint32_t size, type;
    std::memcpy(&size, g.data() + at, 4);
    std::memcpy(&type, g.data() + at + 4, 4);
    // A bad size stops the whole walk, since every later chunk's position depends on it.
    if (size < 8 || size > g.size() - at) break;
    ChunkReader r(g.data() + at + 8, size - 8);
    // Advanced before the body is parsed, so a malformed body cannot shift the next chunk.
    at += size;
    // This switch handles property chunks; the switch below handles drawing chunks of the same
    // reader.
    switch (type) {
      case kColor: {
        const uint32_t v = r.rl();
        if (!r.ok()) break;
        // The top byte selects the method: RGB in the low 24 bits, an index in the low byte,
        // ByLayer or ByBlock; else a plain value up to 256 is an index. Any other value keeps the
        // colour but still restyles.
        const uint32_t method = v >> 24;
        if (method == 0xC2)
          sub.color = OdCmColor::byRgb(static_cast<int32_t>(v & 0xFFFFFF));
        else if (method == 0xC3)
          sub.color = OdCmColor::byIndex(static_cast<int16_t>(v & 0xFF));
        else if (method == 0xC0)
          sub.color = OdCmColor::byIndex(OdCmColor::kByLayer);
        else if (method == 0xC1)
          sub.color = OdCmColor::byIndex(OdCmColor::kByBlock);
        else if (v <= 256)
          sub.color = OdCmColor::byIndex(static_cast<int16_t>(v));
        restyle();
        break;
      }
      case kTrueColor: {
        const uint8_t red = r.rc(), green = r.rc(), blue = r.rc();
        if (!r.ok()) break;
        sub.color = OdCmColor::byRgb((red << 16) | (green << 8) | blue);
        restyle();
        break;
      }
      case kLayer: {
        const uint32_t i = r.rl();
        // An index out of range keeps the current layer.
        if (r.ok() && layers && i < layers->recordIds().size())
          if (auto* l = m_db.objectAs<OdDbLayerTableRecord>(layers->recordIds()[i])) sub.layer = l;
        restyle();
        break;
      }
      case kLinetype: {
        const uint32_t i = r.rl();
        if (!r.ok()) break;
        if (i == 0xFFFFFFFFu)
          sub.linetype = m_db.findLinetype("ByLayer");
        else if (i == 0xFFFFFFFEu)
          sub.linetype = m_db.findLinetype("ByBlock");
        else if (linetypes && i < linetypes->recordIds().size())
          if (auto* lt = m_db.objectAs<OdDbLinetypeTableRecord>(linetypes->recordIds()[i]))
            sub.linetype = lt;
        restyle();
        break;
      }
      case kLineweight: {
        const int32_t lw = r.sl();
        if (!r.ok()) break;
        // Lineweights outside -3 to 211 are ignored.
        if (lw >= -3 && lw <= 211) sub.lineweight = static_cast<int16_t>(lw);
        restyle();
        break;
      }
      case kLtScale: {
        const double v = r.rd();
        if (r.ok() && v > 0) sub.linetypeScale = v;
        restyle();
        break;
      }
      // A short chunk reads zero here and turns fill off; no restyle is needed.
      case kFillOn: fill = r.rl() != 0; break;
      case kPushXform:
      case kPushXform2: {
        double m[16];
        // Sixteen values row by row; only the first three rows are used, as a 3x4 affine
        // transform.
        for (double& v : m) v = r.rd();
        if (!r.ok() || stack.size() >= kMaxTransformDepth) {
          // Pushing a copy keeps the matching pop from removing an earlier transform.
          stack.push_back(stack.back());  // keeps pushes and pops paired
          break;
        }
        Mat3x4 x;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 4; ++j) x.m[i][j] = m[4 * i + j];
        Context inner = stack.back();
        // Multiplied on the right, so the chunk's transform applies first, before the enclosing
        // ones.
        inner.world = inner.world * x;
        inner.toPage = inner.toPage * x;
        stack.push_back(inner);
        break;
      }
      case kPopXform:
        if (stack.size() > 1) stack.pop_back();
        break;
      default: break;
    }
    // Property chunks fall through to the default below; the drawing switch runs only while the
    // sub-entity is shown.
    if (!shown || type <= kExtents) continue;
    switch (type) {
      case kCircle: {
        const Vec3 c = r.p3();
        const double rad = r.rd();
        const Vec3 n = r.p3();
        if (!r.ok() || !(rad > 0)) break;
        // A full circle starting along the OCS x-axis of its normal.
        arcPoints(c, rad, n, Mat3x4::ocsToWorld(unit(n)).apply({1, 0, 0}), 2 * kPi, w);
        if (fill)
          fillWorld(w);
        else
          strokeWorld(w, true);
        break;
      }
      case kCircle3Pt: {
        const Vec3 a = r.p3(), b = r.p3(), c = r.p3();
        Vec3 centre, n;
        double rad;
        if (!r.ok() || !circleThrough(a, b, c, centre, rad, n)) break;
        arcPoints(centre, rad, n, a - centre, 2 * kPi, w);
        if (fill)
          fillWorld(w);
        else
          strokeWorld(w, true);
        break;
      }
      case kArc: {
        const Vec3 c = r.p3();
        const double rad = r.rd();
        const Vec3 n = r.p3(), start = r.p3();
        const double sweep = r.rd();
        const uint32_t kind = r.rl();
        if (!r.ok() || !(rad > 0)) break;
        // Kind 0 is an open arc, 1 a sector closed through the centre, and any other a closed
        // chord; only the closed kinds fill.
        arcPoints(c, rad, n, start, std::clamp(sweep, -2 * kPi, 2 * kPi), w);
        if (kind == 1) w.push_back(c);  // a sector: back through the centre
        if (kind != 0 && fill)
          fillWorld(w);
        else
          strokeWorld(w, kind != 0);
        break;
      }
      case kArc3Pt: {
        const Vec3 a = r.p3(), b = r.p3(), c = r.p3();
        const uint32_t kind = r.rl();
        Vec3 centre, n;
        double rad;
        if (!r.ok()) break;
        // Collinear points draw a straight line from first to last.
        if (!circleThrough(a, b, c, centre, rad, n)) {
          strokeWorld({a, c}, false);
          break;
        }
        // From a through b to c: the sweep from a to c about the normal of a, b, c.
        const Vec3 u = unit(a - centre), v = cross(n, u);
        // Angle from a to c about the normal, moved into (0, 2π] so the counter-clockwise sweep
        // from a passes through b.
        double sweep = std::atan2(dot(c - centre, v), dot(c - centre, u));
        if (sweep <= 0) sweep += 2 * kPi;
        arcPoints(centre, rad, n, a - centre, sweep, w);
        if (kind == 1) w.push_back(centre);
        if (kind != 0 && fill)
          fillWorld(w);
        else
          strokeWorld(w, kind != 0);
        break;
      }
      case kPolyline:
      case kPolygon:
      case kPolylineNormal: {
        // Each point takes 24 bytes, so the count cannot pass what the chunk holds.
        const uint32_t n = r.count(24);
        w.clear();
        for (uint32_t i = 0; i < n && r.ok(); ++i) w.push_back(r.p3());
        if (!r.ok() || w.empty()) break;
        // Only polygons fill; a single point is drawn as a one-point stroke.
        if (type == kPolygon && fill && w.size() >= 3)
          fillWorld(w);
        else if (w.size() == 1) {
          pts.assign(1, page(w[0]));
          m_sink.stroke(pts.data(), 1, false, s.colour, s.width);
        } else
          strokeWorld(w, type == kPolygon);
        break;
      }
      case kMesh: {
        const uint32_t rows = r.rl(), cols = r.rl();
        // Checked in 64 bits so rows times cols cannot overflow before comparing with the points
        // the chunk holds.
        if (!r.ok() || rows == 0 || cols == 0 || uint64_t{rows} * cols > r.left() / 24) break;
        std::vector<Vec3> v(static_cast<size_t>(rows) * cols);
        for (Vec3& p : v) p = r.p3();
        // Draws each row and then each column as open polylines, a wire grid.
        for (uint32_t i = 0; i < rows; ++i) {
          w.assign(v.begin() + i * cols, v.begin() + (i + 1) * cols);
          strokeWorld(w, false);
        }
        for (uint32_t j = 0; j < cols; ++j) {
          w.clear();
          for (uint32_t i = 0; i < rows; ++i) w.push_back(v[i * cols + j]);
          strokeWorld(w, false);
        }
        break;
      }
      case kShell: {
        // Vertex points, then a face list of 32-bit entries: each face a signed corner count
        // followed by that many vertex indices.
        const uint32_t n = r.count(24);
        std::vector<Vec3> v(n);
        for (Vec3& p : v) p = r.p3();
        const uint32_t entries = r.count(4);
        if (!r.ok()) break;
        for (uint32_t i = 0; i < entries && r.ok();) {
          const int32_t head = r.sl();
          ++i;
          const uint32_t corners =
              static_cast<uint32_t>(std::min<int64_t>(std::llabs(head), entries - i));
          w.clear();
          for (uint32_t k = 0; k < corners; ++k, ++i) {
            const uint32_t index = r.rl();
            if (index < v.size()) w.push_back(v[index]);
          }
          if (head < 0) continue;  // a hole of the face before: its edges only below
          if (fill && w.size() >= 3)
            fillWorld(w);
          else if (w.size() >= 2)
            strokeWorld(w, true);
        }
        break;
      }
      case kText:
      case kUnicodeText:
      case kText2:
      case kUnicodeText2: {
        DbText t;
        const Vec3 at3 = r.p3();
        const Vec3 n = unit(r.p3());
        const Vec3 dir = r.p3();
        double height, widthFactor, oblique;
        std::string text;
        const bool wide = type == kUnicodeText || type == kUnicodeText2;
        // Simple forms give height, width factor and oblique before the text; the other forms give
        // the text first, then its length and more fields.
        if (type == kText || type == kUnicodeText) {
          height = r.rd();
          widthFactor = r.rd();
          oblique = r.rd();
          text = r.text(wide);
        } else {
          text = r.text(wide);
          const int32_t length = r.sl();
          r.rl();  // raw
          height = r.rd();
          widthFactor = r.rd();
          oblique = r.rd();
          r.rd();  // tracking
          const bool backwards = r.rl() != 0, upsideDown = r.rl() != 0;
          // Backwards sets bit 2 and upside down bit 4 of the generation flags.
          t.generation = static_cast<int16_t>((backwards ? 2 : 0) | (upsideDown ? 4 : 0));
          // A length shorter than the text truncates it, counting bytes.
          if (length >= 0 && static_cast<size_t>(length) < text.size()) text.resize(length);
        }
        // The chunk is dropped only when a read failed and no text was read.
        if (!r.ok() && text.empty()) break;
        const Mat3x4 ocs = Mat3x4::ocsToWorld(n);
        // World to the plane's own axes: the transpose of its rotation.
        auto toOcs = [&](Vec3 p) {
          // The rotation is orthonormal, so its transpose inverts it; the translation column is
          // ignored.
          return Vec3{ocs.m[0][0] * p.x + ocs.m[1][0] * p.y + ocs.m[2][0] * p.z,
                      ocs.m[0][1] * p.x + ocs.m[1][1] * p.y + ocs.m[2][1] * p.z,
                      ocs.m[0][2] * p.x + ocs.m[1][2] * p.y + ocs.m[2][2] * p.z};
        };
        const Vec3 p = toOcs(at3), d = toOcs(dir);
        t.text = std::move(text);
        t.position = {p.x, p.y, p.z};
        t.height = height;
        t.widthFactor = widthFactor > 0 ? widthFactor : 1.0;
        t.oblique = oblique;
        // A zero direction in the plane gives no rotation.
        t.rotation = (d.x == 0 && d.y == 0) ? 0 : std::atan2(d.y, d.x);
        t.extrusion = {n.x, n.y, n.z};
        // The Standard text style is used for every text chunk.
        t.style = m_db.findTextStyle("Standard");
        t.layer = sub.layer;
        drawText(t, stack.back(), s);
        break;
      }
      case kXLine:
      case kRay: {
        DbXLine x(type == kXLine ? DbEntityType::XLine : DbEntityType::Ray);
        const Vec3 a = r.p3(), b = r.p3();
        if (!r.ok()) break;
        x.basePoint = {a.x, a.y, a.z};
        // The direction runs from the first point towards the second.
        x.direction = {b.x - a.x, b.y - a.y, b.z - a.z};
        drawXLine(x, stack.back(), s);
        break;
      }
      case kLwPolyline: {
        // A byte count of bit-coded polyline data that must fit in the chunk.
        const uint32_t bytes = r.count(1);
        if (!r.ok() || bytes == 0) break;
        try {
          dwg::DwgBitReader b(r.here(), bytes);
          const int flags = b.BS();
          double width = 0, elevation = 0;
          Vec3 normal{0, 0, 1};
          if (flags & 4) width = b.BD();
          if (flags & 8) elevation = b.BD();
          if (flags & 2) b.BD();  // thickness
          if (flags & 1) {
            const auto n = b.BD3();
            normal = unit({n.x, n.y, n.z});
          }
          const int32_t count = b.BL();
          const int32_t bulges = (flags & 16) ? b.BL() : 0;
          if (flags & 0x400) b.BL();  // vertex ids
          const int32_t widths = (flags & 32) ? b.BL() : 0;
          // Each vertex needs at least two bits, so a count needing more bits than the data holds
          // is rejected, as are bulge or width counts above the vertex count.
          if (count <= 0 || static_cast<uint64_t>(count) * 2 > bytes * 8ull || bulges < 0 ||
              bulges > count || widths < 0 || widths > count)
            break;
          DbPolyline pl;
          pl.closed = (flags & 512) != 0;
          pl.constantWidth = width;
          pl.elevation = elevation;
          pl.extrusion = {normal.x, normal.y, normal.z};
          pl.layer = sub.layer;
          pl.vertices.resize(count);
          // The first vertex is read whole; each later one is read with the vertex before passed
          // as reference.
          dwg::Point2 prev = b.RD2();
          pl.vertices[0].point = {prev.x, prev.y, elevation};
          for (int32_t i = 1; i < count; ++i) {
            prev = b.DD2(prev);
            pl.vertices[i].point = {prev.x, prev.y, elevation};
          }
          // Bulges and widths belong to the first vertices in order.
          for (int32_t i = 0; i < bulges; ++i) pl.vertices[i].bulge = b.BD();
          for (int32_t i = 0; i < widths; ++i) {
            pl.vertices[i].startWidth = b.BD();
            pl.vertices[i].endWidth = b.BD();
          }
          drawPolyline(pl, stack.back(), s);
        } catch (const std::exception&) {
          // A polyline cut short draws nothing.
        }
        break;
      }
      default: break;  // clips, markers, materials: nothing to draw
    }
  }
}

}  // namespace render
