/*
 * Indexes LFF text into per-glyph line offsets, then flattens a glyph into polylines only when it
 * is first asked for, caching it under the font's mutex. A glyph's lines are parsed stroke by
 * stroke, and references to other glyphs are copied in through the same cache. StrokeFontSet maps
 * drawing font names to files in one folder, keeps each load (even a failed one) and falls back to
 * the standard and unicode fonts. A UTF-8 decoder supplies the code points that glyphs are looked
 * up by.
 */
#include "drawingkit/render/StrokeFont.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "drawingkit/render/Curves.h"

namespace render {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Accepts only a whole finite number of at most 64 characters; a leading '+' is dropped because
// from_chars does not take one. " +2.5 " gives 2.5, while "2.5x" and "inf" fail.
bool parseDouble(std::string_view s, double& v) {
  s = trim(s);
  if (s.empty() || s.size() > 64) return false;
  if (s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// At most six hex digits with no prefix or sign, and no more than 0x10FFFF: "4E2D" gives U+4E2D,
// "110000" fails.
bool parseHex(std::string_view s, char32_t& c) {
  s = trim(s);
  if (s.empty() || s.size() > 6) return false;
  uint32_t v = 0;
  for (char ch : s) {
    int d;
    if (ch >= '0' && ch <= '9')
      d = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else
      return false;
    v = v * 16 + d;
  }
  if (v > 0x10FFFF) return false;
  c = v;
  return true;
}

// One stroke line: "x,y;x,y,A0.5;..." flattened into the glyph.
void parseStroke(std::string_view line, StrokeFont::Glyph& g) {
  std::vector<Vec2> pts;
  size_t pos = 0;
  // The "<=" reads the vertex after the last ';'; pos then passes the end by one and the loop
  // stops. A vertex that does not parse is skipped without breaking the stroke.
  while (pos <= line.size()) {
    size_t semi = line.find(';', pos);
    if (semi == std::string_view::npos) semi = line.size();
    std::string_view vertex = line.substr(pos, semi - pos);
    pos = semi + 1;
    const size_t c1 = vertex.find(',');
    if (c1 == std::string_view::npos) continue;
    const size_t c2 = vertex.find(',', c1 + 1);
    double x, y, bulge = 0;
    if (!parseDouble(vertex.substr(0, c1), x)) continue;
    if (!parseDouble(vertex.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos
                                                                        : c2 - c1 - 1),
                     y))
      continue;
    if (c2 != std::string_view::npos) {
      std::string_view extra = trim(vertex.substr(c2 + 1));
      if (!extra.empty() && (extra[0] == 'A' || extra[0] == 'a') &&
          !parseDouble(extra.substr(1), bulge))
        bulge = 0;
    }
    // The first good vertex only starts the stroke; each later one is joined from the current last
    // point, with bulge 0 when no "A" value was given or it did not parse.
    if (pts.empty()) {
      pts.push_back({x, y});
    } else {
      appendBulgeArc(pts, pts.back(), {x, y}, std::clamp(bulge, -1e3, 1e3), 0.05);
    }
  }
  // A lone vertex is doubled into a zero-length stroke so that it still draws as a dot; a line
  // with no vertex adds nothing.
  if (pts.size() < 2) {
    if (pts.size() == 1)
      pts.push_back(pts[0]);  // a dot
    else
      return;
  }
  g.starts.push_back(static_cast<uint32_t>(g.points.size()));
  g.points.insert(g.points.end(), pts.begin(), pts.end());
}

void appendGlyph(StrokeFont::Glyph& to, const StrokeFont::Glyph& from) {
  // Stroke starts are rebased onto the end of the target: copying starts {0, 3} into a glyph of 5
  // points adds {5, 8}.
  const uint32_t base = static_cast<uint32_t>(to.points.size());
  for (uint32_t s : from.starts) to.starts.push_back(base + s);
  to.points.insert(to.points.end(), from.points.begin(), from.points.end());
}

}  // namespace

// The text is kept in the font because the index holds offsets into it. Header lines may appear
// anywhere and take values 0 to 1000 (the line factor must also be above 0). A repeated code keeps
// its last block, and min() keeps the offset of a header on the last line within the text.
std::shared_ptr<const StrokeFont> StrokeFont::parse(std::string_view text, std::string name) {
  auto font = std::make_shared<StrokeFont>();
  font->m_name = std::move(name);
  font->m_text.assign(text.data(), text.size());
  const std::string& t = font->m_text;
  size_t pos = 0;
  while (pos < t.size()) {
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    std::string_view line = trim(std::string_view(t).substr(pos, eol - pos));
    const size_t next = eol + 1;
    if (!line.empty() && line[0] == '#') {
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string_view key = trim(line.substr(1, colon - 1));
        double v;
        if (parseDouble(line.substr(colon + 1), v) && v >= 0 && v <= 1000) {
          if (key == "LetterSpacing")
            font->m_letterSpacing = v;
          else if (key == "WordSpacing")
            font->m_wordSpacing = v;
          else if (key == "LineSpacingFactor" && v > 0)
            font->m_lineSpacingFactor = v;
        }
      }
    } else if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      char32_t code;
      if (close != std::string_view::npos && parseHex(line.substr(1, close - 1), code))
        font->m_index[code] = std::min(next, t.size());
    }
    pos = next;
  }
  if (font->m_index.empty()) throw std::runtime_error("no glyph in stroke font");
  return font;
}

