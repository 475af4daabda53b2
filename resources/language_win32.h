// Win32 faces of the language lookups: the same calls over std::wstring, for code that talks to
// Windows directly.
#pragma once

#include <string>
#include <string_view>

#include "resources/language.h"

namespace app {

std::wstring tr(std::wstring_view english);
// The named resource string in the UI language, as a wide string; empty when the name is unknown.
std::wstring resourceStringW(const char* name);
std::wstring formText(std::string_view formClass, std::string_view path, std::wstring_view defaultText);

}  // namespace app
