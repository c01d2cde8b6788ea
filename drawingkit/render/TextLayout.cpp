/*
 * Turns drawing-text strings into placed glyphs and line segments in a TextLayout. Single-line
 * text goes through decodeText, which resolves %% and backslash codes into code points with a
 * parallel array of decoration flags; layoutTextLine then walks them in font units. MTEXT goes
 * through MTextParser, which splits the string into tokens that each index a property set in
 * m_props, and parse must run before either consumer reads tokens. layoutMText measures each
 * token, breaks paragraphs into lines, stacks the lines into one or more columns and places them
 * by the attachment point, while mtextLines only flattens the tokens into plain strings.
 */
#include "drawingkit/render/TextLayout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "drawingkit/core/OdDrawingText.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "platform/utf8.h"

namespace render {
namespace {

// Font units are scaled to drawing units by height / kCap, so a glyph one capital height tall
// comes out exactly as tall as the text height.
constexpr double kCap = StrokeFont::kCapHeight;

// Reads one escape or %% code at s[i] into c; returns the bytes it takes, 0 when s[i]
// starts none. Codes that only toggle a decoration set `toggle` (1 underline, 2 overline).
size_t readCode(std::string_view s, size_t i, char32_t& c, uint8_t& toggle) {
  // Cleared first so that any return path which is not a toggle leaves callers seeing 0.
  toggle = 0;
  // A %% code needs a third byte: "%%d" gives the degree sign and takes 3 bytes, and the letter
  // test ignores case.
  if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '%') {
    const char k = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
    switch (k) {
      case 'd': c = U'\u00B0'; return 3;
      case 'p': c = U'\u00B1'; return 3;
      case 'c': c = U'\u2205'; return 3;
      case '%': c = U'%'; return 3;
      case 'u': toggle = 1; return 3;
      case 'o': toggle = 2; return 3;
      case 'k': toggle = 4; return 3;
      default: break;
    }
    // Up to three decimal digits follow the %%: "%%176" gives code 176 and takes 5 bytes, while
    // "%%1762" stops after 176 and leaves the '2' as plain text.
    if (std::isdigit(static_cast<unsigned char>(k))) {
      size_t j = i + 2;
      char32_t code = 0;
      while (j < s.size() && j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j])))
        code = code * 10 + static_cast<char32_t>(s[j++] - '0');
      c = code;
      return j - i;
    }
    return 0;
  }
  // "\U+XXXX" takes 7 bytes and "\M+nXXXX" takes 8. When the hex digits do not read, 0 is returned
  // and the backslash is treated as plain text.
  if (s[i] == '\\' && i + 2 < s.size() && s[i + 2] == '+') {
    const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 1])));
    if (k == 'U') {
      const long v = odHex4(s, i + 3);
      if (v < 0) return 0;
      c = static_cast<char32_t>(v);
      return 7;
    }
    // The digit after "\M+" must be 1 to 5; it is passed along with the four hex digits to
    // odMultiByteCharacter.
    if (k == 'M' && i + 8 <= s.size() && s[i + 3] >= '1' && s[i + 3] <= '5') {
      const long v = odHex4(s, i + 4);
      if (v < 0) return 0;
      c = odMultiByteCharacter(s[i + 3] - '0', v);
      return 8;
    }
  }
  return 0;
}

// Appends the next UTF-8 character of s at i to out; returns its byte count.
size_t readUtf8(std::string_view s, size_t i, std::u32string& out) {
  // At most four bytes are handed to the decoder, so it never reads past the end of s.
  const std::u32string one = decodeUtf8(s.substr(i, std::min<size_t>(4, s.size() - i)));
  const unsigned char lead = static_cast<unsigned char>(s[i]);
  // The length is read from the lead byte: 0xE2 gives 3 bytes and 0xF0 gives 4. A stray
  // continuation byte counts as 1.
  size_t len = lead < 0x80             ? 1
               : (lead & 0xE0) == 0xC0 ? 2
               : (lead & 0xF0) == 0xE0 ? 3
               : (lead & 0xF8) == 0xF0 ? 4
                                       : 1;
  // A byte that does not decode, or decodes to U+FFFD, advances by one byte only, so the next byte
  // gets its own chance to start a character.
  if (one.empty() || one[0] == U'\uFFFD') len = 1;
  out.push_back(one.empty() ? U'\uFFFD' : one[0]);
  return std::min(len, s.size() - i);
}

