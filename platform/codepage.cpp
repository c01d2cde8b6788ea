#include "platform/codepage.h"

#include "platform/utf8.h"

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

// Appends the UTF-8 form of `wc`, or the default character; true when `wc` was encodable.
bool appendOrDefault(std::string& out, wchar_t wc, char fallback) {
  // The kit keeps a byte of 8-bit text that is not part of a UTF-8 character as the
  // value 0xDC00 + byte: it goes back as that byte.
  const auto value = static_cast<std::uint32_t>(wc);
  if (value >= 0xDC80 && value <= 0xDCFF) {
    out += static_cast<char>(value - 0xDC00);
    return true;
  }
  if (appendUtf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(wc)))) return true;
  out += fallback;
  return false;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const wchar_t* wide, int wideLength,
                        char* out, int outSize, const char* defaultChar, BOOL* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = 0;
  if ((codePage != CP_ACP && codePage != CP_UTF8) || wide == nullptr || outSize < 0) return 0;
  const bool withZero = wideLength < 0;
  const std::size_t count = withZero ? std::wcslen(wide) : static_cast<std::size_t>(wideLength);
  const char fallback = (defaultChar != nullptr && defaultChar[0] != '\0') ? defaultChar[0] : '?';

  std::string text;
  bool defaulted = false;
  for (std::size_t i = 0; i < count; ++i)
    defaulted = !appendOrDefault(text, wide[i], fallback) || defaulted;
  if (withZero) text += '\0';
  if (usedDefault != nullptr) *usedDefault = defaulted ? 1 : 0;
  if (outSize == 0) return static_cast<int>(text.size());
  if (out == nullptr) return 0;
  if (text.size() > static_cast<std::size_t>(outSize)) {
    out[0] = '\0';
    return 0;
  }
  text.copy(out, text.size());
  return static_cast<int>(text.size());
}
