// Text from drawings through the kit's code-page conversions: any bytes under any code-page
// id convert without reading out of bounds; in the system code page any bytes come back
// unchanged from the wide text (under id 0 when they hold no escape), whatever the
// locale; and text survives a round trip through UTF-8.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drawingkit/core/OdString.h"

// The system code page must not depend on the locale: run under a locale that is not UTF-8.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto cp = static_cast<OdCodePageId>(data[0] % (CP_THREAD_ANSI + 1));
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::wstring wide = odNarrowToWide(text, cp);
  const std::string narrow = odWideToNarrow(wide, cp);
  const std::wstring back = odNarrowToWide(narrow, cp);
  const bool system = cp == CP_UNDEFINED || cp == CP_THREAD_ANSI;
  if (system && text.find('\\') == std::string_view::npos && (back != wide || narrow != text))
    std::abort();
  if (cp == CP_THREAD_ANSI && narrow != text) std::abort();

  const std::wstring fromUtf8 = odUtf8ToWide(text);
  if (odUtf8ToWide(odWideToUtf8(fromUtf8)) != fromUtf8) std::abort();

  OdString s = OdString::fromNarrow(text, cp);
  if (s.getLength() != static_cast<int>(wide.size())) std::abort();
  return 0;
}
