// Text entities: TEXT, ATTRIB and ATTDEF, MTEXT; laid out with the stroke fonts.
#include <algorithm>
#include <cmath>

#include "drawingkit/render/Frontend.h"
#include "platform/utf8.h"

namespace render {

namespace {

// Descender depth and cap height of the stroke fonts, in font units.
constexpr double kDescent = 3.0;
constexpr double kCap = StrokeFont::kCapHeight;

}  // namespace

std::string expandTextCodes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '%') {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
      if (c == 'd') { appendUtf8(out, U'\u00B0'); i += 2; continue; }
      if (c == 'p') { appendUtf8(out, U'\u00B1'); i += 2; continue; }
      if (c == 'c') { appendUtf8(out, U'\u2205'); i += 2; continue; }
      if (c == '%') { out += '%'; i += 2; continue; }
      if (c == 'u' || c == 'o' || c == 'k') { i += 2; continue; }
      if (std::isdigit(static_cast<unsigned char>(c))) {
        // %%nnn: the character of that code.
        size_t j = i + 2;
        int code = 0;
        while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j])))
          code = code * 10 + (s[j++] - '0');
        appendUtf8OrReplacement(out, static_cast<char32_t>(code));
        i = j - 1;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::vector<std::string> mtextLines(std::string_view raw) {
  std::vector<std::string> lines(1);
  const size_t n = raw.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = raw[i];
    if (c == '{' || c == '}') continue;
    if (c == '^' && i + 1 < n) {
      if (raw[i + 1] == 'I') { lines.back() += ' '; ++i; continue; }
      if (raw[i + 1] == 'J' || raw[i + 1] == 'M') { lines.emplace_back(); ++i; continue; }
    }
    if (c != '\\' || i + 1 >= n) {
      lines.back() += c;
      continue;
    }
    const char k = raw[++i];
    switch (k) {
      case 'P': case 'N': case 'X': lines.emplace_back(); break;
      case '~': lines.back() += ' '; break;
      case '\\': case '{': case '}': lines.back() += k; break;
      case 'S': {  // stacked text up to ';': "a^b", "a/b", "a#b" all read "a/b"
        size_t j = i + 1;
        std::string stacked;
        while (j < n && raw[j] != ';') {
          char ch = raw[j];
          if (ch == '\\' && j + 1 < n) ch = raw[++j];
          else if (ch == '^' || ch == '#') ch = '/';
          stacked += ch;
          ++j;
        }
        lines.back() += stacked;
        i = j;
        break;
      }
      case 'f': case 'F': case 'H': case 'W': case 'Q': case 'T': case 'A':
      case 'C': case 'c': case 'p': {
        size_t j = i + 1;
        while (j < n && raw[j] != ';') ++j;
        i = j;
        break;
      }
      default:
        break;  // \L \l \O \o \K \k and unknown codes: no text of their own
    }
  }
  for (std::string& l : lines) l = expandTextCodes(l);
  return lines;
}

bool Frontend::greek(const Affine2& toPage, double width, const Style& s) {
  if (measuring_) return false;
  const Vec2 up = toPage.applyVector({0, kCap});
  if (length(up) >= 2.0) return false;
  const Vec2 line[2] = {toPage.apply({0, kCap / 2}), toPage.apply({width, kCap / 2})};
  sink_.stroke(line, 2, false, s.colour, s.width);
  return true;
}

double Frontend::layoutLine(const std::u32string& text, const StrokeFont* font,
                            std::vector<GlyphPlacement>& out, double x0) const {
  StrokeFontSet& fonts = StrokeFontSet::instance();
  const double letter = font ? font->letterSpacing() : 3.0;
  const double word = font ? font->wordSpacing() : 6.75;
  double x = x0;
  bool any = false;
  for (char32_t c : text) {
    const StrokeFont::Glyph* g = c == U' ' ? nullptr : fonts.glyphFor(font, c);
    if (!g) {
      x += word;
      continue;
    }
    out.push_back({g, static_cast<float>(x)});
    x += g->width + letter;
    any = true;
  }
  return any ? std::max(0.0, x - letter - x0) : std::max(0.0, x - x0);
}

void Frontend::drawText(const DbText& e, const Context& ctx, const Style& s) {
  const std::string& raw = e.type == DbEntityType::AttDef && e.text.empty() ? e.tag : e.text;
  if (raw.empty()) return;
  const std::u32string text = decodeUtf8(expandTextCodes(raw));
  const OdDbTextStyleTableRecord* style = e.style;
  double height = e.height;
  if (!(height > 0) && style) height = style->textHeight;
  if (!(height > 0)) height = db_.header().textsize;
  if (!(height > 0) || !std::isfinite(height)) return;
  const double wf = e.widthFactor > 0 && std::isfinite(e.widthFactor) ? e.widthFactor : 1.0;
  const StrokeFont* font = StrokeFontSet::instance().fontFor(style ? style->fontFile : "txt");
  glyphs_.clear();
  const double w = layoutLine(text, font, glyphs_);
  if (glyphs_.empty()) return;

  double sx = height / kCap * wf, sy = height / kCap;
  double rotation = e.rotation;
  Vec2 base{e.position.x, e.position.y};
  const bool usesAlign = (e.hAlign != 0 || e.vAlign != 0) && e.hasAlignPoint;
  double dx = 0, dy = 0;
  if ((e.hAlign == 3 || e.hAlign == 5) && e.hasAlignPoint && w > 0) {
    const Vec2 p2{e.alignPoint.x, e.alignPoint.y};
    const Vec2 d = p2 - base;
    const double len = length(d);
    if (len > 0) {
      rotation = std::atan2(d.y, d.x);
      sx = len / w;
      if (e.hAlign == 3) sy = sx / wf;
    }
  } else {
    if (usesAlign) base = {e.alignPoint.x, e.alignPoint.y};
    if (e.hAlign == 1 || e.hAlign == 4) dx = -w / 2;
    else if (e.hAlign == 2) dx = -w;
    if (e.hAlign == 4) dy = -kCap / 2;
    else if (e.vAlign == 1) dy = kDescent;
    else if (e.vAlign == 2) dy = -kCap / 2;
    else if (e.vAlign == 3) dy = -kCap;
  }
  const double shear = std::isfinite(e.oblique) ? std::tan(std::clamp(e.oblique, -1.4, 1.4)) : 0;
  const double mx = (e.generation & 2) ? -1 : 1, my = (e.generation & 4) ? -1 : 1;
  const Affine2 local = Affine2::translation(base.x, base.y) * Affine2::rotation(rotation) *
                        Affine2::scaling(mx, my) * Affine2::scaling(sx, sy) *
                        Affine2{1, 0, shear, 1, 0, 0} * Affine2::translation(dx, dy);
  const Affine2 toPage = planeToPage(e, ctx, e.position.z) * local;
  if (greek(toPage, w, s)) return;
  sink_.text(toPage, glyphs_, s.colour, s.width);
}

