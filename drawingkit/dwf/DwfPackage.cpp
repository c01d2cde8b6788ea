/*
 * Opens a zip archive held in memory through libzip and reads its entries under a byte budget that
 * the caller shares across reads. Entries are found by exact name, then with the slashes swapped,
 * then by an index of folded names built once when the archive is opened. The manifest and page
 * descriptors are parsed with expat through one start-element callback. The callback receives
 * local names with any namespace prefix removed, plus an attribute map, and fills plain section,
 * resource and page structures. End tags are ignored, so nesting is tracked only by the manifest's
 * inSection flag.
 */
#include "drawingkit/dwf/DwfPackage.h"

#include <expat.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "drawingkit/core/OdError.h"

namespace dwf {

namespace {

[[noreturn]] void badPackage(const std::string& what) {
  throw OdError(eBadPackage, OdString::fromUtf8("DWF package: " + what));
}

// For example, "dwf:Section" gives "Section"; a name without a colon is returned whole.
std::string localName(const char* qualified) {
  const char* colon = std::strrchr(qualified, ':');
  return colon ? colon + 1 : qualified;
}

using Attrs = std::map<std::string, std::string>;
using StartFn = std::function<void(const std::string&, const Attrs&)>;

struct XmlContext {
  const StartFn* start;
  int depth = 0;
};

void onStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* ctx = static_cast<XmlContext*>(user);
  Attrs attrs;
  // Expat passes attributes as a null-ended name/value array. Keys are stored by local name, so a
  // later attribute with the same local name replaces an earlier one.
  for (int i = 0; atts[i] && atts[i + 1]; i += 2) attrs[localName(atts[i])] = atts[i + 1];
  (*ctx->start)(localName(name), attrs);
}
void onEnd(void*, const XML_Char*) {}

void parseXml(const std::vector<uint8_t>& xml, const StartFn& start, const char* what) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) throw OdError(eOutOfMemory);
  XmlContext ctx{&start};
  XML_SetUserData(parser, &ctx);
  XML_SetElementHandler(parser, onStart, onEnd);
  // The whole document is given in one call with isFinal set. Its length is clamped to what
  // XML_Parse's int length can hold.
  const bool ok =
      XML_Parse(parser, reinterpret_cast<const char*>(xml.data()),
                static_cast<int>(std::min<size_t>(xml.size(), 0x7FFFFFFF)), 1) == XML_STATUS_OK;
  // The parser is freed before the error is thrown, so a failed parse does not leak it.
  XML_ParserFree(parser);
  if (!ok) badPackage(std::string(what) + " is not XML");
}

std::string attr(const Attrs& a, const char* key) {
  auto it = a.find(key);
  return it == a.end() ? std::string() : it->second;
}

// Fails when no digits are read or the value is infinite or NaN. Trailing text is accepted, so
// "210mm" gives 210.
bool parseDouble(const std::string& s, double& v) {
  const char* b = s.c_str();
  char* e = nullptr;
  v = std::strtod(b, &e);
  return e != b && std::isfinite(v);
}

}  // namespace

// A type naming ePlot counts as 2D only when it does not also contain "Global".
bool PackageSection::is2d() const {
  return type.find("ePlot") != std::string::npos && type.find("Global") == std::string::npos;
}
bool PackageSection::is3d() const {
  return type.find("eModel") != std::string::npos && type.find("Global") == std::string::npos;
}

// Returns the first resource whose role is "descriptor", or null when there is none.
const PackageResource* PackageSection::descriptor() const {
  for (const auto& r : toc)
    if (r.role == "descriptor") return &r;
  return nullptr;
}

// strtod skips leading whitespace, so the numbers may be separated by spaces or newlines. A comma
// stops the parse and gives false, and any text after the sixteenth number is ignored.
bool parseTransform(const std::string& text, double out[16]) {
  const char* p = text.c_str();
  for (int i = 0; i < 16; ++i) {
    char* e = nullptr;
    out[i] = std::strtod(p, &e);
    if (e == p || !std::isfinite(out[i])) return false;
    p = e;
  }
  return true;
}

std::vector<PackageSection> parseManifest(const std::vector<uint8_t>& xml) {
  std::vector<PackageSection> sections;
  bool inSection = false;
  // A Resource element belongs to the latest Section. A Sections element clears the flag, so
  // resources that come before the next Section are dropped.
  StartFn start = [&](const std::string& name, const Attrs& a) {
    if (name == "Section") {
      PackageSection s;
      s.type = attr(a, "type");
      s.name = attr(a, "name");
      s.title = attr(a, "title");
      sections.push_back(std::move(s));
      inSection = true;
    } else if (name == "Resource" && inSection && !sections.empty()) {
      PackageResource r;
      r.role = attr(a, "role");
      r.mime = attr(a, "mime");
      r.href = attr(a, "href");
      sections.back().toc.push_back(std::move(r));
    } else if (name == "Sections") {
      inSection = false;
    }
  };
  parseXml(xml, start, "the manifest");
  return sections;
}