// The glyph's pen advance and ink extent in font units; blanks have no glyph.
struct Measured {
  const Glyph* glyph = nullptr;
  double advance = 0;
};

// Spaces, no-break spaces and characters that no font in the chain has all advance by the chain's
// space width and draw nothing.
Measured measure(const FontChain& chain, char32_t c) {
  if (c == U' ' || c == U'\u00A0') return {nullptr, chain.spaceAdvance()};
  const ChainGlyph g = chain.glyph(c);
  if (!g.glyph) return {nullptr, chain.spaceAdvance()};  // nothing has it: a gap
  return {g.glyph, g.glyph->advance};
}

}  // namespace

// out.flags holds one entry per decoded character. Toggle codes add no character, so "%%uab%%u"
// gives text "ab" with both flags set to 1.
DecodedText decodeText(std::string_view raw) {
  DecodedText out;
  uint8_t flags = 0;
  for (size_t i = 0; i < raw.size();) {
    char32_t c = 0;
    uint8_t toggle = 0;
    if (const size_t n = readCode(raw, i, c, toggle)) {
      i += n;
      if (toggle) {
        // XOR lets the same code switch a decoration on and then off again.
        flags ^= toggle;
        continue;
      }
      out.text.push_back(c);
    } else {
      i += readUtf8(raw, i, out.text);
    }
    // Records the decoration state in force when this character was read.
    out.flags.push_back(flags);
  }
  return out;
}

// Works in font units from x = 0 and appends to out, adding glyphs and any underline, overline or
// strike-through segments for this line only.
double layoutTextLine(const DecodedText& text, const FontChain& chain, TextLayout& out) {
  double x = 0, ink = 0;
  const size_t first = out.lines.size();
  for (size_t i = 0; i < text.text.size(); ++i) {
    const Measured m = measure(chain, text.text[i]);
    // Missing flags count as undecorated, so text with a short flags array still lays out.
    const uint8_t f = i < text.flags.size() ? text.flags[i] : 0;
    // Decorations sit at fixed fractions of the capital height: underline 0.2 below the baseline,
    // overline 1.2 above it, strike-through at 0.5. Each spans the character's advance.
    if (f & 1) out.lines.push_back({{x, -0.2 * kCap}, {x + m.advance, -0.2 * kCap}, {}});
    if (f & 2) out.lines.push_back({{x, 1.2 * kCap}, {x + m.advance, 1.2 * kCap}, {}});
    if (f & 4) out.lines.push_back({{x, 0.5 * kCap}, {x + m.advance, 0.5 * kCap}, {}});
    if (m.glyph) {
      PlacedGlyph p;
      p.glyph = m.glyph;
      p.x = x;
      out.glyphs.push_back(p);
      // Blank glyphs with no points leave ink unchanged, so trailing spaces do not widen the
      // measured line.
      if (!m.glyph->points.empty()) ink = std::max(ink, x + m.glyph->width);
    }
    x += m.advance;
  }
  // Decorations merge into one segment per run.
  std::vector<TextSegment> merged;
  // Only segments added by this call are merged; anything already in out.lines is left alone. Two
  // underlined characters of advance 10 give [0,10] and [10,20], which join into [0,20].
  for (size_t i = first; i < out.lines.size(); ++i) {
    const TextSegment& s = out.lines[i];
    bool joined = false;
    for (TextSegment& m : merged)
      if (m.b.y == s.a.y && std::fabs(m.b.x - s.a.x) < 1e-9) {
        m.b = s.b;
        joined = true;
        break;
      }
    if (!joined) merged.push_back(s);
  }
  out.lines.resize(first);
  out.lines.insert(out.lines.end(), merged.begin(), merged.end());
  // Returns the right edge of the ink, or the total advance when nothing inked was drawn, for
  // example a line made only of spaces.
  return ink > 0 ? ink : x;
}

