// Dimensions whose drawing carries no block for them (or names one that is missing):
// built from their definition points, text position and override, and their dimension
// style with the entity's own overrides, as a CAD program rebuilds them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drawingkit/render/Frontend.h"

namespace render {
namespace {

Vec3 v3(const OdGePoint3d& p) { return {p.x, p.y, p.z}; }

Vec3 unit(Vec3 v) {
  const double l = length(v);
  return l > 0 && std::isfinite(l) ? v * (1.0 / l) : Vec3{1, 0, 0};
}

// The values of the dimension variables that the geometry needs.
struct DimVars {
  double scale = 1, asz = 0.18, exo = 0.0625, exe = 0.18, txt = 0.18, gap = 0.09, tsz = 0, lfac = 1;
  int dec = 4, adec = 0, zin = 0, arcsym = 0;
  bool se1 = false, se2 = false;
  bool tih = true, toh = true;  // text inside / outside the extension lines horizontal
  OdCmColor clrd = OdCmColor::byIndex(OdCmColor::kByBlock);
  OdCmColor clre = OdCmColor::byIndex(OdCmColor::kByBlock);
  OdCmColor clrt = OdCmColor::byIndex(OdCmColor::kByBlock);
  OdDbTextStyleTableRecord* textStyle = nullptr;
};

DimVars varsOf(const DbDimension& d, const OdDbDatabase& db) {
  DimVars v;
  v.scale = db.header().dimscale;
  if (const OdDbDimStyleTableRecord* s = d.dimStyle) {
    v.scale = s->dimscale;
    v.asz = s->dimasz;
    v.exo = s->dimexo;
    v.exe = s->dimexe;
    v.txt = s->dimtxt;
    v.gap = s->dimgap;
    v.tsz = s->dimtsz;
    v.lfac = s->dimlfac;
    v.dec = s->dimdec;
    v.arcsym = s->dimarcsym;
    v.tih = s->dimtih;
    v.toh = s->dimtoh;
    v.clrd = s->dimclrd;
    v.clre = s->dimclre;
    v.clrt = s->dimclrt;
    v.textStyle = s->textStyle;
  }
  for (const auto& [code, value] : d.styleOverrides) {
    if (!std::isfinite(value)) continue;
    const int i = static_cast<int>(std::clamp(value, -1e6, 1e6));
    switch (code) {
      case 40: v.scale = value; break;
      case 41: v.asz = value; break;
      case 42: v.exo = value; break;
      case 44: v.exe = value; break;
      case 140: v.txt = value; break;
      case 147: v.gap = value; break;
      case 142: v.tsz = value; break;
      case 144: v.lfac = value; break;
      case 271: v.dec = i; break;
      case 179: v.adec = i; break;
      case 78: v.zin = i; break;
      case 90: v.arcsym = i; break;
      case 73: v.tih = i != 0; break;
      case 74: v.toh = i != 0; break;
      case 75: v.se1 = i != 0; break;
      case 76: v.se2 = i != 0; break;
      case 176: v.clrd = OdCmColor::byIndex(static_cast<int16_t>(i)); break;
      case 177: v.clre = OdCmColor::byIndex(static_cast<int16_t>(i)); break;
      case 178: v.clrt = OdCmColor::byIndex(static_cast<int16_t>(i)); break;
      default: break;
    }
  }
  // A scale of 0 fits the dimension to the viewport in paper space; drawn at 1 here.
  if (!(v.scale > 0) || v.scale > 1e9) v.scale = 1;
  if (!(v.lfac != 0) || std::fabs(v.lfac) > 1e9) v.lfac = 1;
  v.dec = std::clamp(v.dec, 0, 8);
  v.adec = std::clamp(v.adec, 0, 8);
  return v;
}

// A measured value with the style's decimals; trailing zeros go when the style says so.
std::string formatValue(double value, int decimals, int zin) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s(buf);
  if ((zin & 8) && s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

// The text that the dimension shows: the override, with "<>" standing for the measured
// value; an empty override or "<>" shows the value, a single blank shows nothing.
std::string dimensionText(const std::string& override, const std::string& measured) {
  if (override.empty()) return measured;
  if (override == " ") return std::string();
  std::string out = override;
  const size_t at = out.find("<>");
  if (at != std::string::npos) out.replace(at, 2, measured);
  return out;
}

// An angle turned so that text along it reads from left to right.
double readable(double a) {
  a = std::remainder(a, 2 * kPi);
  if (a > kPi / 2 + 1e-9) a -= kPi;
  if (a <= -kPi / 2 + 1e-9) a += kPi;
  return a;
}

}  // namespace

void Frontend::drawDimension(const DbDimension& d, const Context& ctx, const Style& s) {
  const DimVars v = varsOf(d, m_db);
  const double k = v.scale;
  const double pageScale = ctx.toPage.scale();
  auto colour = [&](const OdCmColor& c) {
    Style out = s;
    if (!m_measuring && !c.isByBlock()) {
      Context inner = ctx;
      inner.byBlockColour = d.color;
      out.colour = colourOf(c, effectiveLayer(d, ctx), inner);
    }
    return out;
  };
  const Style dimStyle = colour(v.clrd), extStyle = colour(v.clre), textStyle = colour(v.clrt);
  auto line = [&](Vec3 a, Vec3 b, const Style& st) {
    const Vec2 p[2] = {ctx.toPage.apply(a), ctx.toPage.apply(b)};
    polyline(p, 2, false, st);
  };
  // An arrowhead (or tick) at `tip`, its body along `inward` (the direction the line
  // leaves the tip).
  auto arrow = [&](Vec3 tip, Vec3 inward, Vec3 normal) {
    inward = unit(inward);
    if (v.tsz > 0) {
      const Vec3 slant = unit(inward + cross(normal, inward)) * (v.tsz * k);
      line(tip - slant, tip + slant, dimStyle);
      return;
    }
    const double size = v.asz * k;
    if (!(size > 0)) return;
    if (m_measuring) {
      line(tip, tip + inward * size, dimStyle);
      return;
    }
    arrowHead(ctx.toPage.apply(tip), ctx.toPage.apply(tip + inward), size * pageScale, dimStyle);
  };
  // An extension line from the measured point towards the dimension line's point.
  auto extension = [&](Vec3 from, Vec3 to) {
    const Vec3 dir = to - from;
    const double len = length(dir);
    if (!(len > v.exo * k)) return;
    const Vec3 u = dir * (1.0 / len);
    line(from + u * (v.exo * k), to + u * (v.exe * k), extStyle);
  };
  const Vec3 normal{0, 0, 1};
  const Vec3 textAt = v3(d.textMidPoint);
  auto text = [&](const std::string& measured, double rotation) {
    const std::string shown = dimensionText(d.textOverride, measured);
    if (shown.empty() || !(v.txt * k > 0)) return;
    DbMText m;
    m.text = shown;
    m.location = d.textMidPoint;
    m.xDirection = {std::cos(rotation), std::sin(rotation), 0};
    m.height = v.txt * k;
    m.attachment = 5;  // middle centre on the text point
    m.style = v.textStyle ? v.textStyle : m_db.findTextStyle("Standard");
    m.layer = d.layer;
    drawMText(m, ctx, textStyle);
  };
  const double textRotation = d.textRotation;
  // The text's angle: its own when it has one, else level or along the dimension line
  // (`along`) as the style says for text inside or outside the extension lines.
  auto textAngle = [&](double along, bool inside) {
    if (textRotation != 0) return textRotation;
    return (inside ? v.tih : v.toh) ? 0.0 : readable(along);
  };
  // Whether the text point lies round `centre` within the sweep from `start`.
  auto withinSweep = [&](Vec3 centre, double start, double sweep) {
    const double a = std::atan2(textAt.y - centre.y, textAt.x - centre.x);
    return std::fmod(a - start + 4 * kPi, 2 * kPi) <= sweep;
  };
  // The arc's tangent where the text point lies round `centre`.
  auto tangentAtText = [&](Vec3 centre) {
    return std::atan2(textAt.y - centre.y, textAt.x - centre.x) - kPi / 2;
  };

  const int kind = d.arcLength ? 8 : d.dimType & 0x0F;
  switch (kind) {
    case 8: {  // arc length: round the arc's centre, from its first point to its second
      const Vec3 centre = v3(d.defPoint4), p1 = v3(d.defPoint2), p2 = v3(d.defPoint3);
      const Vec3 onArc = v3(d.definitionPoint);
      const double measuredRadius = length(p1 - centre), radius = length(onArc - centre);
      if (!(measuredRadius > 0) || !(radius > 0) || !std::isfinite(radius)) break;
      const double a1 = std::atan2(p1.y - centre.y, p1.x - centre.x);
      const double a2 = std::atan2(p2.y - centre.y, p2.x - centre.x);
      const double at = std::atan2(onArc.y - centre.y, onArc.x - centre.x);
      // Counter-clockwise from the first point, unless the dimension arc's point lies on
      // the other way round.
      double start = a1, sweep = std::fmod(a2 - a1 + 4 * kPi, 2 * kPi);
      if (std::fmod(at - a1 + 4 * kPi, 2 * kPi) > sweep + 1e-9) {
        start = a2;
        sweep = 2 * kPi - sweep;
      }
      if (!(sweep > 0)) break;
      const Vec3 u1{std::cos(start), std::sin(start), 0};
      const Vec3 u2{std::cos(start + sweep), std::sin(start + sweep), 0};
      const Vec3 arcA = centre + u1 * radius, arcB = centre + u2 * radius;
      const Vec3 fromA = start == a1 ? p1 : p2, fromB = start == a1 ? p2 : p1;
      if (!v.se1) extension(fromA, arcA);
      if (!v.se2) extension(fromB, arcB);
      m_pts.clear();
      const Vec2 pc = ctx.toPage.apply(centre);
      appendEllipseArcWorld(pc, ctx.toPage.apply(centre + Vec3{radius, 0, 0}) - pc,
                            ctx.toPage.apply(centre + Vec3{0, radius, 0}) - pc, start,
                            start + sweep);
      polyline(m_pts, false, dimStyle);
      arrow(arcA, Vec3{-u1.y, u1.x, 0}, normal);
      arrow(arcB, Vec3{u2.y, -u2.x, 0}, normal);
      const double rotation = textAngle(tangentAtText(centre), withinSweep(centre, start, sweep));
      const std::string value = formatValue(measuredRadius * sweep * v.lfac, v.dec, v.zin);
      text(value, rotation);
      const std::string shown = dimensionText(d.textOverride, value);
      const double h = v.txt * k;
      if (shown.empty() || !(h > 0) || v.arcsym == 2) break;
      // The arc symbol: a shallow arc before the text, or spanning it above.
      DbText t;
      t.text = shown;
      t.height = h;
      t.style = v.textStyle ? v.textStyle : m_db.findTextStyle("Standard");
      BoundsSink bounds;
      FrontendOptions o;
      o.ignoreVisibility = true;
      Frontend(m_db, bounds, o).drawEntityOnly(t, Mat2x4{});
      const double w = bounds.box.empty() ? h : bounds.box.maxX - std::min(bounds.box.minX, 0.0);
      const Vec3 x{std::cos(rotation), std::sin(rotation), 0}, y{-x.y, x.x, 0};
      const bool above = v.arcsym == 1;
      const double chord = above ? std::max(w, h) : h, rise = h * 0.3;
      const Vec3 base = above ? textAt + y * (h / 2 + v.gap * k * 0.5)
                              : textAt - x * (w / 2 + v.gap * k + chord / 2) - y * (rise / 2);
      // A circular arc over the chord, `rise` high.
      const double half = 2 * std::atan2(2 * rise, chord);
      const double rho = chord / (2 * std::sin(half));
      std::vector<Vec2> sym;
      for (int i = 0; i <= 16; ++i) {
        const double th = -half + 2 * half * i / 16;
        const Vec3 p =
            base + x * (rho * std::sin(th)) + y * (rho * std::cos(th) - rho * std::cos(half));
        sym.push_back(ctx.toPage.apply(p));
      }
      polyline(sym, false, textStyle);
      break;
    }
    case 0:    // rotated, horizontal, vertical
    case 1: {  // aligned
      const Vec3 p1 = v3(d.defPoint2), p2 = v3(d.defPoint3), onLine = v3(d.definitionPoint);
      const Vec3 dir =
          kind == 0 ? Vec3{std::cos(d.rotation), std::sin(d.rotation), 0} : unit(p2 - p1);
      // Where the extension lines meet the dimension line through `onLine`.
      const Vec3 a = onLine + dir * dot(p1 - onLine, dir);
      const Vec3 b = onLine + dir * dot(p2 - onLine, dir);
      if (!v.se1) extension(p1, a);
      if (!v.se2) extension(p2, b);
      line(a, b, dimStyle);
      if (length(b - a) > 0) {
        arrow(a, b - a, normal);
        arrow(b, a - b, normal);
      }
      const double measured = std::fabs(dot(p2 - p1, dir)) * v.lfac;
      const double ab = dot(b - a, b - a), t = dot(textAt - a, b - a);
      text(formatValue(measured, v.dec, v.zin),
           textAngle(std::atan2(dir.y, dir.x), t >= 0 && t <= ab));
      break;
    }
    case 3: {  // diameter: across the circle between two points on it
      const Vec3 a = v3(d.defPoint4), b = v3(d.definitionPoint);
      const Vec3 mid = (a + b) * 0.5;
      const double r = length(b - a) / 2;
      line(a, b, dimStyle);
      arrow(a, b - a, normal);
      arrow(b, a - b, normal);
      // Text outside the circle: the line runs on to it, and the text along that.
      Vec3 along = b - a;
      const bool inside = length(textAt - mid) <= r;
      if (!inside) {
        const Vec3 near = length(textAt - a) < length(textAt - b) ? a : b;
        line(near, textAt, dimStyle);
        along = textAt - near;
      }
      text("\u00D8" + formatValue(2 * r * v.lfac, v.dec, v.zin),
           textAngle(std::atan2(along.y, along.x), inside));
      break;
    }
    case 4: {  // radius: from the centre to a point on the curve
      const Vec3 c = v3(d.definitionPoint), p = v3(d.defPoint4);
      const double r = length(p - c);
      const bool inside = length(textAt - c) <= r;
      if (!inside)
        line(p, textAt, dimStyle);
      else
        line(c, p, dimStyle);
      const Vec3 along = inside ? p - c : textAt - p;
      arrow(p, c - p, normal);
      text("R" + formatValue(r * v.lfac, v.dec, v.zin),
           textAngle(std::atan2(along.y, along.x), inside));
      break;
    }
    case 2:    // angular between two lines
    case 5: {  // angular through three points
      Vec3 centre, u1, u2, arcPoint;
      Vec3 ends[2];
      if (kind == 5) {
        centre = v3(d.defPoint4);
        ends[0] = v3(d.defPoint2);
        ends[1] = v3(d.defPoint3);
        u1 = unit(ends[0] - centre);
        u2 = unit(ends[1] - centre);
        arcPoint = v3(d.definitionPoint);
      } else {
        const Vec3 a0 = v3(d.defPoint2), a1 = v3(d.defPoint3);
        const Vec3 b0 = v3(d.defPoint4), b1 = v3(d.definitionPoint);
        const Vec2 r{a1.x - a0.x, a1.y - a0.y}, q{b1.x - b0.x, b1.y - b0.y};
        const double den = cross(r, q);
        if (!(std::fabs(den) > 1e-12)) break;
        const double t = cross(Vec2{b0.x - a0.x, b0.y - a0.y}, q) / den;
        centre = a0 + (a1 - a0) * t;
        u1 = unit(a1 - a0);
        u2 = unit(b1 - b0);
        ends[0] = length(a0 - centre) > length(a1 - centre) ? a0 : a1;
        ends[1] = length(b0 - centre) > length(b1 - centre) ? b0 : b1;
        arcPoint = v3(d.defPoint5);
      }
      const double radius = length(arcPoint - centre);
      if (!(radius > 0)) break;
      // The sector between the lines (or their extensions) that holds the arc point.
      const double at = std::atan2(arcPoint.y - centre.y, arcPoint.x - centre.x);
      double start = 0, sweep = -1;
      for (int sa : {1, -1})
        for (int sb : {1, -1})
          for (int order = 0; order < 2; ++order) {
            const Vec3 ra = (order ? u2 : u1) * sa, rb = (order ? u1 : u2) * sb;
            const double a = std::atan2(ra.y, ra.x), b = std::atan2(rb.y, rb.x);
            const double sw = std::fmod(b - a + 4 * kPi, 2 * kPi);
            const double off = std::fmod(at - a + 4 * kPi, 2 * kPi);
            if (sw > 0 && sw <= kPi + 1e-9 && off <= sw && (sweep < 0 || sw < sweep)) {
              start = a;
              sweep = sw;
            }
          }
      if (!(sweep > 0)) break;
      const Vec3 arcA = centre + Vec3{std::cos(start), std::sin(start), 0} * radius;
      const Vec3 arcB = centre + Vec3{std::cos(start + sweep), std::sin(start + sweep), 0} * radius;
      // Extension lines from the lines' far ends out to the arc, where the arc lies past them.
      for (const Vec3& end : {arcA, arcB}) {
        const Vec3& near = length(ends[0] - end) < length(ends[1] - end) ? ends[0] : ends[1];
        if (length(near - centre) < radius) extension(near, end);
      }
      m_pts.clear();
      const Vec2 pc = ctx.toPage.apply(centre);
      appendEllipseArcWorld(pc, ctx.toPage.apply(centre + Vec3{radius, 0, 0}) - pc,
                            ctx.toPage.apply(centre + Vec3{0, radius, 0}) - pc, start,
                            start + sweep);
      polyline(m_pts, false, dimStyle);
      const Vec3 tA{-std::sin(start), std::cos(start), 0};
      const Vec3 tB{std::sin(start + sweep), -std::cos(start + sweep), 0};
      arrow(arcA, tA, normal);
      arrow(arcB, tB, normal);
      text(formatValue(sweep * 180 / kPi, v.adec, v.zin) + "\u00B0",
           textAngle(tangentAtText(centre), withinSweep(centre, start, sweep)));
      break;
    }
    case 6: {  // ordinate: the leader from the feature to its end, and the coordinate
      const Vec3 origin = v3(d.definitionPoint), feature = v3(d.defPoint2), end = v3(d.defPoint3);
      const bool xType = (d.dimType & 64) != 0;
      extension(feature, end);
      const double value = xType ? feature.x - origin.x : feature.y - origin.y;
      text(formatValue(std::fabs(value) * v.lfac, v.dec, v.zin), textRotation);
      break;
    }
    default: break;
  }
}

}  // namespace render
