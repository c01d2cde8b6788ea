#include "platform/codepage.h"

#include <cwchar>
#include <string>

namespace {

// Appends the UTF-8 form of `c`, or the default character; true when `c` was encodable.
bool appendUtf8(std::string& out, wchar_t wc, char fallback)
{
    const auto c = static_cast<std::uint32_t>(wc);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        out += fallback;
        return false;
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += fallback;
        return false;
    }
    return true;
}

}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const wchar_t* wide, int wideLength,
                        char* out, int outSize, const char* defaultChar, BOOL* usedDefault)
{
    if (usedDefault != nullptr)
        *usedDefault = 0;
    if ((codePage != CP_ACP && codePage != CP_UTF8) || wide == nullptr || outSize < 0)
        return 0;
    const bool withZero = wideLength < 0;
    const std::size_t count =
        withZero ? std::wcslen(wide) : static_cast<std::size_t>(wideLength);
    const char fallback = (defaultChar != nullptr && defaultChar[0] != '\0') ? defaultChar[0] : '?';

    std::string text;
    bool defaulted = false;
    for (std::size_t i = 0; i < count; ++i)
        defaulted = !appendUtf8(text, wide[i], fallback) || defaulted;
    if (withZero)
        text += '\0';
    if (usedDefault != nullptr)
        *usedDefault = defaulted ? 1 : 0;
    if (outSize == 0)
        return static_cast<int>(text.size());
    if (out == nullptr)
        return 0;
    if (text.size() > static_cast<std::size_t>(outSize)) {
        out[0] = '\0';
        return 0;
    }
    text.copy(out, text.size());
    return static_cast<int>(text.size());
}