// Callers hold m_mutex; references recurse under that same lock. Every flattened glyph is cached,
// an empty one included, so it is parsed at most once.
const StrokeFont::Glyph* StrokeFont::glyphLocked(char32_t c, int depth) const {
  auto cached = m_glyphs.find(c);
  if (cached != m_glyphs.end()) return cached->second.get();
  auto at = m_index.find(c);
  if (at == m_index.end()) return nullptr;
  auto g = std::make_unique<Glyph>();
  size_t pos = at->second;
  const std::string& t = m_text;
  while (pos < t.size()) {
    size_t eol = t.find('\n', pos);
    if (eol == std::string::npos) eol = t.size();
    std::string_view line = trim(std::string_view(t).substr(pos, eol - pos));
    pos = eol + 1;
    // Comment lines inside a block are skipped, but a blank line or the next header ends it.
    if (line.empty() || line[0] == '[') break;  // the glyph ends at a blank line
    if (line[0] == '#') continue;
    if (line[0] == 'C' || line[0] == 'c') {
      // A reference copies another glyph's strokes (not itself, not too deep).
      char32_t ref;
      // ref != c stops a glyph copying itself; the depth limit of 4 ends longer cycles such as A
      // to B to A.
      if (depth < 4 && parseHex(line.substr(1), ref) && ref != c) {
        if (const Glyph* from = glyphLocked(ref, depth + 1)) appendGlyph(*g, *from);
      }
      continue;
    }
    parseStroke(line, *g);
  }
  // Width starts at 0, so strokes left of the origin do not reduce it; with a largest x of 6 and a
  // letter spacing of 3 the advance is 9.
  double maxX = 0;
  for (const Vec2& p : g->points) maxX = std::max(maxX, p.x);
  g->width = maxX;
  g->advance = maxX + m_letterSpacing;
  const Glyph* raw = g.get();
  m_glyphs[c] = std::move(g);
  return raw;
}

// The path becomes the font's name; a file with no glyph block gives null, like an unreadable one.
std::shared_ptr<const StrokeFont> StrokeFont::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream ss;
  ss << in.rdbuf();
  try {
    return parse(ss.str(), path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const StrokeFont::Glyph* StrokeFont::glyph(char32_t c) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return glyphLocked(c, 0);
}

StrokeFontSet& StrokeFontSet::instance() {
  static StrokeFontSet set;
  return set;
}

// An empty variable counts as unset; the folder always ends in '/' so stems can be appended.
StrokeFontSet::StrokeFontSet() {
  const char* env = std::getenv("CAD2TIFF_LFF_DIR");
  m_dir = env && *env ? env : "/usr/share/librecad/fonts";
  if (m_dir.back() != '/') m_dir += '/';
}

namespace {
// One lock guards the set's cache and its unicode load; each font's glyphs use their own mutex.
std::mutex& fontMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

// Callers hold fontMutex(). A failed load is cached as null, so a missing file is tried only once.
const StrokeFont* StrokeFontSet::loadNamed(const std::string& stem) {
  auto it = m_fonts.find(stem);
  if (it != m_fonts.end()) return it->second.get();
  auto font = StrokeFont::load(m_dir + stem + ".lff");
  m_fonts[stem] = font;
  return font.get();
}

// "C:\Fonts\RomanS.SHX" becomes "romans" and then romans.lff; only the last extension is cut.
const StrokeFont* StrokeFontSet::fontFor(std::string_view fontFile) {
  std::lock_guard<std::mutex> lock(fontMutex());
  // Stem of the file name, lower case, without folder and extension.
  std::string stem(fontFile);
  const size_t slash = stem.find_last_of("/\\");
  if (slash != std::string::npos) stem.erase(0, slash + 1);
  const size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.erase(dot);
  for (char& ch : stem) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (stem == "txt" || stem == "monotxt" || stem.empty()) stem = "standard";
  // A stem with other characters, such as "a.b" or one with a space, is never used as a file name
  // and falls to the standard font.
  const bool plain = std::all_of(stem.begin(), stem.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
  });
  if (plain) {
    if (const StrokeFont* f = loadNamed(stem)) return f;
  }
  return loadNamed("standard");
}

const StrokeFont::Glyph* StrokeFontSet::glyphFor(const StrokeFont* font, char32_t c) {
  // The font's own lookup runs before the set's lock, under the font's mutex.
  if (font) {
    if (const StrokeFont::Glyph* g = font->glyph(c)) return g;
  }
  std::lock_guard<std::mutex> lock(fontMutex());
  // The unicode font is loaded on first need only; a failure stays null and is not retried.
  if (!m_unicodeTried) {
    m_unicodeTried = true;
    m_unicode = StrokeFont::load(m_dir + "unicode.lff");
  }
  return m_unicode ? m_unicode->glyph(c) : nullptr;
}

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t cp;
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut short by the end of the text gives U+FFFD and moves on one byte, so each
    // following continuation byte becomes U+FFFD as well.
    if (i + extra >= s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

}  // namespace render
