/*
 * Converts wide text to UTF-16, runs the char16_t lookups on it and converts their answers back;
 * no lookup rules of its own live here.
 */
#include "resources/language_win32.h"

#include "base/text_win32.h"

namespace app {

std::wstring tr(std::wstring_view english) { return toWide(tr(fromWide(english))); }

std::wstring resourceStringW(const char* name) { return toWide(resourceString(name)); }

std::wstring formText(std::string_view formClass, std::string_view path, std::wstring_view defaultText) {
  return toWide(formText(formClass, path, std::u16string_view(fromWide(defaultText))));
}

}  // namespace app
