// Win32 faces of the text helpers: conversions through the system's converters and the
// language-neutral lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace app {

std::wstring utf8ToWide(std::string_view s);
std::string wideToUtf8(std::wstring_view s);
std::wstring toLower(std::wstring_view s);

}  // namespace app