// ---- MTEXT ----
namespace {

// One set of character properties. parse copies the current set each time a formatting code
// changes it and a token then uses it.
struct MProps {
  const FontChain* chain = nullptr;
  double height = 1;
  double widthFactor = 1;
  double oblique = 0;
  double tracking = 1;
  TextColour colour;
  uint8_t deco = 0;  // 1 underline, 2 overline, 4 strike-through
  int valign = 0;    // \A: 0 bottom, 1 centre, 2 top
  std::string font;  // the font named by \f or \F, with its weight and slant
  bool bold = false, italic = false;
};

// One laid-out unit of MTEXT: a character, a blank, a tab, a paragraph break, or a stack that has
// upper and lower text.
struct MToken {
  enum Kind : uint8_t { Char, Space, NbSpace, Tab, Para, Stack };
  Kind kind = Char;
  char32_t c = 0;
  // Index into MTextParser::m_props; tokens with the same formatting share one index.
  uint32_t props = 0;
  char align = 0;  // Para: the alignment of the paragraph that follows (l, c, r, j)
  std::u32string up, down;
  char stackType = '/';
};

// Reads a leading decimal, skipping spaces and a '+', which from_chars does not accept: " +2.5"
// gives 2.5. Text that does not read, or a non-finite value, gives fallback.
double number(std::string_view v, double fallback) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  double d = fallback;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
  if (r.ec != std::errc() || !std::isfinite(d)) return fallback;
  return d;
}

// Splits an MTEXT string into tokens in one pass, keeping a stack of property sets for braces.
class MTextParser {
 public:
  MTextParser(std::string_view raw, const MProps& initial, const OdDbDatabase* db,
              const OdDbTextStyleTableRecord* style)
      : m_s(raw), m_db(db), m_style(style) {
    m_props.push_back(initial);
  }

  std::vector<MToken> tokens;
  // Entry 0 is the initial properties. Later entries are snapshots made as the formatting changes.
  std::vector<MProps> m_props;
  char firstAlign = 0;

