// Feature control frames (TOLERANCE): rows of compartments, each a box around its text,
// with the geometric symbols of the frame font drawn as the Unicode symbols they stand for.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "drawingkit/render/Frontend.h"

namespace render {
namespace {

// The symbols of the frame font by the letter that selects them.
const char* symbolFor(char c) {
  switch (c) {
    case 'a': return "\u2220";  // angularity
    case 'b': return "\u22A5";  // perpendicularity
    case 'c': return "\u25B1";  // flatness
    case 'd': return "\u2313";  // profile of a surface
    case 'e': return "\u25CB";  // circularity
    case 'f': return "\u2225";  // parallelism
    case 'g': return "\u232D";  // cylindricity
    case 'h': return "\u2197";  // circular runout
    case 'i': return "\u232F";  // symmetry
    case 'j': return "\u2316";  // position
    case 'k': return "\u2312";  // profile of a line
    case 'l': return "\u24C1";  // least material condition
    case 'm': return "\u24C2";  // maximum material condition
    case 'n': return "\u2300";  // diameter
    case 'p': return "\u24C5";  // projected tolerance zone
    case 'r': return "\u25CE";  // concentricity
    case 's': return "\u24C8";  // regardless of feature size
    case 't': return "\u2330";  // total runout
    case 'u': return "\u23E4";  // straightness
    default: return nullptr;
  }
}

// A compartment's text with the frame font's letters turned into symbols and the other
// formatting braces dropped.
std::string plainCompartment(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 6, "\\Fgdt;") == 0 || s.compare(i, 6, "\\fgdt;") == 0) {
      i += 6;
      while (i < s.size() && s[i] != '}') {
        const char* sym =
            symbolFor(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
        if (sym) out += sym;
        ++i;
      }
      continue;
    }
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'F' || s[i + 1] == 'f')) {
      const size_t end = s.find(';', i);
      i = end == std::string::npos ? s.size() : end + 1;
      continue;
    }
    if (s[i] == '{' || s[i] == '}') {
      ++i;
      continue;
    }
    out.push_back(s[i++]);
  }
  // Blanks around the text do not widen the compartment.
  const size_t a = out.find_first_not_of(' '), b = out.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& s, const std::string& by) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(by, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + by.size();
  }
}

}  // namespace

void Frontend::drawTolerance(const DbTolerance& e, const Context& ctx, const Style& s) {
  double scale = m_db.header().dimscale, h = 0.18, gap = 0.09;
  if (const OdDbDimStyleTableRecord* st = e.dimStyle) {
    scale = st->dimscale;
    h = st->dimtxt;
    gap = st->dimgap;
  }
  if (!(scale > 0) || scale > 1e9) scale = 1;
  h *= scale;
  gap = std::fabs(gap) * scale;
  if (!(h > 0) || !std::isfinite(h)) return;
  Vec3 x{e.xDirection.x, e.xDirection.y, e.xDirection.z};
  if (!(length(x) > 0) || !std::isfinite(length(x))) x = {1, 0, 0};
  x = x * (1.0 / length(x));
  const Vec3 y = cross(Vec3{0, 0, 1}, x);
  const Vec3 origin{e.position.x, e.position.y, e.position.z};
  auto at = [&](double u, double v) { return ctx.toPage.apply(origin + x * u + y * v); };
  const double rowHeight = 2 * h;
  const double pad = std::max(gap, h / 2);
  OdDbTextStyleTableRecord* style =
      e.dimStyle && e.dimStyle->textStyle ? e.dimStyle->textStyle : m_db.findTextStyle("Standard");

  std::string text = e.text;
  for (size_t p; (p = text.find("^J")) != std::string::npos;) text.replace(p, 2, "\n");
  const std::vector<std::string> rows = split(text, "\n");
  for (size_t r = 0; r < rows.size() && r < 64; ++r) {
    const double top = rowHeight / 2 - r * rowHeight;  // the first row centred on the point
    double u = 0;
    for (const std::string& raw : split(rows[r], "%%v")) {
      const std::string shown = plainCompartment(raw);
      if (shown.empty()) continue;
      DbText t;
      t.text = shown;
      t.height = h;
      t.style = style;
      t.layer = e.layer;
      // The text's own width, from what it draws.
      BoundsSink bounds;
      FrontendOptions o;
      o.ignoreVisibility = true;
      Frontend(m_db, bounds, o).drawEntityOnly(t, Mat2x4{});
      const double w = bounds.box.empty() ? h : bounds.box.maxX - std::min(bounds.box.minX, 0.0);
      const double cell = w + 2 * pad;
      const Vec2 box[4] = {at(u, top), at(u + cell, top), at(u + cell, top - rowHeight),
                           at(u, top - rowHeight)};
      polyline(box, 4, true, s);
      const Vec3 base = origin + x * (u + pad) + y * (top - rowHeight / 2 - h / 2);
      t.position = {base.x, base.y, base.z};
      t.rotation = std::atan2(x.y, x.x);
      drawText(t, ctx, s);
      u += cell;
    }
  }
}

}  // namespace render