void Frontend::drawMText(const DbMText& e, const Context& ctx, const Style& s) {
  double height = e.height;
  if (!(height > 0) && e.style) height = e.style->textHeight;
  if (!(height > 0)) height = db_.header().textsize;
  if (!(height > 0) || !std::isfinite(height)) return;
  std::vector<std::string> lines = mtextLines(e.text);
  const Vec3 n = [&] {
    Vec3 v{e.extrusion.x, e.extrusion.y, e.extrusion.z};
    const double l = length(v);
    return l > 0 ? v * (1.0 / l) : Vec3{0, 0, 1};
  }();
  Vec3 xd{e.xDirection.x, e.xDirection.y, e.xDirection.z};
  if (!(length(xd) > 0)) xd = {1, 0, 0};
  xd = xd * (1.0 / length(xd));
  Vec3 yd = cross(n, xd);
  if (!(length(yd) > 0)) yd = {0, 1, 0};
  Mat3x4 plane;
  const Vec3 cols[4] = {xd, yd, n, {e.location.x, e.location.y, e.location.z}};
  for (int c = 0; c < 4; ++c) {
    plane.m[0][c] = cols[c].x;
    plane.m[1][c] = cols[c].y;
    plane.m[2][c] = cols[c].z;
  }
  const Affine2 base = (ctx.toPage * plane).plane(0);
  const double wf = e.style && e.style->widthFactor > 0 ? e.style->widthFactor : 1.0;

  // Word wrap to the reference width.
  if (e.width > 0 && std::isfinite(e.width)) {
    const StrokeFont* font = StrokeFontSet::instance().fontFor(e.style ? e.style->fontFile : "txt");
    const double limit = e.width / (height / kCap * wf) * 1.001;
    std::vector<std::string> wrapped;
    std::vector<GlyphPlacement> scratch;
    for (const std::string& line : lines) {
      std::string cur;
      size_t pos = 0;
      bool first = true;
      while (pos <= line.size()) {
        size_t sp = line.find(' ', pos);
        if (sp == std::string::npos) sp = line.size();
        const std::string word = line.substr(pos, sp - pos);
        pos = sp + 1;
        const std::string trial = first ? word : cur + " " + word;
        scratch.clear();
        if (!first && layoutLine(decodeUtf8(trial), font, scratch) > limit) {
          wrapped.push_back(cur);
          cur = word;
        } else {
          cur = trial;
        }
        first = false;
      }
      wrapped.push_back(cur);
    }
    lines.swap(wrapped);
  }
  const double factor = e.lineSpacingFactor > 0 && std::isfinite(e.lineSpacingFactor)
                            ? e.lineSpacingFactor : 1.0;
  textLines(lines, e.style, height, wf, e.attachment, base, 5.0 / 3.0 * kCap * factor, s);
}

void Frontend::textLines(const std::vector<std::string>& lines,
                         const OdDbTextStyleTableRecord* style, double height, double widthFactor,
                         int attachment, const Affine2& base, double lineSpacing, const Style& s) {
  if (lines.empty()) return;
  const StrokeFont* font = StrokeFontSet::instance().fontFor(style ? style->fontFile : "txt");
  if (attachment < 1 || attachment > 9) attachment = 1;
  const int col = (attachment - 1) % 3, row = (attachment - 1) / 3;
  const double total = kCap + (lines.size() - 1) * lineSpacing;
  const double vshift = row == 0 ? 0 : row == 1 ? total / 2 : total;
  const double sc = height / kCap;
  const Affine2 scaled = base * Affine2::scaling(sc * widthFactor, sc);
  for (size_t i = 0; i < lines.size(); ++i) {
    glyphs_.clear();
    const double w = layoutLine(decodeUtf8(lines[i]), font, glyphs_);
    if (glyphs_.empty()) continue;
    const double dx = col == 0 ? 0 : col == 1 ? -w / 2 : -w;
    const double y = -kCap - static_cast<double>(i) * lineSpacing + vshift;
    const Affine2 toPage = scaled * Affine2::translation(dx, y);
    if (greek(toPage, w, s)) continue;
    sink_.text(toPage, glyphs_, s.colour, s.width);
  }
}

}  // namespace render