  // Formatting codes only change cur and set changed. Nothing is stored until the next token is
  // pushed.
  void parse() {
    std::vector<MProps> stack;
    MProps cur = m_props[0];
    bool changed = false;
    // A snapshot is appended only when something changed since the last one, so a run of
    // characters in one style shares one index.
    auto use = [&]() -> uint32_t {
      if (changed) {
        m_props.push_back(cur);
        changed = false;
      }
      return static_cast<uint32_t>(m_props.size() - 1);
    };
    auto push = [&](MToken::Kind k, char32_t c = 0) {
      MToken t;
      t.kind = k;
      t.c = c;
      t.props = use();
      tokens.push_back(std::move(t));
    };
    const size_t n = m_s.size();
    for (size_t i = 0; i < n;) {
      const char ch = m_s[i];
      char32_t code = 0;
      uint8_t toggle = 0;
      if (const size_t len = readCode(m_s, i, code, toggle)) {
        i += len;
        if (toggle) {
          cur.deco ^= toggle;
          changed = true;
        } else {
          push(MToken::Char, code);
        }
        continue;
      }
      if (ch == '{') {
        // '{' saves the current properties and the matching '}' brings them back. Past 64 levels
        // the save is skipped.
        if (stack.size() < 64) stack.push_back(cur);
        ++i;
        continue;
      }
      // A '}' with nothing saved is ignored. After a restore, the next token gets a fresh
      // snapshot.
      if (ch == '}') {
        if (!stack.empty()) {
          cur = stack.back();
          stack.pop_back();
          changed = true;
        }
        ++i;
        continue;
      }
      // "^I" is a tab, "^J" and "^M" break the paragraph, and "^ " is a literal caret. Any other
      // caret falls through as a plain character.
      if (ch == '^' && i + 1 < n) {
        const char k = m_s[i + 1];
        if (k == 'I') {
          push(MToken::Tab);
          i += 2;
          continue;
        }
        if (k == 'J' || k == 'M') {
          push(MToken::Para);
          i += 2;
          continue;
        }
        if (k == ' ') {
          push(MToken::Char, U'^');
          i += 2;
          continue;
        }
      }
      if (ch == ' ') {
        push(MToken::Space);
        ++i;
        continue;
      }
      if (ch == '\t') {
        push(MToken::Tab);
        ++i;
        continue;
      }
      if (ch == '\n') {
        push(MToken::Para);
        ++i;
        continue;
      }
      if (ch == '\r') {
        ++i;
        continue;
      }
      // Anything that is not a backslash code, including a backslash at the very end, is read as
      // one UTF-8 character.
      if (ch != '\\' || i + 1 >= n) {
        std::u32string one;
        i += readUtf8(m_s, i, one);
        push(MToken::Char, one[0]);
        continue;
      }
      const char k = m_s[i + 1];
      i += 2;
      // Reads a code's argument up to the next ';' or the end of the string, and moves i past the
      // ';'.
      auto value = [&]() {
        const size_t end = std::min(m_s.find(';', i), n);
        std::string_view v = m_s.substr(i, end - i);
        i = end < n ? end + 1 : n;
        return v;
      };
      switch (k) {
        case 'P':
        case 'N':
        case 'X': push(MToken::Para); break;
        case '~': push(MToken::NbSpace); break;
        case '\\':
        case '{':
        case '}': push(MToken::Char, static_cast<char32_t>(k)); break;
        case 'L':
          cur.deco |= 1;
          changed = true;
          break;
        case 'l':
          cur.deco &= ~1;
          changed = true;
          break;
        case 'O':
          cur.deco |= 2;
          changed = true;
          break;
        case 'o':
          cur.deco &= ~2;
          changed = true;
          break;
        case 'K':
          cur.deco |= 4;
          changed = true;
          break;
        case 'k':
          cur.deco &= ~4;
          changed = true;
          break;
        case 'H': {
          std::string_view v = value();
          // A trailing 'x' makes the height relative: "\H2x;" doubles the current height. Values
          // outside (0, 1e6) leave the height unchanged.
          const bool relative = !v.empty() && (v.back() == 'x' || v.back() == 'X');
          if (relative) v.remove_suffix(1);
          const double h = number(v, 0);
          if (h > 0 && h < 1e6) cur.height = relative ? cur.height * h : h;
          changed = true;
          break;
        }
        case 'W': {
          std::string_view v = value();
          if (!v.empty() && (v.back() == 'x' || v.back() == 'X')) v.remove_suffix(1);
          const double w = number(v, 0);
          if (w > 0.01 && w < 100) cur.widthFactor = w;
          changed = true;
          break;
        }
        case 'Q': {
          const double q = number(value(), 0);
          // The slant is given in degrees, clamped to ±85 and stored in radians: "\Q15;" gives
          // about 0.262.
          cur.oblique = std::clamp(q, -85.0, 85.0) * kPi / 180;
          changed = true;
          break;
        }
        case 'T': {
          std::string_view v = value();
          if (!v.empty() && (v.back() == 'x' || v.back() == 'X')) v.remove_suffix(1);
          const double t = number(v, 1);
          // Tracking outside 0.75 to 4 is ignored. Text that does not read yields 1.
          if (t >= 0.75 && t <= 4) cur.tracking = t;
          changed = true;
          break;
        }
        case 'C': {
          const double c = number(value(), -1);
          if (c >= 0 && c <= 256) cur.colour = TextColour{static_cast<int16_t>(c), -1};
          changed = true;
          break;
        }
        case 'c': {
          const double c = number(value(), -1);
          if (c >= 0 && c <= 0xFFFFFF) cur.colour = TextColour{-1, static_cast<int32_t>(c)};
          changed = true;
          break;
        }
        case 'A': {
          const double a = number(value(), 0);
          // "\A1;" centres smaller characters vertically in their line. The value is truncated and
          // then clamped to 0 to 2.
          cur.valign = std::clamp(static_cast<int>(a), 0, 2);
          changed = true;
          break;
        }
        case 'f':
        case 'F': {
          const std::string_view v = value();
          // The name runs up to the first '|', and later "|b1" and "|i1" flags set bold and
          // italic: "\fArial|b1|i0;" asks for bold, upright Arial.
          const size_t bar = v.find('|');
          std::string name(v.substr(0, bar));
          bool bold = false, italic = false;
          for (size_t at = bar; at != std::string_view::npos && at + 2 < v.size();
               at = v.find('|', at + 1)) {
            if (v[at + 1] == 'b') bold = v[at + 2] == '1';
            if (v[at + 1] == 'i') italic = v[at + 2] == '1';
          }
          // Without a database, as in mtextLines, the font name is read but the font chain stays
          // as it was.
          if (!name.empty() && m_db) {
            cur.chain = &FontRegistry::instance().chainForName(
                *m_db, name, m_style ? std::string_view(m_style->bigFontFile) : std::string_view(),
                bold, italic);
          }
          changed = true;
          break;
        }
        case 'p': {  // paragraph properties: only the alignment (q) changes the look
          const std::string_view v = value();
          for (size_t at = 0; at + 1 < v.size(); ++at)
            if (v[at] == 'q' && (at == 0 || v[at - 1] == ',' || v[at - 1] == 'x')) {
              const char a = v[at + 1];
              if (a == 'l' || a == 'c' || a == 'r' || a == 'j' || a == 'd') {
                // The alignment is stored only before any token, in firstAlign, or on a paragraph
                // break that has no alignment yet. It applies to the paragraph that follows.
                if (tokens.empty() || (tokens.back().kind == MToken::Para && !tokens.back().align))
                  (tokens.empty() ? firstAlign : tokens.back().align) = a == 'd' ? 'l' : a;
              }
            }
          break;
        }
        // The properties are captured before the text is read: "\S1/2;" gives up "1", down "2" and
        // type '/'. Only the first '^', '/' or '#' splits; later ones become text.
        case 'S': {  // a stack up to ';': upper, then '^', '/' or '#', then lower
          MToken t;
          t.kind = MToken::Stack;
          t.props = use();
          bool lower = false;
          while (i < n && m_s[i] != ';') {
            char c = m_s[i];
            // A backslash makes the next character literal, so "\S1\/2;" keeps "1/2" as the upper
            // text.
            if (c == '\\' && i + 1 < n) {
              c = m_s[++i];
            } else if (!lower && (c == '^' || c == '/' || c == '#')) {
              t.stackType = c;
              lower = true;
              ++i;
              continue;
            }
            std::u32string one;
            i += readUtf8(m_s, i, one);
            (lower ? t.down : t.up) += one;
          }
          // Steps over the closing ';' when there is one.
          if (i < n) ++i;
          // "^" with an empty side is a superscript or subscript.
          tokens.push_back(std::move(t));
          break;
        }
        default: break;  // unknown codes draw nothing
      }
    }
  }