PageDescriptor parseDescriptor(const std::vector<uint8_t>& xml) {
  PageDescriptor page;
  StartFn start = [&](const std::string& name, const Attrs& a) {
    if (name == "Page") {
      page.name = attr(a, "name");
    } else if (name == "Paper" && !page.hasPaper) {
      double w, h;
      if (parseDouble(attr(a, "width"), w) && parseDouble(attr(a, "height"), h) && w > 0 && h > 0) {
        page.hasPaper = true;
        // Any unit other than "mm", including a missing one, is read as inches.
        page.paper.inches = attr(a, "units") != "mm";
        page.paper.width = w;
        page.paper.height = h;
      }
    } else if (name == "GraphicResource") {
      PackageResource r;
      r.role = attr(a, "role");
      r.mime = attr(a, "mime");
      r.href = attr(a, "href");
      r.hasTransform = parseTransform(attr(a, "transform"), r.transform);
      // Only W2D graphics are kept, in document order, which is the order their streams are drawn.
      if (r.mime == "application/x-w2d" || r.role == "2d streaming graphics")
        page.graphics.push_back(std::move(r));
    }
  };
  parseXml(xml, start, "a section descriptor");
  return page;
}

// An entry name with either slash as '/' and ASCII letters in lower case.
std::string foldedName(std::string name) {
  for (char& c : name)
    c = c == '\\' ? '/' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

struct Package::Impl {
  zip_t* archive = nullptr;
  // Entry indexes by folded name (the first entry of each), made once: looking names up
  // without regard to slashes and case must not scan the archive for every name.
  std::unordered_map<std::string, zip_int64_t> folded;
};

Package::Package(const uint8_t* data, size_t size) : m_impl(std::make_unique<Impl>()) {
  zip_error_t error;
  zip_error_init(&error);
  // A freep of 0 tells libzip not to free the caller's buffer, which must outlive the package.
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  if (!src) {
    zip_error_fini(&error);
    badPackage("cannot read the archive");
  }
  // On success the archive owns the source. On failure the source is still this code's to free.
  m_impl->archive = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!m_impl->archive) {
    zip_source_free(src);
    zip_error_fini(&error);
    badPackage("not a readable zip archive");
  }
  zip_error_fini(&error);
  const zip_int64_t n = zip_get_num_entries(m_impl->archive, 0);
  // try_emplace keeps the first entry for each folded name, so later entries that fold alike are
  // reached only by their exact name.
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(m_impl->archive, static_cast<zip_uint64_t>(i), 0))
      m_impl->folded.try_emplace(foldedName(name), i);
}

Package::~Package() {
  // zip_discard closes the archive without writing anything back.
  if (m_impl->archive) zip_discard(m_impl->archive);
}

long long Package::locate(const std::string& name) const {
  if (name.empty()) return -1;
  zip_int64_t i = zip_name_locate(m_impl->archive, name.c_str(), 0);
  if (i >= 0) return i;
  // Packages name entries with either kind of slash, and manifests with either.
  std::string other = name;
  // Every slash becomes the other kind, so a manifest's "a/b" can find an entry stored as "a\b"
  // and the reverse.
  for (char& c : other) c = c == '\\' ? '/' : c == '/' ? '\\' : c;
  i = zip_name_locate(m_impl->archive, other.c_str(), 0);
  if (i >= 0) return i;
  const auto it = m_impl->folded.find(foldedName(name));
  return it == m_impl->folded.end() ? -1 : it->second;
}

void Package::setPassword(const std::string& password) {
  // An empty password leaves libzip's default password unset.
  if (!password.empty()) zip_set_default_password(m_impl->archive, password.c_str());
}

bool Package::has(const std::string& name) const { return locate(name) >= 0; }

std::vector<uint8_t> Package::read(const std::string& name, size_t* budget) const {
  const long long index = locate(name);
  if (index < 0) badPackage("the entry \"" + name + "\" is missing");
  zip_file_t* f = zip_fopen_index(m_impl->archive, static_cast<zip_uint64_t>(index), 0);
  if (!f) badPackage("the entry \"" + name + "\" cannot be read");
  std::vector<uint8_t> out;
  // Entries are read in 64 KiB chunks on the stack.
  uint8_t chunk[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(f, chunk, sizeof chunk);
    if (n < 0) {
      zip_fclose(f);
      badPackage("the entry \"" + name + "\" is corrupt");
    }
    if (n == 0) break;
    // This compares against the budget left after the bytes already read from this entry. With a
    // budget of 100000 and 65536 bytes read, a second chunk of 65536 exceeds the 34464 left and
    // throws.
    if (budget && static_cast<size_t>(n) > *budget - std::min(*budget, out.size())) {
      zip_fclose(f);
      throw OdError(eDecompressionError, OdString::fromUtf8("DWF package: the entry \"" + name +
                                                            "\" expands past the limit"));
    }
    out.insert(out.end(), chunk, chunk + n);
  }
  zip_fclose(f);
  // The budget is charged only once the entry has been read whole.
  if (budget) *budget -= std::min(*budget, out.size());
  return out;
}

}  // namespace dwf
