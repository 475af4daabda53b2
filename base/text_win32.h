// Win32 faces of the text helpers: conversions through the system's converters and the
// language-neutral lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace app {

std::wstring utf8ToWide(std::string_view s);
std::string wideToUtf8(std::wstring_view s);
std::wstring toLower(std::wstring_view s);

// Portable UTF-16 and Windows wide strings hold the same code units here; these copy between them.
inline std::wstring toWide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }
inline std::u16string fromWide(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }

}  // namespace app