 private:
  std::string_view m_s;
  const OdDbDatabase* m_db;
  const OdDbTextStyleTableRecord* m_style;
};

struct LineItem {
  size_t token;
  double x = 0, width = 0;
};

}  // namespace

// Flattens MTEXT into one plain string per paragraph. Blanks and tabs become spaces, and every
// stack is written as upper/lower whatever its type.
std::vector<std::string> mtextLines(std::string_view raw) {
  // No database or style is passed, so font codes change nothing here.
  MTextParser parser(raw, MProps{}, nullptr, nullptr);
  parser.parse();
  std::vector<std::string> lines(1);
  for (const MToken& t : parser.tokens) {
    switch (t.kind) {
      case MToken::Char: appendUtf8OrReplacement(lines.back(), t.c); break;
      case MToken::Space:
      case MToken::NbSpace:
      case MToken::Tab: lines.back() += ' '; break;
      case MToken::Para: lines.emplace_back(); break;
      // Upper and lower text are joined with '/' even for '^' and '#' stacks.
      case MToken::Stack:
        for (char32_t c : t.up) appendUtf8OrReplacement(lines.back(), c);
        lines.back() += '/';
        for (char32_t c : t.down) appendUtf8OrReplacement(lines.back(), c);
        break;
    }
  }
  return lines;
}

