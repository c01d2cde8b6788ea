// Text from drawings through the kit's code-page conversions: any bytes under any code-page
// id convert without reading out of bounds, and text without escapes survives a round trip
// through its 8-bit form under the locale's conversion and through UTF-8.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drawingkit/core/OdString.h"

// The multibyte conversion of the locale is the interesting one: run under UTF-8.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto cp = static_cast<OdCodePageId>(data[0] % (CP_THREAD_ANSI + 1));
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::wstring wide = odNarrowToWide(text, cp);
  const std::string narrow = odWideToNarrow(wide, cp);
  const std::wstring back = odNarrowToWide(narrow, cp);
  const bool locale = cp == CP_UNDEFINED || cp == CP_THREAD_ANSI;
  if (locale && text.find('\\') == std::string_view::npos && back != wide) std::abort();

  const std::wstring fromUtf8 = odUtf8ToWide(text);
  if (odUtf8ToWide(odWideToUtf8(fromUtf8)) != fromUtf8) std::abort();

  OdString s = OdString::fromNarrow(text, cp);
  if (s.getLength() != static_cast<int>(wide.size())) std::abort();
  return 0;
}