// Builds on the parser's tokens. All widths and positions here are in drawing units.
void layoutMText(std::string_view raw, const MTextParams& params, const OdDbDatabase& db,
                 const OdDbTextStyleTableRecord* style, TextLayout& out) {
  MProps initial;
  initial.chain = &FontRegistry::instance().chainFor(db, style);
  initial.height = params.height;
  initial.widthFactor = params.widthFactor;
  initial.oblique = params.oblique;
  MTextParser parser(raw, initial, &db, style);
  parser.parse();
  const std::vector<MToken>& tokens = parser.tokens;
  const std::vector<MProps>& props = parser.m_props;

  // Widths of the tokens in drawing units.
  auto scaleX = [&](const MProps& p) { return p.height / kCap * p.widthFactor; };
  // Stack text is scaled to its reduced size and is not tracked.
  auto runWidth = [&](const std::u32string& s, const MProps& p, double size) {
    double w = 0;
    for (char32_t c : s) w += measure(*p.chain, c).advance;
    return w * size / kCap * p.widthFactor;
  };
  std::vector<double> width(tokens.size(), 0);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const MToken& t = tokens[i];
    const MProps& p = props[t.props];
    switch (t.kind) {
      // A character's width is advance × height / kCap × width factor × tracking. An advance of
      // kCap at height 2.5, width factor 1 and tracking 1 gives 2.5.
      case MToken::Char: width[i] = measure(*p.chain, t.c).advance * scaleX(p) * p.tracking; break;
      case MToken::Space:
      case MToken::NbSpace: width[i] = p.chain->spaceAdvance() * scaleX(p) * p.tracking; break;
      case MToken::Tab: width[i] = 0; break;  // to the next stop, when laid out
      case MToken::Para: break;
      case MToken::Stack: {
        const double size = 0.7;
        const double wu = runWidth(t.up, p, p.height * size),
                     wd = runWidth(t.down, p, p.height * size);
        // Stacks are drawn at 0.7 of the height. '#' puts its parts side by side, so their widths
        // add, while '/' and '^' take the wider part. Either way 0.1 × height of padding is added.
        width[i] = (t.stackType == '#' ? wu + wd : std::max(wu, wd)) + 0.1 * p.height;
        break;
      }
    }
  }

  // Lines: paragraphs broken at blanks (or between wide characters) where they pass the
  // width.
  struct Line {
    std::vector<LineItem> items;
    double width = 0, height = 0;
    double ink = 0;  // right end of the last glyph's ink: what alignment sees
    char align = 0;
  };
  std::vector<Line> lines(1);
  lines[0].align = parser.firstAlign;
  // With columns, text wraps at the column width, otherwise at the block width.
  const double wrap =
      params.columnType > 0 && params.columnWidth > 0 ? params.columnWidth : params.width;
  // The 0.1% slack keeps text that exactly fills the width from wrapping through rounding. A limit
  // of 0 means no wrapping.
  const double limit = wrap > 0 && std::isfinite(wrap) ? wrap * 1.001 : 0;
  auto isBreakable = [&](size_t i) {
    return tokens[i].kind == MToken::Space || tokens[i].kind == MToken::Tab;
  };
  size_t i = 0;
  while (i < tokens.size()) {
    const MToken& t = tokens[i];
    if (t.kind == MToken::Para) {
      Line next;
      next.align = t.align ? t.align : lines.back().align;
      lines.push_back(std::move(next));
      ++i;
      continue;
    }
    // A word: a run of non-blank tokens, or one wide character.
    size_t j = i;
    double w = 0;
    if (isBreakable(i)) {
      w = width[i];
      j = i + 1;
    } else {
      // A wide character stands alone as a word, so lines may break on either side of it.
      // Paragraph breaks and blanks end a word.
      while (j < tokens.size() && tokens[j].kind != MToken::Para && !isBreakable(j)) {
        // Stops before a wide character unless it is the first one in the word.
        if (j > i && tokens[j].kind == MToken::Char && isWideCharacter(tokens[j].c)) break;
        w += width[j];
        ++j;
        if (tokens[j - 1].kind == MToken::Char && isWideCharacter(tokens[j - 1].c)) break;
      }
    }
    Line* line = &lines.back();
    if (tokens[i].kind == MToken::Tab) {
      // Tab stops fall every 4 × text height: at height 2.5 the stop is 10, so a tab at width 13
      // grows to 7 and ends at 20.
      const double stop = 4 * params.height;
      w = stop * (std::floor(line->width / stop + 1e-9) + 1) - line->width;
    }
    // Only a non-blank word starts a new line, and never on an empty line, so a word wider than
    // the limit still gets placed.
    if (limit > 0 && !line->items.empty() && line->width + w > limit && !isBreakable(i)) {
      // Blanks at the end of the broken line do not count.
      while (!line->items.empty() && isBreakable(line->items.back().token)) {
        // (the ink ends before the blanks)
        line->width = line->items.back().x;
        line->items.pop_back();
      }
      Line next;
      next.align = line->align;
      lines.push_back(std::move(next));
      line = &lines.back();
    }
    // Only spaces are dropped here, and only when wrapping is on and this is not the first line; a
    // tab at the start of a line is kept.
    if (isBreakable(i) && line->items.empty() && lines.size() > 1 && limit > 0 &&
        tokens[i].kind == MToken::Space) {
      i = j;  // a blank that starts a wrapped line is dropped
      continue;
    }
    for (size_t k = i; k < j; ++k) {
      LineItem item{k, line->width, tokens[k].kind == MToken::Tab ? w : width[k]};
      line->items.push_back(item);
      const MToken& tk = tokens[k];
      if (tk.kind == MToken::Char) {
        const Measured m = measure(*props[tk.props].chain, tk.c);
        // The ink end is set only by glyphs that have points, so a blank or a missing glyph does
        // not move it.
        if (m.glyph && !m.glyph->points.empty())
          line->ink = line->width + m.glyph->width * scaleX(props[tk.props]);
      } else if (tk.kind == MToken::Stack) {
        line->ink = line->width + item.width;
      }
      line->width += item.width;
      // The line height is the tallest height used on it. An empty line gets the text height
      // further on.
      line->height = std::max(line->height, props[tokens[k].props].height);
    }
    i = j;
  }

  // Vertical placement: the first baseline one capital height below the top, the next
  // ones 5/3 of the line's height times the spacing factor apart.
  const double factor = params.lineSpacingFactor > 0 && std::isfinite(params.lineSpacingFactor)
                            ? params.lineSpacingFactor
                            : 1.0;
  // With columns, a line that would pass its column's height starts the next column.
  const bool columns = params.columnType > 0 && params.columnWidth > 0;
  auto columnLimit = [&](size_t c) {
    if (c < params.columnHeights.size() && params.columnHeights[c] > 0)
      return params.columnHeights[c];
    return params.columnHeight > 0 ? params.columnHeight : 1e300;
  };
  std::vector<double> baseline(lines.size());
  std::vector<size_t> column(lines.size(), 0);
  double y = 0, total = 0;
  size_t c = 0;
  double blockWidth = params.width > 0 ? params.width : 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    Line& line = lines[l];
    // Empty lines, such as blank paragraphs, keep the text height so they still take vertical
    // space.
    if (line.height <= 0) line.height = params.height;
    // The first line, and the first line after a column break, puts its baseline one line height
    // below the top.
    const bool first = l == 0 || column[l - 1] != c || y == 0;
    // "At least" spacing grows with the line's tallest characters; "exactly" keeps the
    // spacing of the text's own height.
    const double spacingHeight = params.exactSpacing ? params.height : line.height;
    // Later baselines step by 5/3 × height × factor: at height 2.5 and factor 1 the baselines fall
    // at -2.5 and then at about -6.67.
    double next = y - (first ? line.height : 5.0 / 3.0 * spacingHeight * factor);
    const bool lastColumn =
        params.columnCount > 0 && c + 1 >= static_cast<size_t>(params.columnCount);
    // The test adds 0.3 × line height below the baseline. The last column never breaks, so text
    // overflows there instead.
    if (columns && !first && -next + 0.3 * line.height > columnLimit(c) && !lastColumn) {
      ++c;
      next = -line.height;
    }
    y = next;
    baseline[l] = y;
    column[l] = c;
    total = std::max(total, -y);
    // Without columns, the block is as wide as the widest line's ink, but never narrower than the
    // given width.
    blockWidth = std::max(blockWidth, columns ? params.columnWidth : line.ink);
  }
  if (columns) {
    const size_t count = std::max<size_t>(c + 1, params.columnCount > 0 ? params.columnCount : 0);
    // Three columns 10 wide with a gutter of 2 give a block 3 × 10 + 2 × 2 = 34 wide. A negative
    // gutter counts as 0.
    blockWidth = count * params.columnWidth + (count - 1) * std::max(0.0, params.columnGutter);
    if (params.columnHeight > 0) total = std::max(total, params.columnHeight);
  }
  // Attachment values 1 to 9 read row-major, top-left to bottom-right, and anything else counts as
  // 1. Attachment 5 gives column 1 and row 1, so the frame is centred on the insertion point both
  // ways.
  const int attachment = params.attachment >= 1 && params.attachment <= 9 ? params.attachment : 1;
  const int col = (attachment - 1) % 3, row = (attachment - 1) / 3;
  const double dy = row == 0 ? 0 : row == 1 ? total / 2 : total;
  // The block's left edge is shifted by none, half or all of its width for left, centre or right
  // attachment.
  const double boxLeft = col == 0 ? 0 : col == 1 ? -blockWidth / 2 : -blockWidth;
  out.frame = Box2{};
  out.frame.add(Vec2{boxLeft, dy});
  out.frame.add(Vec2{boxLeft + blockWidth, dy - total});
  // Each line's box: its column, or the whole block.
  const double lineBoxWidth = columns ? params.columnWidth : blockWidth;
  // Each column is offset by a column width plus the gutter.
  auto lineLeft = [&](size_t l) {
    return boxLeft +
           (columns ? column[l] * (params.columnWidth + std::max(0.0, params.columnGutter)) : 0);
  };

  // Draws a stack's text at the reduced size, starting at x0 on baseline y0.
  auto place = [&](const std::u32string& s, const MProps& p, double size, double x0, double y0) {
    double x = x0;
    const double sx = size / kCap * p.widthFactor;
    for (char32_t c : s) {
      const Measured m = measure(*p.chain, c);
      if (m.glyph)
        out.glyphs.push_back({m.glyph, x, y0, sx, size / kCap, std::tan(p.oblique), p.colour});
      x += m.advance * sx;
    }
  };
  for (size_t l = 0; l < lines.size(); ++l) {
    const Line& line = lines[l];
    // A line without its own alignment follows the attachment's column: left, centre or right. 'j'
    // is laid out like left.
    const char align = line.align ? line.align : "lcr"[col];
    double x0 = lineLeft(l);
    // Centring and right alignment use the ink end, so trailing blanks and padding do not push the
    // text off.
    if (align == 'c')
      x0 += (lineBoxWidth - line.ink) / 2;
    else if (align == 'r')
      x0 += lineBoxWidth - line.ink;
    const double by = baseline[l] + dy;
    for (const LineItem& item : line.items) {
      const MToken& t = tokens[item.token];
      const MProps& p = props[t.props];
      const double x = x0 + item.x;
      double yy = by;
      // Characters smaller than the line are raised to its middle or to its top, according to
      // their \A value.
      if (p.valign == 1)
        yy += (line.height - p.height) / 2;
      else if (p.valign == 2)
        yy += line.height - p.height;
      if (t.kind == MToken::Char) {
        const Measured m = measure(*p.chain, t.c);
        if (m.glyph)
          out.glyphs.push_back(
              {m.glyph, x, yy, scaleX(p), p.height / kCap, std::tan(p.oblique), p.colour});
      } else if (t.kind == MToken::Stack) {
        const double size = 0.7 * p.height;
        const double wu = runWidth(t.up, p, size), wd = runWidth(t.down, p, size);
        const double inner = item.width - 0.1 * p.height;
        const double gap = 0.05 * p.height;
        // '#' draws the upper part raised, the lower part after it, and a slanted stroke between
        // them.
        if (t.stackType == '#') {
          place(t.up, p, size, x + gap, yy + 0.45 * p.height);
          place(t.down, p, size, x + gap + wu, yy - 0.05 * p.height);
          out.lines.push_back({{x + gap + wu - 0.1 * p.height, yy - 0.1 * p.height},
                               {x + gap + wu + 0.1 * p.height, yy + 1.0 * p.height},
                               p.colour});
        } else {
          // '/' centres both parts over a bar at 0.45 × height. '^' left-aligns them and draws no
          // bar.
          const bool centred = t.stackType == '/';
          place(t.up, p, size, x + gap + (centred ? (inner - wu) / 2 : 0), yy + 0.55 * p.height);
          place(t.down, p, size, x + gap + (centred ? (inner - wd) / 2 : 0), yy - 0.35 * p.height);
          if (centred)
            out.lines.push_back({{x + gap, yy + 0.45 * p.height},
                                 {x + gap + inner, yy + 0.45 * p.height},
                                 p.colour});
        }
      }
      // Decorations cover blanks but not tabs, so a tab leaves a gap in an underline.
      if (p.deco && t.kind != MToken::Tab) {
        const double x1 = x + item.width;
        if (p.deco & 1)
          out.lines.push_back({{x, yy - 0.2 * p.height}, {x1, yy - 0.2 * p.height}, p.colour});
        if (p.deco & 2)
          out.lines.push_back({{x, yy + 1.2 * p.height}, {x1, yy + 1.2 * p.height}, p.colour});
        if (p.deco & 4)
          out.lines.push_back({{x, yy + 0.5 * p.height}, {x1, yy + 0.5 * p.height}, p.colour});
      }
    }
  }
  // Decorations of neighbouring characters merge into one segment.
  std::vector<TextSegment> merged;
  for (const TextSegment& s : out.lines) {
    bool joined = false;
    // Only the last three merged segments are checked, which is enough to catch the underline,
    // overline and strike-through of the previous item.
    for (size_t k = merged.size(); k-- > 0 && merged.size() - k <= 3;) {
      TextSegment& m = merged[k];
      // Segments join only when both are horizontal, share a y, touch end to start and have the
      // same colour.
      if (m.a.y == m.b.y && s.a.y == s.b.y && s.a.y == m.b.y && std::fabs(m.b.x - s.a.x) < 1e-9 &&
          m.colour.index == s.colour.index && m.colour.bgr == s.colour.bgr) {
        m.b = s.b;
        joined = true;
        break;
      }
    }
    if (!joined) merged.push_back(s);
  }
  out.lines.swap(merged);
}

}  // namespace render
